#include "corvelhome.h"
#include "headlesscompositor.h"
#include "testregistry.h"

#include <QProcess>
#include <QTest>

#include <tuple>

using namespace WaylandTest;

// The real program in a GNOME session: mutter offers no clipboard-manager protocol,
// so Corvel takes the X11 backend through mutter's XWayland, with Qt on X11 for the
// window in front, the paste key and the strip, as `corvel --status` says.
class CorvelOnGnomeTest : public QObject
{
    Q_OBJECT

    HeadlessCompositor m_mutter {HeadlessCompositor::Kind::mutter};
    QString m_display;
    QString m_authority;
    std::unique_ptr<CorvelHome> m_home;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_home->environment();
        // As the desktop starts it: the session says Wayland, Qt is left to choose.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_mutter.socket());
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("XAUTHORITY"), m_authority);
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HeadlessCompositor::isKWin())
            QSKIP("starts a mutter of its own, once: under sway's run");
        if (const QString why = m_mutter.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(QTest::qWaitFor([this] { return !m_mutter.x11Display().first.isEmpty(); }, 10000));
        std::tie(m_display, m_authority) = m_mutter.x11Display();
    }

    void init()
    {
        m_home = std::make_unique<CorvelHome>();
        QVERIFY(m_home->isValid());
    }

    void cleanup() { m_home.reset(); }

    void statusNamesTheX11BackendThroughXWayland()
    {
        const QStringList lines = CorvelHome::status(environment());
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("Backend: X11, for a Wayland session "
                                                          "where the compositor offers no "
                                                          "clipboard-manager protocol")),
            qPrintable(lines.join(u'\n')));
        QVERIFY2(
            lines.value(1).endsWith(QStringLiteral("through XWayland at DISPLAY=") + m_display),
            qPrintable(lines.value(1)));
        QVERIFY(lines.contains(QStringLiteral("  read the clipboard: yes")));
        QVERIFY(lines.contains(QStringLiteral("  know the source application: yes")));
        // Mutter gives XWayland the keys only while an X11 window has the focus: the
        // desktop's own shortcut opens the history.
        QVERIFY2(lines.contains(QStringLiteral("  global hot key: no (XWayland sees the key only "
                                               "while an X11 window has the focus: bind it to "
                                               "`corvel --toggle` in the desktop's keyboard "
                                               "settings)")),
            qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.last().startsWith(QStringLiteral("Hot key: none"))
                && lines.last().contains(QStringLiteral("--toggle")),
            qPrintable(lines.last()));
    }

    // What the running program can do is what --status said: its window parts reach
    // the X server, and an X11 copy is recorded.
    void runsAsItsStatusSays()
    {
        m_home->process = std::make_unique<QProcess>();
        QProcess &corvel = *m_home->process;
        corvel.setProcessEnvironment(environment());
        corvel.start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(corvel.waitForStarted());
        // The backend and what it cannot do are logged before the history opens.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home->databasePath()), 20000);
        // Written by then, but maybe not read from the pipe yet.
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += QString::fromUtf8(corvel.readAllStandardError())).contains(u"Backend: "), 5000);
        QVERIFY2(log.contains(QStringLiteral("Backend: X11")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("know the source application")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("post the paste key")), qPrintable(log));

        QProcessEnvironment x11 = QProcessEnvironment::systemEnvironment();
        x11.insert(QStringLiteral("DISPLAY"), m_display);
        x11.insert(QStringLiteral("XAUTHORITY"), m_authority);
        bool recorded = false;
        for (int attempt = 0; attempt < 20 && !recorded; ++attempt) {
            const QString copy = QStringLiteral("copied in XWayland %1").arg(attempt);
            QProcess xclip;
            xclip.setProcessEnvironment(x11);
            // Served until it is ended: mutter reads each X11 copy too, and a single
            // answer may go to mutter alone.
            xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                    QStringLiteral("-quiet")});
            QVERIFY(xclip.waitForStarted());
            xclip.write(copy.toUtf8());
            xclip.closeWriteChannel();
            recorded = QTest::qWaitFor([&] { return m_home->texts().contains(copy); }, 1000);
            xclip.kill();
            xclip.waitForFinished();
        }
        QVERIFY2(recorded, "corvel recorded no copy made in XWayland");
        QCOMPARE(corvel.state(), QProcess::Running);
    }
};

CORVEL_TEST(CorvelOnGnomeTest);
#include "corvelongnometest.moc"
