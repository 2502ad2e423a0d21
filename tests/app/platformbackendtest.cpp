#include "app/platformbackend.h"

#include "testregistry.h"

#include <QTest>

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
        QTest::addColumn<BackendChoice::Kind>("kind");
        QTest::addColumn<QString>("reasonMentions");

        using K = BackendChoice::Kind;
        QTest::addRow("X11 session") << "x11"
                                     << ""
                                     << ":0" << K::x11 << "X11 session";
        // startx from a console leaves the console's session type.
        QTest::addRow("X server started from a console") << "tty"
                                                         << ""
                                                         << ":1" << K::x11 << "DISPLAY=:1";
        QTest::addRow("Wayland with XWayland") << "wayland"
                                               << "wayland-0"
                                               << ":0" << K::x11 << "XWayland";
        QTest::addRow("Wayland display without a session type") << ""
                                                                << "wayland-1"
                                                                << ":2" << K::x11 << "XWayland";
        QTest::addRow("Wayland without XWayland") << "wayland"
                                                  << "wayland-0"
                                                  << "" << K::none << "DISPLAY is not set";
        QTest::addRow("no display at all") << ""
                                           << ""
                                           << "" << K::none << "neither";
    }

    void choosesTheBackendFromTheSession()
    {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, display);
        QFETCH(BackendChoice::Kind, kind);
        QFETCH(QString, reasonMentions);

        const BackendChoice choice
            = chooseBackend(SessionFacts {sessionType, waylandDisplay, display, {}});
        QCOMPARE(choice.kind, kind);
        QVERIFY2(choice.reason.contains(reasonMentions), qPrintable(choice.reason));
    }

    // Without a backend for the session nothing is possible, each with the reason, and
    // the history can still be opened from a key bound to the toggle command.
    void statusOfAnUnsupportedSession()
    {
        const BackendChoice choice = chooseBackend(SessionFacts {"wayland", "wayland-0", {}, {}});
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

    // Under the test X server with Qt on X11: everything but hiding from captures.
    void x11BackendOnItsOwnDisplay()
    {
        const BackendChoice choice
            = chooseBackend(SessionFacts::fromEnvironment(QStringLiteral("xcb")));
        QCOMPARE(choice.kind, BackendChoice::Kind::x11);
        const auto backend = makePlatformBackend(choice, {});
        const BackendCapabilities capabilities = backend->capabilities();
        for (const auto &[what, capability] : capabilities.named()) {
            const bool expected = what != u"hide from screen capture";
            QVERIFY2(capability.available == expected,
                qPrintable(what + QStringLiteral(": ") + capability.reason));
        }
        QCOMPARE(backend->hotKeyInstructions(), QString());
    }
};

CORVEL_TEST(PlatformBackendTest);
#include "platformbackendtest.moc"
