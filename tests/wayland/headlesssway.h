/*
 * Runs a private sway process for a test and gives out the path of the Wayland socket it opens.
 * start() makes a temporary folder that serves as home, runtime directory and place for
 * configuration and log, picks the user to run as, launches the process, then polls socket() until
 * a socket shows up or the process ends. stop() ends the process but keeps the folder, which lives
 * as long as the object. Clients can connect only between a start() that returned an empty string
 * and the next stop().
 */
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

// A headless sway of the test's own, with no XWayland, no input devices and the
// software renderer. Sway refuses to run as root: root runs it as the user that
// CORVEL_WAYLAND_USER names (scripts/test makes one), and connects to its socket.
class HeadlessSway final
{
public:
    HeadlessSway() = default;
    HeadlessSway(const HeadlessSway &) = delete;
    HeadlessSway &operator=(const HeadlessSway &) = delete;
    ~HeadlessSway() { stop(); }

    // Empty when sway runs; else why not.
    [[nodiscard]] QString start()
    {
        if (!m_runtime) {
            m_runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/corvel-sway-XXXXXX");
            if (!m_runtime->isValid())
                return QStringLiteral("cannot make a runtime folder");
        }
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (uid == 0) {
            const QByteArray user = qgetenv("CORVEL_WAYLAND_USER");
            const passwd *account = user.isEmpty() ? nullptr : ::getpwnam(user.constData());
            if (!account)
                return QStringLiteral("sway does not run as root, and CORVEL_WAYLAND_USER names "
                                      "no user to run it as (scripts/test makes one)");
            uid = account->pw_uid;
            gid = account->pw_gid;
        }
        const QString folder = m_runtime->path();
        // QTemporaryDir lets only the owner in, so a sway under another user could neither read
        // its configuration nor create its socket until the folder is handed over.
        if (::chown(QFile::encodeName(folder).constData(), uid, gid) != 0)
            return QStringLiteral("cannot hand the runtime folder to the sway user");
        QFile config(folder + QStringLiteral("/config"));
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the sway configuration");
        config.write("xwayland disable\noutput HEADLESS-1 resolution 1280x800\n");
        config.close();
        QFile::setPermissions(config.fileName(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

        m_process = std::make_unique<QProcess>();
        QProcessEnvironment environment;
        // The environment starts out empty and only PATH is carried over, so a DISPLAY or
        // WAYLAND_DISPLAY of the surrounding session does not reach sway.
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        environment.insert("HOME", folder);
        environment.insert("XDG_RUNTIME_DIR", folder);
        environment.insert("WLR_BACKENDS", "headless");
        environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        environment.insert("WLR_RENDERER", "pixman");
        m_process->setProcessEnvironment(environment);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(folder + QStringLiteral("/sway.log"));
        if (::getuid() == 0) {
            m_process->setChildProcessModifier([uid, gid] {
                // The order matters: after setuid the child no longer has the right to change its
                // groups. If a step fails the child exits with 126 before exec, rather than run
                // sway as root.
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                    ::_exit(126);
            });
        }
        m_process->start(QStringLiteral("sway"), {QStringLiteral("-c"), config.fileName()});
        if (!m_process->waitForStarted())
            return QStringLiteral("cannot start sway: %1").arg(m_process->errorString());
        const bool ready = QTest::qWaitFor(
            [this] { return !socket().isEmpty() || m_process->state() != QProcess::Running; },
            10000);
        // The wait also ends when the process dies, so ready alone does not mean that a socket
        // exists.
        if (!ready || socket().isEmpty()) {
            QFile log(folder + QStringLiteral("/sway.log"));
            log.open(QIODevice::ReadOnly);
            const QString tail = QString::fromUtf8(log.readAll().right(600));
            stop();
            return QStringLiteral("sway did not start: %1").arg(tail);
        }
        return {};
    }

    // Ends sway as a crash would end it for its clients.
    void stop()
    {
        // Does nothing when no process was started or it has already ended, so the destructor can
        // follow an explicit stop().
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished();
            }
        }
        m_process.reset();
    }

    // The socket's absolute path, which clients take as WAYLAND_DISPLAY; empty until
    // sway listens.
    [[nodiscard]] QString socket() const
    {
        if (!m_runtime)
            return {};
        const QDir folder(m_runtime->path());
        // A listening display leaves two matching names, such as wayland-1 and wayland-1.lock;
        // only the first is a socket. QDir::System is what makes QDir list sockets.
        for (const QString &name :
            folder.entryList({QStringLiteral("wayland-*")}, QDir::System | QDir::Files)) {
            if (!name.endsWith(u".lock"))
                return folder.filePath(name);
        }
        return {};
    }

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QProcess> m_process;
};
