#include "clipboardtool.h"
#include "corvelsession.h"
#include "pastetargets.h"
#include "testregistry.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace E2e;

namespace {

bool keys(const QString &combination)
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), combination}).exitCode == 0;
}

} // namespace

// The overlay of the real corvel executable: the hot key opens it over a focused
// zenity field, the keys of the overlay pick what is pasted into that field.
class OverlayEndToEndTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CorvelSession> m_session;

    // Runs `corvel` with arguments as a later start; what it wrote to its error output.
    [[nodiscard]] std::optional<QByteArray> laterStart(
        const QStringList &arguments, std::optional<QProcessEnvironment> environment = {}) const
    {
        QProcess later;
        later.setProcessEnvironment(environment.value_or(m_session->environment));
        later.start(QStringLiteral(CORVEL_EXECUTABLE), arguments);
        if (!later.waitForFinished(10000) || later.exitStatus() != QProcess::NormalExit
            || later.exitCode() != 0)
            return std::nullopt;
        return later.readAllStandardError();
    }

    void startCorvel()
    {
        QVERIFY2(m_session->start(), "corvel never recorded a copy");
        for (const QString &text :
            {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")})
            QVERIFY(m_session->copy(text));
    }

    // Presses the hot key over the field and waits for the overlay to take the focus.
    [[nodiscard]] std::optional<quint32> openOverlay(quint32 field)
    {
        if (!activateWindow(field) || !keys(QStringLiteral("super+shift+v")))
            return std::nullopt;
        std::optional<quint32> overlay;
        const bool opened = QTest::qWaitFor(
            [&] {
                overlay = activeWindow();
                return overlay && *overlay != field;
            },
            10000);
        if (!opened)
            return std::nullopt;
        return overlay;
    }

private Q_SLOTS:
    void init()
    {
        m_session = std::make_unique<CorvelSession>();
        QVERIFY(m_session->isValid());
        startCorvel();
    }

    void cleanup() { m_session.reset(); }

    void opensAtTheBottomAndClosesBackToTheField()
    {
        GtkTextField field;
        QVERIFY(field.start());
        const std::optional<quint32> overlay = openOverlay(field.window());
        QVERIFY(overlay);
        const std::optional<QRect> geometry = windowGeometry(*overlay);
        QVERIFY(geometry);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(geometry->x(), available.x());
        QCOMPARE(geometry->width(), available.width());
        QCOMPARE(geometry->height(), std::min(332, available.height()));
        QCOMPARE(geometry->y() + geometry->height(), available.y() + available.height());

        QVERIFY(keys(QStringLiteral("Escape")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);

        // The hot key toggles: twice leaves it closed, the field keeps the focus.
        QVERIFY(openOverlay(field.window()));
        QVERIFY(keys(QStringLiteral("super+shift+v")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);
        QTest::qWait(300);
        QCOMPARE(activeWindow(), std::optional(field.window()));
    }

    // A desktop without global grabs binds `corvel --toggle`; a second plain start shows
    // the running Corvel's history. Either exits at once, and one Corvel keeps running.
    void laterStartsReachTheRunningCorvel()
    {
        GtkTextField field;
        QVERIFY(field.start());
        QVERIFY(activateWindow(field.window()));

        QVERIFY(laterStart({QStringLiteral("--toggle")}));
        QTRY_VERIFY_WITH_TIMEOUT(activeWindow() && *activeWindow() != field.window(), 5000);
        const std::optional<quint32> overlay = activeWindow();
        QCOMPARE(windowGeometry(*overlay)->height(),
            std::min(332, QGuiApplication::primaryScreen()->availableGeometry().height()));

        QVERIFY(laterStart({QStringLiteral("--toggle")}));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);

        const std::optional<QByteArray> said = laterStart({});
        QVERIFY(said);
        QVERIFY2(said->contains("already running"), said->constData());
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), overlay, 5000);
        // Shown already: showing again keeps it open.
        QVERIFY(laterStart({}));
        QTest::qWait(300);
        QCOMPARE(activeWindow(), overlay);
        QCOMPARE(m_session->process().state(), QProcess::Running);
    }

    // A key bound to `corvel --toggle` runs it with whatever the desktop gives it: the
    // later start only talks to the running Corvel, so it needs no display connection
    // and loads no platform plug-in.
    void laterStartsNeedNoDisplay_data()
    {
        QTest::addColumn<QStringList>("unset");
        QTest::addColumn<QString>("platform");
        QTest::addRow("no display in the environment") << QStringList {QStringLiteral("DISPLAY"),
            QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("XAUTHORITY")}
                                                       << QString();
        QTest::addRow("a platform plug-in that does not exist")
            << QStringList() << QStringLiteral("nowhere");
    }

    void laterStartsNeedNoDisplay()
    {
        QFETCH(QStringList, unset);
        QFETCH(QString, platform);
        QProcessEnvironment environment = m_session->environment;
        for (const QString &name : std::as_const(unset))
            environment.remove(name);
        if (!platform.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        GtkTextField field;
        QVERIFY(field.start());
        QVERIFY(activateWindow(field.window()));

        QVERIFY(laterStart({QStringLiteral("--toggle")}, environment));
        QTRY_VERIFY_WITH_TIMEOUT(activeWindow() && *activeWindow() != field.window(), 5000);
        const std::optional<quint32> overlay = activeWindow();
        QVERIFY(laterStart({QStringLiteral("--toggle")}, environment));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);

        const std::optional<QByteArray> said = laterStart({}, environment);
        QVERIFY(said);
        QVERIFY2(said->contains("already running"), said->constData());
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), overlay, 5000);
        QCOMPARE(m_session->process().state(), QProcess::Running);
    }

    void keysPickWhatIsPasted_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("pasted");
        QTest::addRow("Return: the newest")
            << QStringList {QStringLiteral("Return")} << QStringLiteral("third");
        QTest::addRow("Ctrl+2: the second")
            << QStringList {QStringLiteral("ctrl+2")} << QStringLiteral("second");
        QTest::addRow("right, right, Return: the third") << QStringList {QStringLiteral("Right"),
            QStringLiteral("Right"), QStringLiteral("Return")}
                                                         << QStringLiteral("first");
        // The oldest card is the session's probe; the one before it is the first.
        QTest::addRow("End, left, Return: the first")
            << QStringList {QStringLiteral("End"), QStringLiteral("Left"), QStringLiteral("Return")}
            << QStringLiteral("first");
    }

    void keysPickWhatIsPasted()
    {
        QFETCH(QStringList, presses);
        QFETCH(QString, pasted);
        GtkTextField field;
        QVERIFY(field.start());
        QVERIFY(openOverlay(field.window()));
        for (const QString &press : presses)
            QVERIFY(keys(press));
        // The paste activates the field again and types Ctrl+V there.
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);
        QTest::qWait(300);
        QCOMPARE(field.finish(), std::optional(pasted));
    }

    // Return over a terminal pastes with that terminal's own keys: a reader running in
    // it gets exactly the text, every line of it. xfce4-terminal asks before pasting
    // several lines; the user answers with its Paste button.
    void returnPastesIntoTerminals_data()
    {
        QTest::addColumn<TerminalReader::Emulator>("emulator");
        QTest::addColumn<bool>("asks");
        using E = TerminalReader::Emulator;
        QTest::addRow("xterm") << E::xterm << false;
        QTest::addRow("xfce4-terminal") << E::xfce4Terminal << true;
        QTest::addRow("lxterminal") << E::lxterminal << false;
    }

    void returnPastesIntoTerminals()
    {
        QFETCH(TerminalReader::Emulator, emulator);
        QFETCH(bool, asks);
        const QString text = QStringLiteral("echo 第一行 one\nsecond\tline\nno newline at the end");
        QVERIFY(m_session->copy(text));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        TerminalReader terminal(emulator, folder.path());
        QVERIFY(terminal.start(text.toUtf8().size()));
        const std::optional<quint32> overlay = openOverlay(terminal.window());
        QVERIFY(overlay);
        QVERIFY(keys(QStringLiteral("Return")));
        if (asks) {
            // Its warning is a window of its own, in front once the paste reached it.
            QTRY_VERIFY_WITH_TIMEOUT(activeWindow() && *activeWindow() != terminal.window()
                    && *activeWindow() != *overlay,
                10000);
            QVERIFY(keys(QStringLiteral("alt+p")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(terminal.received().has_value(), 10000);
        QCOMPARE(QString::fromUtf8(*terminal.received()), text);
    }

    // Typing into the open overlay searches at once, from its very first key; Return
    // pastes the best match. With "first", "second" and "third" copied, "fi" leaves the
    // first alone, and "i" alone (had the "f" been lost) would paste the third.
    void typingFiltersWhatIsPasted_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("pasted");
        QTest::addRow("fi: the only match")
            << QStringList {QStringLiteral("f"), QStringLiteral("i")} << QStringLiteral("first");
        // Kept where it was, the selection would stay on the second card: the first.
        QTest::addRow("a new query starts at its best match")
            << QStringList {QStringLiteral("Right"), QStringLiteral("i"), QStringLiteral("r")}
            << QStringLiteral("third");
        QTest::addRow("the arrows still move among the matches") << QStringList {
            QStringLiteral("i"), QStringLiteral("Right")} << QStringLiteral("first");
        QTest::addRow("capitals, with Shift") << QStringList {QStringLiteral("shift+s"),
            QStringLiteral("shift+e")} << QStringLiteral("second");
    }

    void typingFiltersWhatIsPasted()
    {
        QFETCH(QStringList, presses);
        QFETCH(QString, pasted);
        GtkTextField field;
        QVERIFY(field.start());
        QVERIFY(openOverlay(field.window()));
        for (const QString &press : presses)
            QVERIFY(keys(press));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);
        QTest::qWait(300);
        QCOMPARE(field.finish().value_or(QStringLiteral("(nothing)")), pasted);
    }

    // The user copies and at once asks for the history: what they just copied comes
    // first, not the item before it.
    void copyJustBeforeTheHotKeyIsTheFirstCard()
    {
        GtkTextField field;
        QVERIFY(field.start());
        QVERIFY(activateWindow(field.window()));
        QVERIFY(
            m_session->owners().start({}, {{"UTF8_STRING", QByteArrayLiteral("copied just now")}})
            > 0);
        QTest::qWait(50);
        QVERIFY(openOverlay(field.window()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);
        QTest::qWait(300);
        QCOMPARE(field.finish(), std::optional(QStringLiteral("copied just now")));
    }
};

CORVEL_TEST(OverlayEndToEndTest);
#include "overlayendtoendtest.moc"
