#include "clipboardowners.h"
#include "testregistry.h"
#include "waylandsupport.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace WaylandTest;

// The real program in a Wayland session without XWayland: it chooses the native
// backend, says so, and records what native clients copy.
class CorvelOnWaylandTest : public QObject
{
    Q_OBJECT

    Session m_session;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_corvel;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("HOME"), m_home->path());
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(QLatin1String(folder), m_home->filePath(QLatin1String(folder)));
        return environment;
    }

    QString databasePath() const
    {
        return m_home->filePath(QStringLiteral("XDG_DATA_HOME/Corvel/history.sqlite3"));
    }

    QStringList texts() const
    {
        const QString name = QUuid::createUuid().toString();
        QStringList result;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(databasePath());
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (database.open()) {
                QSqlQuery query(database);
                query.exec(
                    QStringLiteral("SELECT textValue FROM HistoryRecord ORDER BY lastUsedAt DESC"));
                while (query.next())
                    result.append(query.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }

    // Starts the program and returns once it records: until its reader is connected a
    // copy may go unseen, so it copies until one is kept.
    void startCorvel()
    {
        m_corvel = std::make_unique<QProcess>();
        m_corvel->setProcessEnvironment(environment());
        m_corvel->setProcessChannelMode(QProcess::ForwardedChannels);
        m_corvel->start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(m_corvel->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(databasePath()), 20000);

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
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            QVERIFY(QDir().mkpath(m_home->filePath(QLatin1String(folder))));
        QFile::setPermissions(m_home->filePath(QStringLiteral("XDG_RUNTIME_DIR")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The welcome window would stand in the way of nothing here, but it waits.
        QFile settings(m_home->filePath(QStringLiteral("XDG_CONFIG_HOME/Corvel/Corvel.conf")));
        QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nCorvel.OnboardingAcknowledged.v1=true\n");
    }

    void cleanup()
    {
        if (m_corvel && m_corvel->state() != QProcess::NotRunning) {
            m_corvel->terminate();
            if (!m_corvel->waitForFinished(10000))
                m_corvel->kill();
        }
        m_corvel.reset();
        m_home.reset();
    }

    void statusNamesTheNativeBackend()
    {
        QProcess status;
        status.setProcessEnvironment(environment());
        status.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--status")});
        QVERIFY(status.waitForFinished(20000));
        QCOMPARE(status.exitCode(), 0);
        const QStringList lines
            = QString::fromUtf8(status.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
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
        QCOMPARE(m_corvel->state(), QProcess::Running);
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
        ClipboardOwners owners(QStringLiteral(CORVEL_WAYLAND_OWNER), m_home->path());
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
