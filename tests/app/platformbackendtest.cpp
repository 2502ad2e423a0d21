#include "app/platformbackend.h"

#include "environmentguard.h"
#include "platform/freedesktop/portalshortcutregistrar.h"
#include "platform/freedesktop/portalshortcutsoffer.h"
#include "testregistry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(BackendChoice::Kind)
Q_DECLARE_METATYPE(Shortcut)

namespace {

using M = ShortcutModifiers;

const Shortcut defaultShowHistory = defaultShortcuts().value(ShortcutAction::showHistory);
const Shortcut ctrlAltK {40, M {M::command, M::option}};

// The toggle command as a desktop's key binding runs it: this executable by its path.
QString toggleCommand()
{
    return QCoreApplication::applicationFilePath() + QStringLiteral(" --toggle");
}

} // namespace

class PlatformBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choosesTheBackendFromTheSession_data()
    {
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("display");
        // Whether the compositor offers data control.
        QTest::addColumn<bool>("dataControl");
        QTest::addColumn<BackendChoice::Kind>("kind");
        QTest::addColumn<QString>("reasonMentions");
        // Whether a key grab there misses the keys of native Wayland windows.
        QTest::addColumn<bool>("throughXWayland");

        using K = BackendChoice::Kind;
        const QString none;
        QTest::addRow("X11 session")
            << u"x11"_s << none << u":0"_s << false << K::x11 << u"X11 session"_s << false;
        // startx from a console leaves the console's session type.
        QTest::addRow("X server started from a console")
            << u"tty"_s << none << u":1"_s << false << K::x11 << u"DISPLAY=:1"_s << false;
        QTest::addRow("sway or KWin, with XWayland")
            << u"wayland"_s << u"wayland-1"_s << u":0"_s << true << K::wayland << u"data control"_s
            << false;
        QTest::addRow("sway or KWin, without XWayland")
            << u"wayland"_s << u"wayland-1"_s << none << true << K::wayland << u"wayland-1"_s
            << false;
        QTest::addRow("GNOME: XWayland") << u"wayland"_s << u"wayland-0"_s << u":0"_s << false
                                         << K::x11 << u"XWayland"_s << true;
        QTest::addRow("Wayland display without a session type")
            << none << u"wayland-1"_s << u":2"_s << false << K::x11 << u"XWayland"_s << true;
        QTest::addRow("no data control, no XWayland")
            << u"wayland"_s << u"wayland-0"_s << none << false << K::none << u"DISPLAY is not set"_s
            << false;
        QTest::addRow("no display at all")
            << none << none << none << false << K::none << u"neither"_s << false;
    }

    void choosesTheBackendFromTheSession()
    {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, display);
        QFETCH(bool, dataControl);
        QFETCH(BackendChoice::Kind, kind);
        QFETCH(QString, reasonMentions);
        QFETCH(bool, throughXWayland);

        SessionFacts session;
        session.sessionType = sessionType;
        session.waylandDisplay = waylandDisplay;
        session.display = display;
        session.waylandDataControl = dataControl;
        const BackendChoice choice = chooseBackend(session);
        QCOMPARE(choice.kind, kind);
        QVERIFY2(choice.reason.contains(reasonMentions), qPrintable(choice.reason));
        QCOMPARE(choice.throughXWayland, throughXWayland);
    }

    void titleBarsAreLeftToACompositorThatDrawsThem_data()
    {
        QTest::addColumn<BackendChoice::Kind>("kind");
        QTest::addColumn<bool>("serverDecorations");
        // The variable as the user set it, and as Qt finds it; empty when unset.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addRow("sway or KWin")
            << BackendChoice::Kind::wayland << true << QByteArray() << QByteArray("1");
        QTest::addRow("a compositor that leaves title bars to the clients")
            << BackendChoice::Kind::wayland << false << QByteArray() << QByteArray();
        QTest::addRow("X11 through XWayland")
            << BackendChoice::Kind::x11 << true << QByteArray() << QByteArray();
        QTest::addRow("the user's own setting")
            << BackendChoice::Kind::wayland << true << QByteArray("0") << QByteArray("0");
    }

    // Qt would load the graphics driver at its first window only to ask whether it may
    // draw title bars: where the compositor draws them, it is told not to.
    void titleBarsAreLeftToACompositorThatDrawsThem()
    {
        QFETCH(BackendChoice::Kind, kind);
        QFETCH(bool, serverDecorations);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        EnvironmentGuard environment;
        const QByteArray name("QT_WAYLAND_DISABLE_WINDOWDECORATION");
        if (before.isEmpty())
            environment.unset(name);
        else
            environment.set(name, before);
        SessionFacts session;
        session.waylandDisplay = u"wayland-0"_s;
        session.waylandDataControl = true;
        session.waylandServerDecorations = serverDecorations;
        BackendChoice choice;
        choice.kind = kind;
        leaveTitleBarsToTheCompositor(session, choice);
        QCOMPARE(qEnvironmentVariableIsSet(name.constData()), !after.isEmpty());
        QCOMPARE(qgetenv(name.constData()), after);
    }

    // Without a backend for the session nothing is possible, each with the reason, and
    // the history can still be opened from a key bound to the toggle command.
    void statusOfAnUnsupportedSession()
    {
        SessionFacts session;
        session.sessionType = u"wayland"_s;
        session.waylandDisplay = u"wayland-0"_s;
        const BackendChoice choice = chooseBackend(session);
        const auto backend
            = makePlatformBackend(choice, QStringLiteral("/home/u/.local/share/Corvel"));
        QCOMPARE(backend->name(), QStringLiteral("none"));
        QVERIFY(backend->hotKeyInstructions(defaultShowHistory).contains(toggleCommand()));

        const QStringList lines = statusReport(choice, backend.get(),
            QStringLiteral("/home/u/.local/share/Corvel"), defaultShowHistory)
                                      .split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("Backend: none, for ") + choice.reason);
        QCOMPARE(lines.size(), 1 + 6 + 2);
        for (qsizetype line = 1; line <= 6; ++line)
            QVERIFY2(lines[line].endsWith(QStringLiteral(": no (no backend for this session)")),
                qPrintable(lines[line]));
        QCOMPARE(lines[7], QStringLiteral("History: /home/u/.local/share/Corvel/history.sqlite3"));
        QVERIFY2(lines[8].contains(toggleCommand()), qPrintable(lines[8]));
    }

    // Where Corvel holds no global key, the welcome window, the shortcut page and
    // `corvel --status` give the binding to add, for the key in force.
    void namesTheBindingToAdd_data()
    {
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<Shortcut>("showHistory");
        QTest::addColumn<QStringList>("instructionsShow");
        QTest::addColumn<QString>("statusShows");

        const QString command = toggleCommand();
        const QString bindsym = u"bindsym Mod4+Shift+v exec "_s + command;
        QTest::addRow("sway") << "sway"_ba << defaultShowHistory << QStringList {bindsym}
                              << bindsym;
        QTest::addRow("sway, a recorded key")
            << "sway"_ba << ctrlAltK << QStringList {u"bindsym Ctrl+Mod1+k exec "_s + command}
            << u"bindsym Ctrl+Mod1+k exec "_s + command;
        QTest::addRow("GNOME") << "ubuntu:GNOME"_ba << defaultShowHistory
                               << QStringList {command, u"Shift+Super+V"_s}
                               << u"the command `"_s + command + u"` and the key Shift+Super+V"_s;
        QTest::addRow("GNOME, a recorded key")
            << "GNOME"_ba << ctrlAltK << QStringList {command, u"Ctrl+Alt+K"_s}
            << u"the key Ctrl+Alt+K"_s;
        QTest::addRow("KDE without the portal")
            << "KDE"_ba << defaultShowHistory << QStringList {command, u"Shift+Super+V"_s}
            << u"bind Shift+Super+V to `"_s + command;
        QTest::addRow("another desktop")
            << "Hyprland"_ba << ctrlAltK << QStringList {command, u"Ctrl+Alt+K"_s}
            << u"bind Ctrl+Alt+K to `"_s + command;
    }

    void namesTheBindingToAdd()
    {
        QFETCH(QByteArray, desktop);
        QFETCH(Shortcut, showHistory);
        QFETCH(QStringList, instructionsShow);
        QFETCH(QString, statusShows);

        EnvironmentGuard environment;
        environment.set("XDG_CURRENT_DESKTOP", desktop);
        const BackendChoice choice {BackendChoice::Kind::none, u"no backend"_s};
        const auto backend = makePlatformBackend(choice, {});
        const QString instructions = backend->hotKeyInstructions(showHistory);
        for (const QString &part : instructionsShow)
            QVERIFY2(instructions.contains(part), qPrintable(instructions));
        const QString status = statusReport(choice, backend.get(), {}, showHistory);
        QVERIFY2(status.contains(u"Hot key: none"_s) && status.contains(statusShows),
            qPrintable(status));
    }

    // A grab on XWayland serves only X11 windows: Corvel says so and says what to bind.
    void x11BackendThroughXWayland()
    {
        EnvironmentGuard environment;
        environment.set("XDG_CURRENT_DESKTOP", "GNOME");
        BackendChoice choice = chooseBackend(SessionFacts::fromEnvironment(QStringLiteral("xcb")));
        QCOMPARE(choice.kind, BackendChoice::Kind::x11);
        choice.throughXWayland = true;
        const auto backend = makePlatformBackend(choice, {});
        const Capability hotKey = backend->capabilities().globalHotKey;
        const auto made = backend->makeShortcutRegistrar();
        const auto *registrar = qobject_cast<PortalOrFallbackRegistrar *>(made.get())->chosen();
        QVERIFY(registrar);
        // A session bus with the desktop's portal (a developer's Plasma session) takes
        // the hot key there; the tests' own bus has none.
        if (PortalShortcutsOffer().waitForVersion() > 0) {
            QVERIFY(hotKey.available);
            QCOMPARE(registrar->metaObject()->className(), "PortalShortcutRegistrar");
            return;
        }
        QVERIFY(!hotKey.available);
        QVERIFY2(hotKey.reason.contains(u"XWayland"_s), qPrintable(hotKey.reason));
        QVERIFY(backend->hotKeyInstructions(defaultShowHistory).contains(toggleCommand()));
        // The grab stays for the X11 windows.
        QCOMPARE(registrar->metaObject()->className(), "X11ShortcutRegistrar");
    }

    void x11BackendOnItsOwnDisplay_data()
    {
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QStringList>("unavailable");
        const QString capture = u"hide from screen capture"_s;
        // Under the test X server with Qt on X11: everything but hiding from captures.
        QTest::addRow("an X11 session") << u"x11"_s << QStringList {capture};
        // A desktop without data control, whose XWayland is that server: the compositor
        // keeps the keys from XWayland while a native window is in front.
        QTest::addRow("a Wayland session through XWayland")
            << u"wayland"_s << QStringList {u"global hot key"_s, capture};
    }

    void x11BackendOnItsOwnDisplay()
    {
        QFETCH(QString, sessionType);
        QFETCH(QStringList, unavailable);
        SessionFacts session = SessionFacts::fromEnvironment(QStringLiteral("xcb"));
        session.sessionType = sessionType;
        const BackendChoice choice = chooseBackend(session);
        QCOMPARE(choice.kind, BackendChoice::Kind::x11);
        const auto backend = makePlatformBackend(choice, {});
        const BackendCapabilities capabilities = backend->capabilities();
        for (const auto &[what, capability] : capabilities.named()) {
            QVERIFY2(capability.available != unavailable.contains(what),
                qPrintable(what + QStringLiteral(": ") + capability.reason));
        }
        QCOMPARE(backend->hotKeyInstructions(defaultShowHistory).isEmpty(),
            !unavailable.contains(u"global hot key"));
    }
};

CORVEL_TEST(PlatformBackendTest);
#include "platformbackendtest.moc"
