#include "clipboardowners.h"
#include "corvelhome.h"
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

    // Starts the program and returns once it records: until its reader is connected a
    // copy may go unseen, so it copies until one is kept.
    void startCorvel()
    {
        m_home->process = std::make_unique<QProcess>();
        QProcess &corvel = *m_home->process;
        corvel.setProcessEnvironment(environment());
        corvel.setProcessChannelMode(QProcess::ForwardedChannels);
        corvel.start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(corvel.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home->databasePath()), 20000);

        bool recording = false;
        for (int attempt = 0; attempt < 20 && !recording; ++attempt) {
            const QString probe = QStringLiteral("probe %1").arg(attempt);
            QVERIFY(runTool(QStringLiteral("wl-copy"), {probe}));
            recording = QTest::qWaitFor([&] { return texts().contains(probe); }, 1000);
        }
        QVERIFY2(recording, "corvel never recorded a copy");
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
        // Sway brings the previous window back and takes a virtual keyboard; KWin grants
        // neither to an ordinary client.
        if (qEnvironmentVariableIsEmpty("CORVEL_WAYLAND_DISPLAY"))
            QCOMPARE(lines.contains(QStringLiteral("  post the paste key: yes")),
                !HeadlessCompositor::isKWin());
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
