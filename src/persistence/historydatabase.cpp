#include "persistence/historydatabase.h"

#include "persistence/privatedirectory.h"
#include "persistence/sqlsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HistoryDatabase {

namespace {

// "CRVL": how a Corvel database is told from any other SQLite file.
constexpr qint64 applicationID = 0x4352564C;
constexpr qint64 schemaVersion = 1;
// SQLITE_NOTADB: the file has a SQLite header but is not a readable database.
const QString notADatabaseCode = QStringLiteral("26");

// STRICT tables keep every column to its declared type, so that what reads as an
// integer or a text was stored as one.
const char *const schema[] = {
    "CREATE TABLE HistoryRecord ("
    " fingerprint TEXT NOT NULL UNIQUE,"
    " id TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " textValue TEXT,"
    " urlValue TEXT,"
    " imageWidth INTEGER,"
    " imageHeight INTEGER,"
    " imageRelativePath TEXT,"
    " filesData BLOB,"
    " sourceBundleIdentifier TEXT,"
    " sourceName TEXT NOT NULL,"
    " createdAt INTEGER NOT NULL,"
    " lastUsedAt INTEGER NOT NULL"
    ") STRICT",
    "CREATE INDEX HistoryRecord_lastUsedAt ON HistoryRecord (lastUsedAt)",
    // Items are deleted and pinned by id; the id is not unique, but it is looked up.
    "CREATE INDEX HistoryRecord_id ON HistoryRecord (id)",
    "CREATE TABLE PinboardRecord ("
    " id TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL,"
    " \"order\" INTEGER NOT NULL"
    ") STRICT",
    "CREATE TABLE PinboardItemRecord ("
    " id TEXT NOT NULL UNIQUE,"
    " pinboardID TEXT NOT NULL,"
    " itemID TEXT NOT NULL"
    ") STRICT",
    "CREATE INDEX PinboardItemRecord_pinboardID ON PinboardItemRecord (pinboardID, itemID)",
    "CREATE INDEX PinboardItemRecord_itemID ON PinboardItemRecord (itemID)",
    "PRAGMA application_id = 1129469516", // applicationID
    "PRAGMA user_version = 1", // schemaVersion
};
static_assert(applicationID == 1129469516);
static_assert(schemaVersion == 1);

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Takes the group's and others' permissions away and adds none.
Result<void> restrictFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info
    { };
    if (::stat(encoded.constData(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return fail(Error::Kind::fileSystem,
            QStringLiteral("cannot restrict %1: %2").arg(path, systemMessage(errno)));
    }
    const mode_t restricted = info.st_mode & 07700;
    if (restricted != (info.st_mode & 07777) && ::chmod(encoded.constData(), restricted) != 0)
        return fail(Error::Kind::fileSystem,
            QStringLiteral("cannot restrict %1: %2").arg(path, systemMessage(errno)));
    return {};
}

// SQLite would open a file it cannot write read-only without a word, and every
// capture of the session would then fail.
Result<void> checkWritable(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info
    { };
    if (::stat(encoded.constData(), &info) != 0)
        return fail(Error::Kind::fileSystem, path + QStringLiteral(": ") + systemMessage(errno));
    if (!(info.st_mode & S_IWUSR) || ::access(encoded.constData(), W_OK) != 0)
        return fail(Error::Kind::fileSystem, path + QStringLiteral(" is read-only"));
    return {};
}

// Creates the file 0600 before SQLite does, so that the database and the journal
// files SQLite makes after it (which take its mode) are never readable by others.
Result<void> createPrivateFile(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        if (errno == EEXIST)
            return {};
        return fail(Error::Kind::fileSystem,
            QStringLiteral("cannot create %1: %2").arg(path, systemMessage(errno)));
    }
    ::close(descriptor);
    return {};
}

// Looks at the first bytes without letting SQLite near a file that is not one of
// its own: SQLite would happily turn an empty-looking file into a database.
Result<void> checkSQLiteHeader(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return fail(Error::Kind::incompatibleDatabase, path + QStringLiteral(" is not a file"));
    if (info.size() == 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(Error::Kind::fileSystem, path + QStringLiteral(": ") + file.errorString());
    static const QByteArray magic("SQLite format 3\0", 16);
    if (file.read(magic.size()) != magic)
        return fail(
            Error::Kind::incompatibleDatabase, path + QStringLiteral(" is not a SQLite database"));
    return {};
}

enum class StoreState { fresh, current };

// Reads, never writes: a file that turns out not to be ours stays as it was.
Result<StoreState> inspectStore(QSqlDatabase &database)
{
    // The first read is where SQLite finds out what the file holds.
    qint64 application = 0;
    {
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next()) {
            const QSqlError error = query.lastError();
            return fail(error.nativeErrorCode() == notADatabaseCode
                    ? Error::Kind::incompatibleDatabase
                    : Error::Kind::database,
                error.text());
        }
        application = query.value(0).toLongLong();
    }
    const auto version = sql::readInteger(database, QStringLiteral("PRAGMA user_version"));
    if (!version)
        return std::unexpected(version.error());
    const auto objects
        = sql::readInteger(database, QStringLiteral("SELECT count(*) FROM sqlite_schema"));
    if (!objects)
        return std::unexpected(objects.error());

    if (application == 0 && *version == 0 && *objects == 0)
        return StoreState::fresh;
    if (application != applicationID)
        return fail(Error::Kind::incompatibleDatabase,
            QStringLiteral("the file belongs to another application"));
    if (*version > schemaVersion)
        return fail(Error::Kind::incompatibleDatabase,
            QStringLiteral("the history was written by a newer version of Corvel"));
    if (*version < schemaVersion)
        return fail(Error::Kind::incompatibleDatabase,
            QStringLiteral("the history has an unknown schema version"));
    return StoreState::current;
}

Result<void> createSchema(QSqlDatabase &database)
{
    sql::Transaction transaction(database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    for (const char *statement : schema) {
        if (auto created = sql::run(database, QString::fromLatin1(statement)); !created)
            return std::unexpected(created.error());
    }
    return transaction.commit();
}

} // namespace

Result<void> prepareFile(const QString &path)
{
    if (auto made = makePrivateDirectory(QFileInfo(path).path()); !made)
        return made;
    if (auto created = createPrivateFile(path); !created)
        return created;
    if (auto checked = checkSQLiteHeader(path); !checked)
        return checked;
    return checkWritable(path);
}

Result<void> open(QSqlDatabase &database, const QString &databaseName, bool inMemory)
{
    if (!database.isValid())
        return fail(Error::Kind::database, QStringLiteral("the SQLite driver is not available"));
    database.setDatabaseName(databaseName);
    // Another process holding the write lock makes an operation fail as busy after a
    // wait the user does not notice; a capture is then kept and tried again.
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
    if (!database.open())
        return sql::databaseError(database.lastError());

    StoreState state = StoreState::fresh;
    if (!inMemory) {
        auto inspected = inspectStore(database);
        if (!inspected)
            return std::unexpected(inspected.error());
        state = *inspected;
        // Ours: narrow files an older build may have left readable by others.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (auto restricted = restrictFile(databaseName + suffix); !restricted)
                return restricted;
        }
    }
    if (state == StoreState::fresh) {
        // Qt reads and writes text as UTF-16; stored as UTF-8, every text would be
        // converted on every listing, about two fifths of a listing's work. Only a
        // database without content can take it, so it comes before the first write.
        if (auto encoding = sql::run(database, QStringLiteral("PRAGMA encoding = 'UTF-16le'"));
            !encoding)
            return std::unexpected(encoding.error());
    }
    if (!inMemory) {
        // Commits append to the log and are not synced one by one: a crash of the
        // application loses nothing committed, a power cut at most the last moments.
        auto journal = sql::run(database, QStringLiteral("PRAGMA journal_mode = WAL"));
        if (!journal)
            return std::unexpected(journal.error());
        if (!journal->next()
            || journal->value(0).toString().compare(QLatin1StringView("wal"), Qt::CaseInsensitive)
                != 0)
            return fail(
                Error::Kind::database, QStringLiteral("write-ahead logging is unavailable"));
        journal->finish();
        if (auto synchronous = sql::run(database, QStringLiteral("PRAGMA synchronous = NORMAL"));
            !synchronous)
            return std::unexpected(synchronous.error());
        // The history is listed once and then followed by announcements; a cache the
        // size of the default, 2 MiB, would stay resident for lookups of single rows.
        if (auto cache = sql::run(database, QStringLiteral("PRAGMA cache_size = -256")); !cache)
            return std::unexpected(cache.error());
    }
    if (state == StoreState::fresh)
        return createSchema(database);
    return {};
}

} // namespace HistoryDatabase
