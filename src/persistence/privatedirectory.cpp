/*
 * Creates folders for the user alone, parents first, and reports the first step that fails. The
 * stricter function builds on the plain one and then sets the mode of the last folder.
 */
#include "persistence/privatedirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Result<void> makePrivateDirectory(const QString &path)
{
    if (path.isEmpty())
        return fail(Error::Kind::fileSystem, QStringLiteral("no directory was given"));
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walk up to the first existing ancestor, then create downwards.
    QStringList missing;
    QString current = cleaned;
    while (!QFileInfo(current).exists()) {
        // Prepending puts parents first: with only /home/u present, /home/u/a/b gives /home/u/a,
        // then /home/u/a/b.
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &directory : std::as_const(missing)) {
        // EEXIST is tolerated because something else may have created the folder since the walk;
        // the check after the loop still catches an entry that is not a directory.
        if (::mkdir(QFile::encodeName(directory).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return fail(Error::Kind::fileSystem,
                QStringLiteral("cannot create %1: %2").arg(directory, systemMessage(errno)));
    }
    if (!QFileInfo(cleaned).isDir())
        return fail(Error::Kind::fileSystem, QStringLiteral("%1 is not a directory").arg(cleaned));
    return {};
}

Result<void> makeOwnPrivateDirectory(const QString &path)
{
    if (auto made = makePrivateDirectory(path); !made)
        return made;
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Needed because mkdir() does not touch a folder that already exists. Parents keep their mode.
    if (::chmod(QFile::encodeName(cleaned).constData(), S_IRWXU) != 0)
        return fail(Error::Kind::fileSystem,
            QStringLiteral("cannot restrict %1: %2").arg(cleaned, systemMessage(errno)));
    return {};
}
