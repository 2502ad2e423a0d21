#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>

// The permission bits of a path, as the system has them (not as Qt maps them).
inline mode_t fileMode(const QString &path)
{
    struct stat info
    { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

// A permissive umask for the life of the guard, so that tests show which modes
// the code sets itself rather than what the usual umask happens to hide.
class ScopedUmask final
{
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    { }
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};

// Entries of a directory, hidden ones included, without "." and "..".
inline QStringList directoryEntries(const QString &path)
{
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
