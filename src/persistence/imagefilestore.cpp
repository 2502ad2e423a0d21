#include "persistence/imagefilestore.h"

#include "persistence/privatedirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

namespace {

const QString imagesFolder = QStringLiteral("Images");

std::unexpected<Error> invalidPath(const QString &relativePath)
{
    return fail(Error::Kind::invalidRelativePath, relativePath);
}

} // namespace

ImageFileStore::ImageFileStore(const QString &rootDirectory)
    : m_rootDirectory(QDir::cleanPath(QFileInfo(rootDirectory).absoluteFilePath()))
{ }

Result<QString> ImageFileStore::write(const QByteArray &bytes, const QString &fileExtension) const
{
    const QString directory = m_rootDirectory + QLatin1Char('/') + imagesFolder;
    if (auto made = makePrivateDirectory(directory); !made)
        return std::unexpected(made.error());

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
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return fail(Error::Kind::fileSystem, path + QStringLiteral(": ") + message);
    }
    return imagesFolder + QLatin1Char('/') + name;
}

Result<QString> ImageFileStore::filePath(const QString &relativePath) const
{
    if (relativePath.startsWith(QLatin1Char('/')) || relativePath.contains(QChar(u'\0')))
        return invalidPath(relativePath);
    const QStringList pieces = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.contains(QStringLiteral("..")))
        return invalidPath(relativePath);
    const QString resolved = QDir::cleanPath(m_rootDirectory + QLatin1Char('/') + relativePath);
    const QString prefix = m_rootDirectory.endsWith(QLatin1Char('/'))
        ? m_rootDirectory
        : m_rootDirectory + QLatin1Char('/');
    // Strictly below the root: the root itself ("", ".") names no image.
    if (!resolved.startsWith(prefix) || resolved.size() <= prefix.size())
        return invalidPath(relativePath);
    return resolved;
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
    const QFileInfo info(*path);
    if (!info.exists() && !info.isSymLink())
        return {};
    QFile file(*path);
    if (!file.remove())
        return fail(Error::Kind::fileSystem, *path + QStringLiteral(": ") + file.errorString());
    return {};
}
