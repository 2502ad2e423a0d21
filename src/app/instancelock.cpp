#include "app/instancelock.h"

#include "app/applog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Each round finds the holder, or clears what was left at the path and tries to take
// the lock; a few rounds cover other starts racing for the same left-over lock.
constexpr int rounds = 8;

QString systemMessage()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

std::chrono::milliseconds age(const struct stat &status)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto modified = std::chrono::seconds(status.st_mtim.tv_sec)
        + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    const auto current = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    return std::chrono::duration_cast<std::chrono::milliseconds>(current - modified);
}

} // namespace

InstanceLock::InstanceLock(QString path)
    : m_path(std::move(path))
    , m_lock(m_path)
{ }

Result<InstanceLock::Claim> InstanceLock::acquire()
{
    const QDeadlineTimer patience(startGrace * 4);
    for (int attempts = 0; attempts < rounds;) {
        // Looked at before QLockFile reads the path, which would wait forever on a pipe.
        const auto found = examine();
        if (!found)
            return std::unexpected(found.error());
        if (*found == Found::heldOpen)
            return Claim::running;
        if (*found == Found::starting) {
            if (patience.hasExpired())
                return Claim::running;
            QThread::msleep(50);
            continue;
        }
        ++attempts;
        if (*found == Found::leftOver)
            qCInfo(corvelApp, "Took over a lock that no running Corvel held");
        if (m_lock.tryLock(0))
            return Claim::ours;
        if (m_lock.error() == QLockFile::PermissionError)
            return unusable(tr("没有在此文件夹中创建文件的权限"));
        if (m_lock.error() != QLockFile::LockFailedError)
            return unusable(tr("无法创建锁文件"));
    }
    // Other starts keep winning the path between our rounds; one of them runs.
    return Claim::running;
}

Result<InstanceLock::Found> InstanceLock::examine()
{
    const QByteArray path = QFile::encodeName(m_path);
    struct stat status = {};
    if (::lstat(path.constData(), &status) != 0) {
        if (errno == ENOENT)
            return Found::vanished;
        return unusable(systemMessage());
    }
    if (S_ISREG(status.st_mode))
        return examineFile();
    if (S_ISDIR(status.st_mode)) {
        // Only an empty folder goes: whatever is in one is not ours to throw away.
        if (::rmdir(path.constData()) == 0 || errno == ENOENT)
            return Found::leftOver;
        if (errno == ENOTEMPTY || errno == EEXIST)
            return unusable(tr("这是一个有内容的文件夹，不是锁文件；它保持原样，请移走它"));
        return unusable(systemMessage());
    }
    if (S_ISLNK(status.st_mode))
        return unusable(tr("这是一个符号链接，不是锁文件；它保持原样，请移走它"));
    return unusable(tr("这是一个套接字、管道或设备，不是锁文件；它保持原样，请移走它"));
}

std::unexpected<Error> InstanceLock::unusable(const QString &why) const
{
    return fail(Error::Kind::fileSystem, m_path + QStringLiteral(": ") + why);
}

Result<InstanceLock::Found> InstanceLock::examineFile()
{
    const QByteArray path = QFile::encodeName(m_path);
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return Found::vanished;
        return unusable(systemMessage());
    }
    const auto closeLater = qScopeGuard([descriptor] { ::close(descriptor); });
    // A running Corvel keeps its lock file locked for as long as it runs.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Result<Found>(Found::heldOpen) : unusable(systemMessage());
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(descriptor, &opened) != 0 || ::lstat(path.constData(), &named) != 0
        || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        // Replaced meanwhile, perhaps by a start that took it over: look again.
        return Found::vanished;
    // A start writes its lock file only after locking it; before that it is empty.
    if (const auto old = age(opened); opened.st_size == 0 && old >= old.zero() && old < startGrace)
        return Found::starting;
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return unusable(systemMessage());
    return Found::leftOver;
}
