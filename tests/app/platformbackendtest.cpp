#include "app/platformbackend.h"

#include "testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(BackendChoice::Kind)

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

        using K = BackendChoice::Kind;
        const QString none;
        QTest::addRow("X11 session")
            << u"x11"_s << none << u":0"_s << false << K::x11 << u"X11 session"_s;
        // startx from a console leaves the console's session type.
        QTest::addRow("X server started from a console")
            << u"tty"_s << none << u":1"_s << false << K::x11 << u"DISPLAY=:1"_s;
        QTest::addRow("sway or KWin, with XWayland")
            << u"wayland"_s << u"wayland-1"_s << u":0"_s << true << K::wayland << u"data control"_s;
        QTest::addRow("sway or KWin, without XWayland")
            << u"wayland"_s << u"wayland-1"_s << none << true << K::wayland << u"wayland-1"_s;
        QTest::addRow("GNOME: XWayland")
            << u"wayland"_s << u"wayland-0"_s << u":0"_s << false << K::x11 << u"XWayland"_s;
        QTest::addRow("Wayland display without a session type")
            << none << u"wayland-1"_s << u":2"_s << false << K::x11 << u"XWayland"_s;
        QTest::addRow("no data control, no XWayland")
            << u"wayland"_s << u"wayland-0"_s << none << false << K::none
            << u"DISPLAY is not set"_s;
        QTest::addRow("no display at all")
            << none << none << none << false << K::none << u"neither"_s;
    }

    void choosesTheBackendFromTheSession()
    {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, display);
        QFETCH(bool, dataControl);
        QFETCH(BackendChoice::Kind, kind);
        QFETCH(QString, reasonMentions);

        SessionFacts session;
        session.sessionType = sessionType;
        session.waylandDisplay = waylandDisplay;
        session.display = display;
        session.waylandDataControl = dataControl;
        const BackendChoice choice = chooseBackend(session);
        QCOMPARE(choice.kind, kind);
        QVERIFY2(choice.reason.contains(reasonMentions), qPrintable(choice.reason));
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
        QVERIFY(!backend->hotKeyInstructions().isEmpty());
        QVERIFY(backend->hotKeyInstructions().contains(QStringLiteral("corvel --toggle")));

        const QStringList lines = statusReport(choice, backend.get(),
            QStringLiteral("/home/u/.local/share/Corvel"), QStringLiteral("Shift+Super+V"))
                                      .split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("Backend: none, for ") + choice.reason);
        QCOMPARE(lines.size(), 1 + 6 + 2);
        for (qsizetype line = 1; line <= 6; ++line)
            QVERIFY2(lines[line].endsWith(QStringLiteral(": no (no backend for this session)")),
                qPrintable(lines[line]));
        QCOMPARE(lines[7], QStringLiteral("History: /home/u/.local/share/Corvel/history.sqlite3"));
        QVERIFY2(lines[8].contains(QStringLiteral("corvel --toggle")), qPrintable(lines[8]));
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
        QCOMPARE(backend->hotKeyInstructions().isEmpty(), !unavailable.contains(u"global hot key"));
    }
};

CORVEL_TEST(PlatformBackendTest);
#include "platformbackendtest.moc"
