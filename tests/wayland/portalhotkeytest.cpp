#include "corvelhome.h"
#include "fakeportal.h"
#include "testregistry.h"
#include "waylandsupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace WaylandTest;

// The real program on a Wayland desktop that offers the GlobalShortcuts portal: it
// binds its key there, and the desktop's activation of the shortcut opens and closes
// the history. The portal is the tests' own (a desktop's needs its whole session), on a
// bus of the test's own so that other tests never see it.
class PortalHotKeyTest : public QObject
{
    Q_OBJECT

    Session m_session;
    QProcess m_bus;
    QString m_busAddress;
    std::unique_ptr<CorvelHome> m_home;

    // A desktop whose portal is on the test's own bus.
    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_home->waylandEnvironment();
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HeadlessCompositor::isKWin() || !qEnvironmentVariableIsEmpty("CORVEL_WAYLAND_DISPLAY"))
            QSKIP("the screen is read with grim, which needs wlroots' screen copy");
        for (const char *tool : {"grim", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(QTest::qWaitFor([this] { return m_bus.canReadLine(); }, 10000));
        m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
        QVERIFY(!m_busAddress.isEmpty());
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void init()
    {
        m_home = std::make_unique<CorvelHome>();
        QVERIFY(m_home->prepare());
    }

    void cleanup() { m_home.reset(); }

    // A portal the bus starts on request may take seconds to answer whether it offers
    // GlobalShortcuts: Corvel starts meanwhile, and binds its key once it has answered.
    void theDesktopsActivationOpensAndClosesTheHistory_data()
    {
        QTest::addColumn<bool>("answersLate");
        QTest::addRow("the portal answers at once") << false;
        QTest::addRow("the portal answers after start-up") << true;
    }

    void theDesktopsActivationOpensAndClosesTheHistory()
    {
        QFETCH(bool, answersLate);
        FakePortal portal(m_busAddress);
        portal.holdsVersion = answersLate;
        QVERIFY(portal.start());

        if (!answersLate) {
            QProcess status;
            status.setProcessEnvironment(environment());
            status.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--status")});
            QVERIFY(status.waitForFinished(20000));
            const QString report = QString::fromUtf8(status.readAllStandardOutput());
            QVERIFY2(report.contains(QStringLiteral("  global hot key: yes\n"))
                    && report.contains(QStringLiteral("GlobalShortcuts portal: version 1"))
                    && report.contains(QStringLiteral("Hot key: Shift+Super+V, a global hot key")),
                qPrintable(report));
        }

        QProcess &corvel = m_home->corvel();
        corvel.setProcessEnvironment(environment());
        corvel.setProcessChannelMode(QProcess::ForwardedChannels);
        corvel.start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(corvel.waitForStarted());
        if (answersLate) {
            // Ready with the question still open, and still asking after the 3 s a
            // blocking question would have waited.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home->databasePath()), 20000);
            QTest::qWait(3500);
            QVERIFY(portal.methods().isEmpty());
            portal.answerVersion();
        }
        QTRY_COMPARE_WITH_TIMEOUT(portal.openSessions().size(), 1, 20000);
        const QString session = *portal.openSessions().cbegin();
        const std::optional<FakePortal::Call> create = portal.last(QStringLiteral("CreateSession"));
        QVERIFY(create);
        const QList<FakePortalShortcut> shortcuts = FakePortal::shortcutsOf(
            FakePortal::mapOf(create->arguments.value(0)).value(QStringLiteral("shortcuts")));
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
            QStringLiteral("SHIFT+LOGO+v"));
        // Corvel ready: the history is open for recording.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home->databasePath()), 20000);
        QTest::qWait(500);

        const QImage closed = screenshot();
        QVERIFY(!closed.isNull());
        portal.activate(session, QStringLiteral("showHistory"));
        QTRY_VERIFY_WITH_TIMEOUT(screenshot() != closed, 10000);
        portal.activate(session, QStringLiteral("showHistory"));
        QTRY_VERIFY_WITH_TIMEOUT(screenshot() == closed, 10000);

        // Quitting closes the session, which releases the key at the desktop.
        corvel.terminate();
        QVERIFY(corvel.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(portal.openSessions().isEmpty(), 5000);
    }
};

CORVEL_TEST(PortalHotKeyTest);
#include "portalhotkeytest.moc"
