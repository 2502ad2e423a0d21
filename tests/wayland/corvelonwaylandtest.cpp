#include "clipboardowners.h"
#include "corvelhome.h"
#include "outsidekeys.h"
#include "platform/wayland/waylandpasteconnection.h"
#include "testregistry.h"
#include "waylandsupport.h"

#include <QProcess>
#include <QTest>

using namespace WaylandTest;

// The real program in a Wayland session without XWayland: it chooses the native
// backend, says so, and records what native clients copy.
class CorvelOnWaylandTest : public QObject
{
    Q_OBJECT

    Session m_session;
    std::unique_ptr<CorvelHome> m_home;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_home->environment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        return environment;
    }

    QStringList texts() const { return m_home->texts(); }

    // Starts the program and returns once it records.
    void startCorvel()
    {
        QVERIFY(m_home->start(environment()));
        QVERIFY2(m_home->copyUntilRecorded(), "corvel never recorded a copy");
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void init()
    {
        m_home = std::make_unique<CorvelHome>();
        QVERIFY(m_home->isValid());
    }

    void cleanup() { m_home.reset(); }

    void statusNamesTheNativeBackend()
    {
        const QStringList lines = CorvelHome::status(environment());
        QVERIFY(!lines.isEmpty());
        QVERIFY2(
            lines.value(1).startsWith(QStringLiteral("Backend: Wayland, for a Wayland session")),
            qPrintable(lines.join(u'\n')));
        QVERIFY(lines.contains(QStringLiteral("  read the clipboard: yes")));
        // Sway brings the previous window back and takes a virtual keyboard; the KWin
        // of the tests grants its window list and fake input to corvel.
        if (qEnvironmentVariableIsEmpty("CORVEL_WAYLAND_DISPLAY"))
            QVERIFY2(lines.contains(QStringLiteral("  post the paste key: yes")),
                qPrintable(lines.join(u'\n')));
    }

    // KWin hides both protocols from a program its desktop entries do not name: a card
    // is only copied then, and the status says what the user must do.
    void withoutTheGrantPlasmaOnlyCopies()
    {
        if (!HeadlessCompositor::isKWin())
            QSKIP("KWin's grant alone");
        HeadlessCompositor kwin;
        kwin.grant({QCoreApplication::applicationFilePath()});
        const QString why = kwin.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QProcessEnvironment ungranted = environment();
        ungranted.insert(QStringLiteral("WAYLAND_DISPLAY"), kwin.socket());
        const QStringList lines = CorvelHome::status(ungranted);
        const QString report = lines.join(u'\n');
        QVERIFY2(lines.contains(QStringLiteral("  read the clipboard: yes")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("org_kde_kwin_fake_input: not offered")),
            qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("  post the paste key: no (the compositor cannot "
                                                "bring a window back to the front")),
            qPrintable(report));
        QVERIFY2(report.contains(u"org_kde_plasma_window_management through the desktop entry"),
            qPrintable(report));
    }

    // The whole way: a text field has the focus, `corvel --toggle` opens the history over
    // it, Right and Return choose the older copy, and it is pasted into the field. The
    // paste puts the item on the clipboard again, and that adds no row.
    void returnPastesIntoTheFieldFocusedBefore()
    {
        startCorvel();
        if (QTest::currentTestFailed())
            return;
        for (const QString &copy : {QStringLiteral("older ✓ copy"), QStringLiteral("newest")}) {
            QVERIFY(runTool(QStringLiteral("wl-copy"), {copy}));
            QTRY_COMPARE_WITH_TIMEOUT(texts().value(0), copy, 10000);
        }
        const QStringList before = texts();
        TestWindow field;
        QCOMPARE(field.start(QStringLiteral("org.corvel.TestField"), {QStringLiteral("--field")}),
            QString());
        WaylandPasteConnection windows;
        QVERIFY(windows.canActivate());
        const auto inFront = [&windows] {
            const auto activated = windows.activated();
            return activated ? activated->second : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(inFront(), QStringLiteral("org.corvel.TestField"), 10000);

        QProcess toggle;
        toggle.setProcessEnvironment(environment());
        toggle.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--toggle")});
        QVERIFY(toggle.waitForFinished(10000));
        QCOMPARE(toggle.exitCode(), 0);
        // The strip takes the keyboard, whether it is a window or a layer surface.
        QTRY_VERIFY_WITH_TIMEOUT(field.said(QStringLiteral("focus: out")), 10000);
        // A moment for the first frame.
        QTest::qWait(300);
        QVERIFY(pressKeys({KEY_RIGHT, KEY_ENTER}));

        QTRY_COMPARE_WITH_TIMEOUT(field.text(), QStringLiteral("older ✓ copy"), 10000);
        QCOMPARE(field.keys(), QStringList {QStringLiteral("Ctrl+V")});
        QTRY_COMPARE(inFront(), QStringLiteral("org.corvel.TestField"));
        // The monitor has seen our own copy by the time the field pasted it.
        QTest::qWait(500);
        QStringList after = texts();
        QCOMPARE(after.size(), before.size());
        std::sort(after.begin(), after.end());
        QStringList expected = before;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(after, expected);
        QCOMPARE(m_home->process->state(), QProcess::Running);
    }

    void recordsWhatNativeClientsCopy()
    {
        startCorvel();
        if (QTest::currentTestFailed())
            return;
        const QStringList copies {
            QStringLiteral("first native copy"), QStringLiteral("second ✓ native copy")};
        for (const QString &copy : copies) {
            QVERIFY(runTool(QStringLiteral("wl-copy"), {copy}));
            QTRY_COMPARE_WITH_TIMEOUT(texts().value(0), copy, 10000);
        }
        QCOMPARE(m_home->process->state(), QProcess::Running);
    }

    // What a password manager marks as secret never reaches the history; a copy it
    // marks as public is recorded like any other.
    void secretsAreNotRecorded_data()
    {
        QTest::addColumn<QByteArray>("hintType");
        QTest::addColumn<QByteArray>("hint");
        QTest::addColumn<bool>("recorded");
        QTest::addRow("KDE's password-manager hint")
            << QByteArray("x-kde-passwordManagerHint") << QByteArray("secret") << false;
        QTest::addRow("the concealed marker")
            << QByteArray("org.nspasteboard.ConcealedType") << QByteArray() << false;
        QTest::addRow("a hint that it is public")
            << QByteArray("x-kde-passwordManagerHint") << QByteArray("public") << true;
    }

    void secretsAreNotRecorded()
    {
        QFETCH(QByteArray, hintType);
        QFETCH(QByteArray, hint);
        QFETCH(bool, recorded);
        startCorvel();
        if (QTest::currentTestFailed())
            return;
        ClipboardOwners owners(QStringLiteral(CORVEL_WAYLAND_OWNER), m_home->filePath(QString()));
        const QString copy = QStringLiteral("hunter2 ") + QTest::currentDataTag();
        const QString log = m_home->filePath(QStringLiteral("requests"));
        QVERIFY(owners.start(
                    {"--log", log}, {{hintType, hint}, {"text/plain;charset=utf-8", copy.toUtf8()}})
            > 0);
        // Read before the next owner takes the clipboard.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&log] {
                QFile requests(log);
                return requests.open(QIODevice::ReadOnly)
                    && requests.readAll().contains("text/plain;charset=utf-8");
            }(),
            10000);
        QVERIFY(owners.start({}, {{"text/plain;charset=utf-8", "after the copy"}}) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(texts().value(0), QStringLiteral("after the copy"), 10000);
        QCOMPARE(texts().contains(copy), recorded);
    }
};

CORVEL_TEST(CorvelOnWaylandTest);
#include "corvelonwaylandtest.moc"
