#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

// A headless compositor of the test's own: sway (no XWayland, no input devices, the
// software renderer), or KWin (`--virtual`) where CORVEL_WAYLAND_COMPOSITOR says
// "kwin", or mutter with its XWayland where a test asks for it. Sway does not run as root: root
// runs it as the user that CORVEL_WAYLAND_USER names (scripts/test makes one), and connects to its
// socket.
class HeadlessCompositor final
{
public:
    enum class Kind { sway, kwin, mutter };
    explicit HeadlessCompositor(std::optional<Kind> kind = std::nullopt)
        : m_kind(kind.value_or(isKWin() ? Kind::kwin : Kind::sway))
    { }
    HeadlessCompositor(const HeadlessCompositor &) = delete;
    HeadlessCompositor &operator=(const HeadlessCompositor &) = delete;
    ~HeadlessCompositor() { stop(); }

    // The programs KWin grants its restricted protocols to, before start: the test
    // program and Corvel unless told otherwise.
    void grant(QStringList programs) { m_granted = std::move(programs); }
    // KWin's keyboard layouts and their variants, comma-separated as in its settings;
    // before start.
    void setKeyboardLayouts(const QString &layouts, const QString &variants)
    {
        m_layouts = {layouts, variants};
    }

    [[nodiscard]] static bool isKWin() { return qgetenv("CORVEL_WAYLAND_COMPOSITOR") == "kwin"; }

    // Empty when the compositor runs; else why not.
    [[nodiscard]] QString start()
    {
        if (!m_runtime) {
            m_runtime
                = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/corvel-compositor-XXXXXX");
            if (!m_runtime->isValid())
                return QStringLiteral("cannot make a runtime folder");
        }
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        // KWin tells a client's program from /proc/PID/exe, which another user cannot
        // read of a root process: it runs as the tests do, root included.
        if (uid == 0 && m_kind == Kind::sway) {
            const QByteArray user = qgetenv("CORVEL_WAYLAND_USER");
            const passwd *account = user.isEmpty() ? nullptr : ::getpwnam(user.constData());
            if (!account)
                return QStringLiteral(
                    "the compositor does not run as root, and CORVEL_WAYLAND_USER names "
                    "no user to run it as (scripts/test makes one)");
            uid = account->pw_uid;
            gid = account->pw_gid;
        }
        m_uid = uid;
        m_gid = gid;
        const QString folder = m_runtime->path();
        if (::chown(QFile::encodeName(folder).constData(), uid, gid) != 0)
            return QStringLiteral("cannot hand the runtime folder to the compositor's user");
        QString program;
        QStringList arguments;
        if (m_kind == Kind::mutter) {
            if (QStandardPaths::findExecutable(QStringLiteral("mutter")).isEmpty())
                return QStringLiteral("mutter is not installed");
            // Mutter wants a session bus; one of its own, ended with it.
            program = QStringLiteral("dbus-run-session");
            arguments = {QStringLiteral("--"), QStringLiteral("mutter"),
                QStringLiteral("--headless"), QStringLiteral("--wayland"),
                QStringLiteral("--virtual-monitor"), QStringLiteral("1280x800"),
                QStringLiteral("--wayland-display"), QStringLiteral("wayland-1")};
        } else if (m_kind == Kind::kwin) {
            const QString installed
                = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
            if (installed.isEmpty())
                return QStringLiteral("kwin_wayland is not installed");
            // The installed binary carries a file capability that containers refuse to
            // grant; a copy has none, and KWin wants its own name.
            program = folder + QStringLiteral("/kwin_wayland");
            if (!QFile::exists(program) && !QFile::copy(installed, program))
                return QStringLiteral("cannot copy kwin_wayland");
            arguments = {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"),
                QStringLiteral("--socket"), QStringLiteral("wayland-1")};
            if (const QString why = grantRestrictedProtocols(folder, uid, gid); !why.isEmpty())
                return why;
            if (const QString why = writeKeyboardLayouts(folder); !why.isEmpty())
                return why;
        } else {
            QFile config(folder + QStringLiteral("/config"));
            if (!config.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot write the sway configuration");
            config.write("xwayland disable\noutput HEADLESS-1 resolution 1280x800\n");
            config.close();
            QFile::setPermissions(config.fileName(),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            program = QStringLiteral("sway");
            arguments = {QStringLiteral("-c"), config.fileName()};
        }

        m_process = std::make_unique<QProcess>();
        QProcessEnvironment environment;
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        environment.insert("HOME", folder);
        environment.insert("XDG_RUNTIME_DIR", folder);
        environment.insert("WLR_BACKENDS", "headless");
        environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        environment.insert("WLR_RENDERER", "pixman");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_DATA_HOME", folder + QStringLiteral("/data"));
        m_process->setProcessEnvironment(environment);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(folder + QStringLiteral("/compositor.log"));
        m_process->setChildProcessModifier([uid, gid] {
            // A group of its own, ended whole: the bus and XWayland go with the compositor.
            ::setpgid(0, 0);
            if (uid != ::getuid()
                && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(126);
        });
        m_process->start(program, arguments);
        if (!m_process->waitForStarted())
            return QStringLiteral("cannot start %1: %2").arg(program, m_process->errorString());
        const bool ready = QTest::qWaitFor(
            [this] { return !socket().isEmpty() || m_process->state() != QProcess::Running; },
            10000);
        if (!ready || socket().isEmpty()) {
            QFile log(folder + QStringLiteral("/compositor.log"));
            log.open(QIODevice::ReadOnly);
            const QString tail = QString::fromUtf8(log.readAll().right(600));
            stop();
            return QStringLiteral("%1 did not start: %2").arg(program, tail);
        }
        return {};
    }

    // Ends the compositor as a crash would end it for its clients.
    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            const pid_t group = pid_t(m_process->processId());
            ::kill(-group, SIGTERM);
            if (!m_process->waitForFinished(5000)) {
                ::kill(-group, SIGKILL);
                m_process->waitForFinished();
            }
        }
        m_process.reset();
    }

    // The compositor's runtime folder (its XDG_RUNTIME_DIR and HOME) and the user it
    // runs as: a client its key bindings start runs there, as that user.
    [[nodiscard]] QString runtimeFolder() const
    {
        return m_runtime ? m_runtime->path() : QString();
    }
    [[nodiscard]] uid_t uid() const { return m_uid; }
    [[nodiscard]] gid_t gid() const { return m_gid; }

    // Adds lines to sway's configuration file and has sway read it again, as a user
    // does; false when sway does not take them.
    [[nodiscard]] bool addToSwayConfig(const QByteArray &lines)
    {
        QFile config(runtimeFolder() + QStringLiteral("/config"));
        if (isKWin() || !config.open(QIODevice::Append))
            return false;
        config.write(lines + '\n');
        config.close();
        return swaymsg({QStringLiteral("reload")}).has_value();
    }

    // swaymsg over the compositor's IPC socket; its output, or nothing when it failed.
    [[nodiscard]] std::optional<QByteArray> swaymsg(const QStringList &arguments) const
    {
        const QDir folder(runtimeFolder());
        const QStringList sockets
            = folder.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System | QDir::Files);
        if (sockets.isEmpty())
            return std::nullopt;
        QProcess swaymsg;
        swaymsg.start(QStringLiteral("swaymsg"),
            QStringList {QStringLiteral("-s"), folder.filePath(sockets.first())} + arguments);
        if (!swaymsg.waitForFinished(10000) || swaymsg.exitStatus() != QProcess::NormalExit
            || swaymsg.exitCode() != 0)
            return std::nullopt;
        return swaymsg.readAllStandardOutput();
    }

    // The socket's absolute path, which clients take as WAYLAND_DISPLAY; empty until
    // the compositor listens.
    [[nodiscard]] QString socket() const
    {
        if (!m_runtime)
            return {};
        const QDir folder(m_runtime->path());
        for (const QString &name :
            folder.entryList({QStringLiteral("wayland-*")}, QDir::System | QDir::Files)) {
            if (!name.endsWith(u".lock"))
                return folder.filePath(name);
        }
        return {};
    }

    // Mutter's XWayland display, for X11 clients: DISPLAY and XAUTHORITY; empty for
    // the other compositors or until mutter has named it.
    [[nodiscard]] std::pair<QString, QString> x11Display() const
    {
        if (m_kind != Kind::mutter || !m_runtime)
            return {};
        QFile log(m_runtime->filePath(QStringLiteral("compositor.log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression named(QStringLiteral("Using public X11 display (:\\d+)"));
        const QRegularExpressionMatch match = named.match(QString::fromUtf8(log.readAll()));
        const QStringList authority = QDir(m_runtime->path())
                                          .entryList({QStringLiteral(".mutter-Xwaylandauth.*")},
                                              QDir::Files | QDir::Hidden);
        if (!match.hasMatch() || authority.isEmpty())
            return {};
        return {match.captured(1), m_runtime->filePath(authority.first())};
    }

private:
    // KWin offers its window list and fake input only to a program whose desktop entry
    // asks for them with the program's absolute path: such an entry for each program
    // granted, as Corvel's own is installed.
    // KWin reads the layouts from kxkbrc in its configuration folder.
    QString writeKeyboardLayouts(const QString &folder) const
    {
        if (!m_layouts)
            return {};
        const QString configuration = folder + QStringLiteral("/.config");
        QFile settings(configuration + QStringLiteral("/kxkbrc"));
        if (!QDir().mkpath(configuration) || !settings.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write KWin's keyboard settings");
        settings.write("[Layout]\nUse=true\nLayoutList=" + m_layouts->first.toUtf8()
            + "\nVariantList=" + m_layouts->second.toUtf8() + "\n");
        return {};
    }

    static QStringList grantedByDefault()
    {
        QStringList programs {QCoreApplication::applicationFilePath()};
#ifdef CORVEL_EXECUTABLE
        programs.append(QStringLiteral(CORVEL_EXECUTABLE));
#endif
        return programs;
    }

    QString grantRestrictedProtocols(const QString &folder, uid_t uid, gid_t gid) const
    {
        const QString applications = folder + QStringLiteral("/data/applications");
        if (!QDir().mkpath(applications))
            return QStringLiteral("cannot make the compositor's applications folder");
        QStringList paths {folder + QStringLiteral("/data"), applications};
        for (qsizetype i = 0; i < m_granted.size(); ++i) {
            QFile entry(applications + QStringLiteral("/corvel-tests-%1.desktop").arg(i));
            if (!entry.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot write the desktop entry of the tests");
            entry.write("[Desktop Entry]\nType=Application\nName=Corvel tests\nExec="
                + QFile::encodeName(QFileInfo(m_granted.at(i)).canonicalFilePath())
                + "\nX-KDE-Wayland-Interfaces="
                  "org_kde_kwin_fake_input,org_kde_plasma_window_management\n");
            entry.close();
            paths.append(entry.fileName());
        }
        for (const QString &path : std::as_const(paths)) {
            if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
                return QStringLiteral("cannot hand the desktop entry to the compositor's user");
        }
        return {};
    }

    Kind m_kind;
    QStringList m_granted = grantedByDefault();
    std::optional<std::pair<QString, QString>> m_layouts;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QProcess> m_process;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};
