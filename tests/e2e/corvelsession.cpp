/*
 * Keeps one corvel running in a temporary home and reads the texts it stored from its SQLite file.
 * The constructor prepares folders and environment, and start() launches the process and returns
 * once a probe copy has been recorded. copy() and terminate() are meant for the time after that,
 * the latter because start() creates the process it ends.
 */
#include "corvelsession.h"

#include "clipboardtool.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

namespace E2e {

namespace {

const QString probePrefix = QStringLiteral("corvel session probe ");

} // namespace

// The owners are given the path of m_home, so the class has to declare m_home before m_owners.
CorvelSession::CorvelSession()
    : m_owners(QStringLiteral(CORVEL_CLIPBOARD_OWNER), m_home.path())
{
    QDir().mkpath(filePath(QStringLiteral("runtime")));
    QFile::setPermissions(filePath(QStringLiteral("runtime")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // start() hands this to the process, so a change to it counts only if made before.
    environment = corvelEnvironment(m_home.path());
}

CorvelSession::~CorvelSession()
{
    if (m_corvel && m_corvel->state() != QProcess::NotRunning) {
        m_corvel->terminate();
        if (!m_corvel->waitForFinished(5000))
            m_corvel->kill();
    }
}

QString CorvelSession::filePath(const QString &relative) const
{
    return m_home.filePath(relative);
}

QString CorvelSession::databasePath() const
{
    return filePath(QStringLiteral("data/Corvel/history.sqlite3"));
}

QString CorvelSession::settingsPath() const
{
    return filePath(QStringLiteral("config/Corvel/Corvel.conf"));
}

bool CorvelSession::start()
{
    acknowledgeWelcome(m_home.path(), true);
    m_corvel = std::make_unique<QProcess>();
    m_corvel->setProcessEnvironment(environment);
    m_corvel->setProcessChannelMode(QProcess::ForwardedChannels);
    m_corvel->start(QStringLiteral(CORVEL_EXECUTABLE), {});
    if (!m_corvel->waitForStarted()
        || !QTest::qWaitFor([this] { return QFile::exists(databasePath()); }, 10000))
        return false;
    // Copies made before the watcher runs go unseen: probe until one is recorded, with
    // new texts each start, since one an earlier run recorded proves nothing.
    for (int attempt = 0; attempt < 30; ++attempt) {
        const QString probe = probePrefix + QUuid::createUuid().toString();
        if (m_owners.start({}, {{"UTF8_STRING", probe.toUtf8()}}) <= 0)
            return false;
        if (QTest::qWaitFor([&] { return allTexts().contains(probe); }, 1000))
            return true;
    }
    return false;
}

bool CorvelSession::terminate()
{
    // Unlike the destructor, this never kills: a slow exit, a crash or a non-zero exit code gives
    // false.
    m_corvel->terminate();
    return m_corvel->waitForFinished(10000) && m_corvel->exitStatus() == QProcess::NormalExit
        && m_corvel->exitCode() == 0;
}

QStringList CorvelSession::recordedTexts() const
{
    QStringList texts = allTexts();
    texts.removeIf([](const QString &text) { return text.startsWith(probePrefix); });
    return texts;
}

bool CorvelSession::copy(const QString &text, const QStringList &ownerOptions)
{
    if (m_owners.start(ownerOptions, {{"UTF8_STRING", text.toUtf8()}}) <= 0)
        return false;
    // Holds at once for a text stored earlier, so it proves a new recording only for a new text.
    return QTest::qWaitFor([&] { return allTexts().contains(text); }, 10000);
}

QStringList CorvelSession::allTexts() const
{
    const QString name = QUuid::createUuid().toString();
    QStringList texts;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(databasePath());
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (database.open()) {
            QSqlQuery query(database);
            // Without ORDER BY the order of the rows is not defined, so callers should look for
            // texts and not rely on positions.
            query.exec(QStringLiteral("SELECT textValue FROM HistoryRecord"));
            while (query.next())
                texts.append(query.value(0).toString());
        }
    }
    // Only after the inner block, once no object uses the connection.
    QSqlDatabase::removeDatabase(name);
    return texts;
}

} // namespace E2e
