/*
 * Stores image bytes as single files in one folder under a root and finds them again by relative
 * path. Writing makes the folder, checks it and commits a freshly named file. Reading and removing
 * first judge the path as text in filePath(), then look at the disk, where links are refused. The
 * root path is the only state, so the calls need no order beyond handing the path that write()
 * returned to the others.
 */
#include "persistence/imagefilestore.h"

#include "persistence/privatedirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString imagesFolder = QStringLiteral("Images");

std::unexpected<Error> invalidPath(const QString &relativePath)
{
    return fail(Error::Kind::invalidRelativePath, relativePath);
}

std::unexpected<Error> systemError(const QString &path, int error)
{
    return fail(Error::Kind::fileSystem,
        path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

// Made absolute and clean once, so that a later change of the working directory does not move the
// store and the prefix test in filePath() compares cleaned paths on both sides.
ImageFileStore::ImageFileStore(const QString &rootDirectory)
    : m_rootDirectory(QDir::cleanPath(QFileInfo(rootDirectory).absoluteFilePath()))
{ }

Result<QString> ImageFileStore::write(const QByteArray &bytes, const QString &fileExtension) const
{
    const QString directory = imagesDirectory();
    if (auto made = makePrivateDirectory(directory); !made)
        return std::unexpected(made.error());
    // makePrivateDirectory() accepts a link that leads to a folder, so the folder itself is tested
    // before anything is written into it.
    if (auto checked = checkImagesDirectory(); !checked)
        return std::unexpected(checked.error());

    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QLatin1Char('.') + fileExtension;
    const QString path = directory + QLatin1Char('/') + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(Error::Kind::fileSystem, path + QStringLiteral(": ") + file.errorString());
    // The history may hold screenshots of anything: no one else may read them.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString message = file.errorString();
        file.cancelWriting();
        return fail(Error::Kind::fileSystem, path + QStringLiteral(": ") + message);
    }
    // QSaveFile writes to a temporary file that commit() renames into place, so a short write or a
    // full disk leaves no partial image under the final name.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return fail(Error::Kind::fileSystem, path + QStringLiteral(": ") + message);
    }
    return imagesFolder + QLatin1Char('/') + name;
}

QString ImageFileStore::imagesDirectory() const
{
    return m_rootDirectory + QLatin1Char('/') + imagesFolder;
}

Result<QString> ImageFileStore::filePath(const QString &relativePath) const
{
    // System calls take C strings, which end at a NUL: the path checked and the path opened could
    // differ.
    if (relativePath.startsWith(QLatin1Char('/')) || relativePath.contains(QChar(u'\0')))
        return invalidPath(relativePath);
    const QStringList pieces = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Refused even when the path would still end in the folder, as Images/x/../a.png does.
    if (pieces.contains(QStringLiteral("..")))
        return invalidPath(relativePath);
    const QString resolved = QDir::cleanPath(m_rootDirectory + QLatin1Char('/') + relativePath);
    // One file directly in Images/: nothing else in the folder (the database above all)
    // is ever an image.
    const QString prefix = imagesDirectory() + QLatin1Char('/');
    // With root /r, Images/a.png resolves to /r/Images/a.png and passes. history.sqlite3 lacks the
    // prefix, Images/ loses its slash in cleaning and lacks it too, and Images/x/a.png has another
    // slash after it.
    if (!resolved.startsWith(prefix) || resolved.size() <= prefix.size()
        || resolved.indexOf(QLatin1Char('/'), prefix.size()) >= 0)
        return invalidPath(relativePath);
    return resolved;
}

Result<void> ImageFileStore::checkImagesDirectory() const
{
    // A link would make every read, write and removal happen somewhere else.
    const QString directory = imagesDirectory();
    struct stat info
    { };
    // lstat() describes a link itself, where stat() would describe its target. A missing folder is
    // an error here too.
    if (::lstat(QFile::encodeName(directory).constData(), &info) != 0)
        return systemError(directory, errno);
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        return fail(
            Error::Kind::fileSystem, directory + QStringLiteral(" is not a folder of its own"));
    return {};
}

Result<QByteArray> ImageFileStore::read(const QString &relativePath) const
{
    const auto path = filePath(relativePath);
    if (!path)
        return std::unexpected(path.error());
    if (auto checked = checkImagesDirectory(); !checked)
        return std::unexpected(checked.error());
    // O_NOFOLLOW makes the open fail when the last piece of the path is a link; the folder above
    // it was checked just before.
    const int descriptor
        = ::open(QFile::encodeName(*path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return systemError(*path, errno);
    QFile file;
    struct stat info
    { };
    // Asking the descriptor rather than the path tests the very file that was opened. Once open()
    // succeeds, the QFile owns the descriptor and closes it.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)
        || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return fail(Error::Kind::fileSystem, *path + QStringLiteral(" is not a readable file"));
    }
    QByteArray bytes = file.readAll();
    // readAll() reports a failure only through error(); an empty result may just be an empty file.
    if (file.error() != QFileDevice::NoError)
        return fail(Error::Kind::fileSystem, *path + QStringLiteral(": ") + file.errorString());
    return bytes;
}

Result<QUrl> ImageFileStore::url(const QString &relativePath) const
{
    const auto path = filePath(relativePath);
    if (!path)
        return std::unexpected(path.error());
    return QUrl::fromLocalFile(*path);
}

Result<void> ImageFileStore::removeFile(const QString &relativePath) const
{
    const auto path = filePath(relativePath);
    if (!path)
        return std::unexpected(path.error());
    const QByteArray encoded = QFile::encodeName(*path);
    struct stat info
    { };
    // Comes before the folder check, so that a missing Images/ also counts as already gone instead
    // of failing there.
    if (::lstat(encoded.constData(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return systemError(*path, errno);
    }
    if (auto checked = checkImagesDirectory(); !checked)
        return std::unexpected(checked.error());
    if (S_ISLNK(info.st_mode))
        return fail(Error::Kind::fileSystem, *path + QStringLiteral(" is a symbolic link"));
    if (::unlink(encoded.constData()) != 0)
        return systemError(*path, errno);
    return {};
}
