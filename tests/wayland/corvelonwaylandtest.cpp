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
    std::unique_ptr<CorvelHome> m_home;

    QStringList texts() const
    {
        const QString name = QUuid::createUuid().toString();
        QStringList result;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(m_home->databasePath());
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

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void init()
    {
        m_home = std::make_unique<CorvelHome>();
        QVERIFY(m_home->prepare());
    }

    void cleanup() { m_home.reset(); }

    void statusNamesTheNativeBackend()
    {
        QProcess status;
        status.setProcessEnvironment(m_home->environment());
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
        QProcess &corvel = m_home->corvel();
        corvel.setProcessEnvironment(m_home->environment());
        corvel.setProcessChannelMode(QProcess::ForwardedChannels);
        corvel.start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(corvel.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home->databasePath()), 20000);

        // Until the reader is connected a copy may go unseen: copy until one is kept.
        bool recording = false;
        for (int attempt = 0; attempt < 20 && !recording; ++attempt) {
            const QString probe = QStringLiteral("probe %1").arg(attempt);
            QVERIFY(runTool(QStringLiteral("wl-copy"), {probe}));
            recording = QTest::qWaitFor([&] { return texts().contains(probe); }, 1000);
        }
        QVERIFY2(recording, "corvel never recorded a copy");

        const QStringList copies {
            QStringLiteral("first native copy"), QStringLiteral("second ✓ native copy")};
        for (const QString &copy : copies) {
            QVERIFY(runTool(QStringLiteral("wl-copy"), {copy}));
            QTRY_COMPARE_WITH_TIMEOUT(texts().value(0), copy, 10000);
        }
        QCOMPARE(corvel.state(), QProcess::Running);
    }
};

CORVEL_TEST(CorvelOnWaylandTest);
#include "corvelonwaylandtest.moc"
