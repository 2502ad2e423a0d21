/*
 * Checks what a WaylandProbe finds out about a compositor and how it explains that clipboard
 * capture is not possible. One case runs against the live session that initTestCase() starts for
 * the whole class. The others need no particular compositor: they fill in a probe by hand, point
 * it at a socket that does not exist, or take WAYLAND_DISPLAY away. Together they keep three
 * outcomes apart: a protocol missing or too old, a failed connection, and no Wayland session at
 * all.
 */
#include "platform/wayland/waylandprobe.h"

#include "testregistry.h"
#include "waylandsupport.h"

#include <QTemporaryDir>

using namespace WaylandTest;

// Lets the data table of explainsWhyNot() hold a whole probe in a column and QFETCH read it back.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(WaylandProbe)

class WaylandProbeTest : public QObject
{
    Q_OBJECT

    Session m_session;

private Q_SLOTS:
    void initTestCase()
    {
        // start() returns the reason it failed, empty on success. A skip here skips every test of
        // the class.
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void findsWhatTheCompositorOffers()
    {
        if (qEnvironmentVariableIsSet("CORVEL_WAYLAND_DISPLAY"))
            QSKIP("knows sway and KWin alone; another compositor was given");
        const WaylandProbe probe = WaylandProbe::run();
        QCOMPARE(probe.display, qEnvironmentVariable("WAYLAND_DISPLAY"));
        QVERIFY(!probe.error);
        QVERIFY(probe.seat);
        // Both Debian 12 compositors have wlroots' data control, not the standardised one.
        QCOMPARE(probe.wlrDataControl, 2u);
        // A protocol's field holds its version, and 0 means it was not found.
        QCOMPARE(probe.extDataControl, 0u);
        QVERIFY(probe.hasDataControl());
        QCOMPARE(probe.whyNoCapture(), std::nullopt);
        QVERIFY(probe.layerShell >= 3);
        // Both draw the title bars of the windows that ask.
        QVERIFY(probe.xdgDecoration > 0);
        const QStringList report = probe.report();
        if (HeadlessCompositor::isKWin()) {
            // KWin 5.27 has no wlroots toplevel list; its own window list goes to clients
            // its desktop entries grant it, as the compositor's entry for this program.
            QCOMPARE(probe.foreignToplevel, 0u);
            QVERIFY(!probe.hasForeignToplevels());
            QVERIFY(probe.plasmaWindowManagement >= 16);
            QVERIFY2(report.contains("  source application: from the active window's app_id"),
                qPrintable(report.join(u'\n')));
        } else {
            // sway 1.7 on wlroots 0.15.
            QVERIFY(probe.foreignToplevel >= 3);
            QVERIFY(probe.virtualKeyboard >= 1);
            QVERIFY(probe.hasForeignToplevels());
        }
        // Holds in both branches: on KWin through its own window list, although
        // hasForeignToplevels() is false there.
        QVERIFY(probe.knowsActiveWindow());
        QVERIFY2(report.contains("  clipboard capture: available"), qPrintable(report.join(u'\n')));
    }

    void explainsWhyNot_data()
    {
        QTest::addColumn<WaylandProbe>("probe");
        QTest::addColumn<QString>("why");

        // Display and seat are set, so the missing protocol is the reason expected, not a missing
        // session.
        WaylandProbe mutter;
        mutter.display = QStringLiteral("wayland-0");
        mutter.seat = true;
        QTest::addRow("no data control (GNOME)")
            << mutter << QStringLiteral("the compositor offers no clipboard-manager protocol");
        // Copied from the probe above, so the version is the sole difference: 1 is offered but
        // still too old to count.
        WaylandProbe oldWlroots = mutter;
        oldWlroots.wlrDataControl = 1;
        QTest::addRow("wlroots data control version 1")
            << oldWlroots << QStringLiteral("version 2 is needed");
        // An empty reason marks a row where capture has to be possible.
        WaylandProbe standard = mutter;
        standard.extDataControl = 1;
        QTest::addRow("the standardised protocol alone") << standard << QString();
        QTest::addRow("no session") << WaylandProbe {} << QStringLiteral("not a Wayland session");
    }

    void explainsWhyNot()
    {
        QFETCH(WaylandProbe, probe);
        QFETCH(QString, why);
        const std::optional<QString> found = probe.whyNoCapture();
        // The two answers must agree in each row: data control counts as present exactly when
        // there is no reason against capture.
        QCOMPARE(probe.hasDataControl(), why.isEmpty());
        // The reason may say more than the row's text, so it is searched and not compared whole.
        // Testing found first keeps an empty optional from being dereferenced.
        if (why.isEmpty())
            QCOMPARE(found, std::nullopt);
        else
            QVERIFY2(found && found->contains(why), qPrintable(found.value_or("nothing")));
    }

    void unreachableCompositor()
    {
        QTemporaryDir folder;
        // The folder is new and empty, so no compositor can be listening at this path.
        const WaylandProbe probe = WaylandProbe::run(folder.filePath(QStringLiteral("wayland-9")));
        // A display was named, so this still counts as a Wayland session; the failure shows in
        // error instead.
        QVERIFY(probe.isWaylandSession());
        QVERIFY(probe.error);
        QVERIFY(!probe.hasDataControl());
        QVERIFY(probe.whyNoCapture()->contains(u"cannot connect"));
        // With no connection there are no protocols to list, and the report is down to a single
        // line.
        QCOMPARE(probe.report().size(), 1);
    }

    void noWaylandSession()
    {
        EnvironmentGuard environment;
        // Without the variable run() has no display to try, which is an ordinary result and leaves
        // error unset.
        environment.unset("WAYLAND_DISPLAY");
        const WaylandProbe probe = WaylandProbe::run();
        QVERIFY(!probe.isWaylandSession());
        QVERIFY(!probe.error);
        QCOMPARE(probe.report(), QStringList {"Wayland: not a Wayland session"});
    }
};
CORVEL_TEST(WaylandProbeTest);
#include "waylandprobetest.moc"
