#include "corvelhome.h"
#include "testregistry.h"
#include "waylandsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace WaylandTest;

namespace {

// The show-history chord, pressed on a virtual keyboard as a user's keyboard would.
bool pressTheChord()
{
    return runTool(QStringLiteral("wtype"),
        {QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"),
            QStringLiteral("shift"), QStringLiteral("v"), QStringLiteral("-m"),
            QStringLiteral("shift"), QStringLiteral("-m"), QStringLiteral("logo")})
        .has_value();
}

} // namespace

// Sway lets no application take a global key: the user adds the bindsym line that
// `corvel --status` prints, and the chord then opens and closes the history.
class SwayHotKeyTest : public QObject
{
    Q_OBJECT

    Session m_session;
    std::unique_ptr<CorvelHome> m_home;

    // Corvel's session: the compositor's runtime folder, as in a real session, so that
    // a `corvel --toggle` that sway starts finds the running Corvel.
    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_home->waylandEnvironment();
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
        environment.insert(
            QStringLiteral("XDG_RUNTIME_DIR"), m_session.compositor().runtimeFolder());
        return environment;
    }

    // Runs corvel as the compositor's user: sway's key bindings start their commands
    // as that user, and Corvel takes commands only from its own user.
    void runAsTheCompositorsUser(QProcess &process)
    {
        process.setProcessEnvironment(environment());
        if (::getuid() != 0)
            return;
        const uid_t uid = m_session.compositor().uid();
        const gid_t gid = m_session.compositor().gid();
        process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }

    [[nodiscard]] bool handHomeToTheCompositorsUser() const
    {
        if (::getuid() != 0)
            return true;
        const uid_t uid = m_session.compositor().uid();
        const gid_t gid = m_session.compositor().gid();
        bool handed = ::chown(QFile::encodeName(m_home->path()).constData(), uid, gid) == 0;
        QDirIterator it(m_home->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            handed = ::chown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && handed;
        return handed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HeadlessCompositor::isKWin() || !qEnvironmentVariableIsEmpty("CORVEL_WAYLAND_DISPLAY"))
            QSKIP("the bindsym route is sway's, on a compositor of the test's own");
        for (const char *tool : {"wtype", "grim", "swaymsg"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void init()
    {
        m_home = std::make_unique<CorvelHome>();
        QVERIFY(m_home->prepare());
        QVERIFY(handHomeToTheCompositorsUser());
    }

    void cleanup() { m_home.reset(); }

    void theBindsymLineOpensAndClosesTheHistory()
    {
        QProcess status;
        runAsTheCompositorsUser(status);
        status.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--status")});
        QVERIFY(status.waitForFinished(20000));
        QCOMPARE(status.exitCode(), 0);
        const QString report = QString::fromUtf8(status.readAllStandardOutput());
        const qsizetype bindsym = report.indexOf(QStringLiteral("bindsym "));
        QVERIFY2(bindsym >= 0, qPrintable(report));
        const QString line = report.mid(bindsym, report.indexOf(u'\n', bindsym) - bindsym);
        QCOMPARE(line,
            QStringLiteral("bindsym Mod4+Shift+v exec %1 --toggle")
                .arg(QFileInfo(QStringLiteral(CORVEL_EXECUTABLE)).canonicalFilePath()));

        QProcess &corvel = m_home->corvel();
        runAsTheCompositorsUser(corvel);
        corvel.setProcessChannelMode(QProcess::ForwardedChannels);
        corvel.start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(corvel.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home->databasePath()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_session.compositor().runtimeFolder()
                                     + QStringLiteral("/Corvel/instance")),
            20000);

        const QImage closed = screenshot();
        QVERIFY(!closed.isNull());
        // Without the binding the chord reaches no Corvel.
        QVERIFY(pressTheChord());
        QTest::qWait(1000);
        QCOMPARE(screenshot(), closed);

        QVERIFY(m_session.compositor().addToSwayConfig(line.toUtf8()));
        QVERIFY(pressTheChord());
        QTRY_VERIFY_WITH_TIMEOUT(screenshot() != closed, 10000);
        // The binding toggles: the same chord closes it again.
        QVERIFY(pressTheChord());
        QTRY_VERIFY_WITH_TIMEOUT(screenshot() == closed, 10000);
        QCOMPARE(corvel.state(), QProcess::Running);
    }
};

CORVEL_TEST(SwayHotKeyTest);
#include "swayhotkeytest.moc"
