/*
 * Opens real windows, lets one lose the focus to another, and checks that a paste brings it back
 * and presses the right keys in it. A target is captured while its window is active; the
 * coordinator then writes the clipboard, activates that target and posts the chord, and the test
 * window reports the keys and text it got. Targets and key injector share one connection to the
 * compositor. When the window is closed or does not get the focus, the text must stay on the
 * clipboard and no key may be pressed.
 */
#include "paste/pastecoordinator.h"
#include "pasteresultprinting.h"
#include "platform/wayland/waylandclipboardwriter.h"
#include "platform/wayland/waylandkeyinjector.h"
#include "platform/wayland/waylandpasteconnection.h"
#include "platform/wayland/waylandprobe.h"
#include "platform/wayland/waylandtopleveltarget.h"
#include "recordingpasteplatform.h"
#include "testregistry.h"
#include "testwindow.h"
#include "waylandsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

using namespace WaylandTest;

namespace {

// The fingerprint is a readable label made from the text, not a hash. That is enough here, as no
// clipboard monitor compares it with anything.
ClipboardItem textItem(const QString &text)
{
    ClipboardItem item;
    item.id = QUuid::createUuid();
    item.payload = ClipboardPayload::text(text);
    item.fingerprint = QStringLiteral("fingerprint of ") + text;
    return item;
}

} // namespace

// Pasting back: the toplevel activated when the overlay opened comes to the front again
// (foreign-toplevel management on sway, KDE's window list under KWin), and Corvel's
// keyboard presses the paste key there (a virtual keyboard on sway, KWin's fake
// input). Real windows of another process receive it.
class WaylandPasteTest : public QObject
{
    Q_OBJECT

    Session m_session;
    // Shared by the tests that use the common session. The keyboard layout test makes its own,
    // because it talks to a compositor of its own.
    std::shared_ptr<WaylandPasteConnection> m_connection;

    // The toplevel of that app_id, once the compositor reports it activated.
    std::unique_ptr<WaylandToplevelTarget> activatedTarget(
        const QString &appId, std::shared_ptr<WaylandPasteConnection> connection = {})
    {
        if (!connection)
            connection = m_connection;
        std::unique_ptr<WaylandToplevelTarget> target;
        // The result is dropped because the condition is checked again below.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                // Each poll replaces the target by whichever toplevel is active now, so after a
                // timeout this may hold some other window.
                target = WaylandToplevelTarget::current(connection);
                return target && target->applicationClasses() == QStringList {appId};
            },
            10000));
        // Checks the app_id once more, so that a timeout gives null and not the wrong window's
        // target.
        return target && target->applicationClasses() == QStringList {appId} ? std::move(target)
                                                                             : nullptr;
    }

    struct Paste
    {
        // The writer and the injector are declared before the coordinator that is built from them,
        // so they are constructed first and destroyed last.
        WaylandClipboardWriter writer;
        WaylandKeyInjector keys;
        PasteCoordinator coordinator;

        explicit Paste(const std::shared_ptr<WaylandPasteConnection> &connection)
            : keys(connection)
            , coordinator(writer, keys, {}, {})
        { }

        // The result once the target has answered; the event loop runs meanwhile.
        PasteResult run(const ClipboardItem &item, ApplicationTargeting *target)
        {
            std::optional<PasteResult> result;
            coordinator.paste(item, false, false, target,
                [&result](const PasteResult &finished) { result = finished; });
            // Aborts rather than returns on a timeout: the callback refers to the local result and
            // must not run after this function has ended.
            if (!QTest::qWaitFor([&result] { return result.has_value(); }, 5000))
                qFatal("the paste never finished");
            return *result;
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        // The session has to be up first, since the probe and the connection below both talk to
        // its compositor.
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // A compositor that cannot paste back skips the class with the probe's reason. Once the
        // probe is content, an unusable connection counts as a failure.
        if (const auto why = WaylandProbe::run().whyNoPasteBack())
            QSKIP(qPrintable(*why));
        m_connection = std::make_shared<WaylandPasteConnection>();
        // The message is made whether the check holds or not.
        QVERIFY2(!m_connection->error(),
            qPrintable(
                m_connection->error().value_or(Error(Error::Kind::windowSystem)).description()));
        QVERIFY(m_connection->canActivate());
        QVERIFY(m_connection->canPostKeys());
    }

    // Closes the connection while the session is still there.
    void cleanupTestCase() { m_connection.reset(); }

    void pastesIntoTheFieldFocusedBefore()
    {
        TestWindow field;
        QCOMPARE(field.start(QStringLiteral("org.corvel.TestField"), {QStringLiteral("--field")}),
            QString());
        // Has to happen before the other window opens, because a target can only be taken from the
        // toplevel that is active.
        const auto target = activatedTarget(QStringLiteral("org.corvel.TestField"));
        QVERIFY(target);
        TestWindow other;
        QCOMPARE(other.start(QStringLiteral("org.corvel.Other")), QString());
        // Waits until the focus has really moved. Otherwise the paste could reach the field
        // without any activation having worked.
        QVERIFY(activatedTarget(QStringLiteral("org.corvel.Other")));

        Paste paste(m_connection);
        const QString text = QStringLiteral("pasted back ✓ «exactly»");
        StallMeter meter;
        QCOMPARE(paste.run(textItem(text), target.get()), PasteResult::pasted());
        // The result only says that the keys were sent. The window then fetches the text from this
        // process, which takes further turns of the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), text, 5000);
        // The whole list is compared, so a repeated chord or a stray modifier fails as well.
        QCOMPARE(field.keys(), QStringList {QStringLiteral("Ctrl+V")});
        // Waiting for the activation is the event loop's: nothing stalls it.
        QVERIFY2(
            meter.longestLateness() < 100, qPrintable(QString::number(meter.longestLateness())));
    }

    // The app_id alone decides the chord: every row opens the same kind of test window under
    // another name.
    void eachApplicationGetsItsChord_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("primary");
        QTest::addRow("an editor")
            << QStringLiteral("org.corvel.Editor") << QStringLiteral("Ctrl+V") << false;
        QTest::addRow("foot") << QStringLiteral("foot") << QStringLiteral("Ctrl+Shift+V") << false;
        QTest::addRow("rxvt-unicode")
            << QStringLiteral("rxvt-unicode") << QStringLiteral("Ctrl+Alt+V") << false;
        // In xterm, Shift+Insert inserts the PRIMARY selection, so the text has to be there as
        // well as on the clipboard.
        QTest::addRow("xterm, through PRIMARY")
            << QStringLiteral("xterm") << QStringLiteral("Shift+Ins") << true;
    }

    void eachApplicationGetsItsChord()
    {
        QFETCH(QString, appId);
        QFETCH(QString, keys);
        QFETCH(bool, primary);
        TestWindow window;
        QCOMPARE(window.start(appId, {QStringLiteral("--field")}), QString());
        const auto target = activatedTarget(appId);
        QVERIFY(target);
        TestWindow other;
        QCOMPARE(other.start(QStringLiteral("org.corvel.Other")), QString());
        QVERIFY(activatedTarget(QStringLiteral("org.corvel.Other")));

        Paste pasting(m_connection);
        const QString text = QStringLiteral("chord for ") + appId;
        QCOMPARE(pasting.run(textItem(text), target.get()), PasteResult::pasted());
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), QStringList {keys}, 5000);
        // The regular clipboard has to hold the text in every row, also where the paste goes
        // through PRIMARY.
        QCOMPARE(WaylandTest::paste(QByteArrayLiteral("text/plain")), std::optional(text.toUtf8()));
        // wl-paste adds a line feed to text unless told not to, which would spoil the comparison.
        if (primary)
            QCOMPARE(runTool(QStringLiteral("wl-paste"),
                         {QStringLiteral("--primary"), QStringLiteral("--no-newline")}),
                std::optional(text.toUtf8()));
    }

    // KWin reads the keys it is sent through the user's keymap: the chord is pressed
    // where that keymap has its keys, in the first layout that has them.
    void theChordFollowsTheKeyboardLayout_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<QString>("variants");
        // On Dvorak the letter V sits where a US keyboard has the full stop, and the US position
        // of V gives K. Pressing the US position would arrive as Ctrl+K.
        QTest::addRow("Dvorak") << QStringLiteral("us") << QStringLiteral("dvorak");
        // The Russian layout has no Latin V, so the chord has to come from the second one. The
        // lone comma stands for two empty variants, one for each layout.
        QTest::addRow("Russian first, then US") << QStringLiteral("ru,us") << QStringLiteral(",");
    }

    void theChordFollowsTheKeyboardLayout()
    {
        QFETCH(QString, layouts);
        QFETCH(QString, variants);
        if (!HeadlessCompositor::isKWin())
            QSKIP("sway takes the keymap that Corvel uploads");
        // The layouts have to be set before the compositor starts, which is why the common session
        // cannot be used.
        HeadlessCompositor kwin;
        kwin.setKeyboardLayouts(layouts, variants);
        QCOMPARE(kwin.start(), QString());
        EnvironmentGuard environment;
        // The new connection and the test window find their compositor through this variable, so
        // it is set before either is made.
        environment.set("WAYLAND_DISPLAY", QFile::encodeName(kwin.socket()));
        const auto connection = std::make_shared<WaylandPasteConnection>();
        QVERIFY(connection->canPostKeys());

        TestWindow field;
        QCOMPARE(field.start(QStringLiteral("org.corvel.TestField"), {QStringLiteral("--field")}),
            QString());
        const auto target = activatedTarget(QStringLiteral("org.corvel.TestField"), connection);
        QVERIFY(target);
        // No second window takes the focus here, since this test is about the keys and not about
        // the activation.
        Paste paste(connection);
        const QString text = QStringLiteral("pasted in ") + QTest::currentDataTag();
        QCOMPARE(paste.run(textItem(text), target.get()), PasteResult::pasted());
        QTRY_COMPARE_WITH_TIMEOUT(field.keys(), QStringList {QStringLiteral("Ctrl+V")}, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), text, 5000);
    }

    void aClosedToplevelIsUnavailable()
    {
        TestWindow window;
        QCOMPARE(window.start(QStringLiteral("org.corvel.Closing")), QString());
        const auto target = activatedTarget(QStringLiteral("org.corvel.Closing"));
        QVERIFY(target);
        QVERIFY(!target->isTerminated());
        window.close();
        // The target learns of the closing from the compositor, so the answer changes only after
        // the event loop has turned.
        QTRY_VERIFY_WITH_TIMEOUT(target->isTerminated(), 5000);

        QStringList calls;
        // Stands in for the key injector and writes down each call, which makes it possible to
        // show that no key was posted.
        RecordingAccessibility keys(calls);
        WaylandClipboardWriter writer;
        PasteCoordinator coordinator(writer, keys, {}, {});
        std::optional<PasteResult> result;
        coordinator.paste(textItem(QStringLiteral("kept")), false, false, target.get(),
            [&result](const PasteResult &finished) { result = finished; });
        // Compared without waiting: for a closed target the coordinator has to answer before
        // paste() returns.
        QCOMPARE(result, PasteResult::copiedOnly(PasteFallbackReason::targetUnavailable));
        QCOMPARE(calls, QStringList {QStringLiteral("isTrusted")});
        // The fallback still leaves the text on the clipboard, where the user can paste it by
        // hand.
        QCOMPARE(
            WaylandTest::paste(QByteArrayLiteral("text/plain")), std::optional(QByteArray("kept")));
    }

    // The ignore field offers the applications of the open windows: each app_id once,
    // for as long as one of its windows is open.
    void openWindowsNameTheirApplications()
    {
        // A window without an app_id is listed as an empty string, which matches neither name
        // looked for below.
        const auto running = [this] {
            QStringList appIds;
            for (const ApplicationHints &hints : m_connection->runningApplications())
                appIds.append(hints.appId.value_or(QString()));
            appIds.sort();
            return appIds;
        };
        const QString editor = QStringLiteral("org.corvel.ListedEditor");
        const QString viewer = QStringLiteral("org.corvel.ListedViewer");
        TestWindow first;
        TestWindow second;
        TestWindow viewing;
        QCOMPARE(first.start(editor), QString());
        QCOMPARE(second.start(editor), QString());
        QCOMPARE(viewing.start(viewer), QString());
        // The viewer was started last, so its appearance is the one to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(running().contains(viewer), 5000);
        // Two editor windows are open at this point, yet their app_id may be listed only once.
        QCOMPARE(running().count(editor), 1);

        first.close();
        viewing.close();
        QTRY_VERIFY_WITH_TIMEOUT(!running().contains(viewer), 5000);
        // One editor window is gone and the other still open, so the name has to stay until the
        // second closes.
        QVERIFY(running().contains(editor));
        second.close();
        QTRY_VERIFY_WITH_TIMEOUT(!running().contains(editor), 5000);
    }

    void anActivationThatNeverComesFailsInTime()
    {
        // Sway does not give the focus to a window that a full-screen one covers; KWin
        // raises it, and refuses no activation a test window can bring about.
        if (HeadlessCompositor::isKWin())
            QSKIP("KWin activates every window it is asked to");
        TestWindow behind;
        QCOMPARE(behind.start(QStringLiteral("org.corvel.Behind"), {QStringLiteral("--field")}),
            QString());
        // Taken before the cover opens, while this window still has the focus.
        const auto target = activatedTarget(QStringLiteral("org.corvel.Behind"));
        QVERIFY(target);
        TestWindow cover;
        QCOMPARE(cover.start(QStringLiteral("org.corvel.Cover"), {QStringLiteral("--fullscreen")}),
            QString());
        QVERIFY(activatedTarget(QStringLiteral("org.corvel.Cover")));

        QStringList calls;
        RecordingAccessibility keys(calls);
        WaylandClipboardWriter writer;
        PasteCoordinator coordinator(writer, keys, {}, {});
        StallMeter meter;
        QElapsedTimer waited;
        waited.start();
        std::optional<PasteResult> result;
        coordinator.paste(textItem(QStringLiteral("not pasted")), false, false, target.get(),
            [&result](const PasteResult &finished) { result = finished; });
        // paste() has to return with the outcome still open: the wait for the activation belongs
        // to the event loop, not to this call.
        QVERIFY(!result);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(*result, PasteResult::copiedOnly(PasteFallbackReason::activationFailed));
        // The clock started before paste(), so a shorter time would mean that the activation was
        // given up too early.
        QVERIFY2(waited.elapsed() >= WaylandToplevelTarget::activationTimeout.count(),
            qPrintable(QString::number(waited.elapsed())));
        // The question about trust is the only call recorded: no chord may go out, as it would
        // land in the covering window.
        QCOMPARE(calls, QStringList {QStringLiteral("isTrusted")});
        // A meter that hardly ticked would have little lateness to report, so this shows that the
        // loop really turned during the wait.
        QVERIFY(meter.ticks() > 10);
        QVERIFY2(
            meter.longestLateness() < 100, qPrintable(QString::number(meter.longestLateness())));
        QVERIFY(behind.keys().isEmpty());
    }
};

CORVEL_TEST(WaylandPasteTest);
#include "waylandpastetest.moc"
