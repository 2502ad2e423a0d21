#include "persistence/historydatabase.h"

#include "persistence/historylog.h"
#include "persistence/historyrecord.h"
#include "persistence/privatedirectory.h"
#include "persistence/sqlsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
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

// One table of the schema: the columns the repository's statements name, and how it
// is made with its indexes.
struct Table
{
    QString name;
    QStringList columns;
    QStringList statements;
    // Holds nothing that another table cannot do without: when it is lost, it is
    // made again rather than the whole history refused.
    bool recreatable = false;
};

// STRICT tables keep every column to its declared type, so that what reads as an
// integer or a text was stored as one.
const QList<Table> &tables()
{
    static const QList<Table> schema {
        {QStringLiteral("HistoryRecord"), HistoryRecord::columnNames(),
            {QStringLiteral("CREATE TABLE HistoryRecord ("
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
                            ") STRICT"),
                QStringLiteral(
                    "CREATE INDEX HistoryRecord_lastUsedAt ON HistoryRecord (lastUsedAt)"),
                // Items are deleted and pinned by id; the id is not unique, but it is
                // looked up.
                QStringLiteral("CREATE INDEX HistoryRecord_id ON HistoryRecord (id)")},
            false},
        // The pinboards' names and order; lost, they are made again from the
        // memberships, which still say which items belong together.
        {QStringLiteral("PinboardRecord"),
            {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("order")},
            {QStringLiteral("CREATE TABLE PinboardRecord ("
                            " id TEXT NOT NULL UNIQUE,"
                            " name TEXT NOT NULL,"
                            " \"order\" INTEGER NOT NULL"
                            ") STRICT")},
            true},
        // Which item is in which pinboard; lost, the pinboards are merely empty.
        {QStringLiteral("PinboardItemRecord"),
            {QStringLiteral("id"), QStringLiteral("pinboardID"), QStringLiteral("itemID")},
            {QStringLiteral("CREATE TABLE PinboardItemRecord ("
                            " id TEXT NOT NULL UNIQUE,"
                            " pinboardID TEXT NOT NULL,"
                            " itemID TEXT NOT NULL"
                            ") STRICT"),
                QStringLiteral("CREATE INDEX PinboardItemRecord_pinboardID"
                               " ON PinboardItemRecord (pinboardID, itemID)"),
                QStringLiteral(
                    "CREATE INDEX PinboardItemRecord_itemID ON PinboardItemRecord (itemID)")},
            true},
    };
    return schema;
}

const char *const marks[] = {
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

struct Inspection
{
    StoreState state = StoreState::fresh;
    // Tables of a current file that are gone and can be made again without loss.
    QList<const Table *> lost;
};

// Every table and column the repository's statements name. A history opened without
// one of them would fail at every capture or deletion, one by one and out of sight.
Result<QList<const Table *>> checkTables(QSqlDatabase &database)
{
    QList<const Table *> lost;
    for (const Table &table : tables()) {
        auto kind = sql::run(database,
            QStringLiteral("SELECT type FROM sqlite_schema WHERE name = ?"), {table.name});
        if (!kind)
            return std::unexpected(kind.error());
        if (!kind->next()) {
            if (kind->lastError().isValid())
                return sql::databaseError(kind->lastError());
            if (!table.recreatable)
                return fail(Error::Kind::incompatibleDatabase,
                    QStringLiteral("the history has no table %1").arg(table.name));
            lost.append(&table);
            continue;
        }
        if (kind->value(0).toString() != QLatin1StringView("table"))
            return fail(Error::Kind::incompatibleDatabase,
                QStringLiteral("%1 in the history is not a table").arg(table.name));
        auto columns = sql::run(
            database, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table.name});
        if (!columns)
            return std::unexpected(columns.error());
        QStringList present;
        while (columns->next())
            present.append(columns->value(0).toString());
        if (columns->lastError().isValid())
            return sql::databaseError(columns->lastError());
        for (const QString &column : table.columns) {
            if (!present.contains(column))
                return fail(Error::Kind::incompatibleDatabase,
                    QStringLiteral("the table %1 of the history has no column %2")
                        .arg(table.name, column));
        }
    }
    return lost;
}

// Reads, never writes: a file that turns out not to be ours stays as it was.
Result<Inspection> inspectStore(QSqlDatabase &database)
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
        return Inspection {};
    if (application != applicationID)
        return fail(Error::Kind::incompatibleDatabase,
            QStringLiteral("the file belongs to another application"));
    if (*version > schemaVersion)
        return fail(Error::Kind::incompatibleDatabase,
            QStringLiteral("the history was written by a newer version of Corvel"));
    if (*version < schemaVersion)
        return fail(Error::Kind::incompatibleDatabase,
            QStringLiteral("the history has an unknown schema version"));
    auto lost = checkTables(database);
    if (!lost)
        return std::unexpected(lost.error());
    return Inspection {StoreState::current, std::move(*lost)};
}

Result<void> createTable(QSqlDatabase &database, const Table &table)
{
    for (const QString &statement : table.statements) {
        if (auto created = sql::run(database, statement); !created)
            return std::unexpected(created.error());
    }
    return {};
}

Result<void> createSchema(QSqlDatabase &database)
{
    sql::Transaction transaction(database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    for (const Table &table : tables()) {
        if (auto created = createTable(database, table); !created)
            return created;
    }
    for (const char *statement : marks) {
        if (auto marked = sql::run(database, QString::fromLatin1(statement)); !marked)
            return std::unexpected(marked.error());
    }
    return transaction.commit();
}

// The pinboards the memberships still name, in the order they were first filled: the
// items stay together, and only the names are new.
Result<qint64> recoverPinboards(QSqlDatabase &database)
{
    QStringList ids;
    {
        auto named = sql::run(database,
            QStringLiteral("SELECT pinboardID FROM PinboardItemRecord"
                           " GROUP BY pinboardID ORDER BY min(rowid)"));
        if (!named)
            return std::unexpected(named.error());
        while (named->next())
            ids.append(named->value(0).toString());
        if (named->lastError().isValid())
            return sql::databaseError(named->lastError());
    }
    for (qsizetype position = 0; position < ids.size(); ++position) {
        //: The name given to a pinboard whose name was lost with a damaged history.
        const QString name = QCoreApplication::translate("HistoryDatabase", "恢复的 Pinboard %1")
                                 .arg(position + 1);
        if (auto inserted = sql::run(database,
                QStringLiteral("INSERT INTO PinboardRecord (id, name, \"order\") VALUES (?, ?, ?)"),
                {ids[position], name, qint64(position)});
            !inserted)
            return std::unexpected(inserted.error());
    }
    return ids.size();
}

// Makes the lost tables again, empty, or for the pinboards from the memberships.
Result<void> repairSchema(QSqlDatabase &database, const QList<const Table *> &lost)
{
    sql::Transaction transaction(database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    const bool membershipsKept = std::none_of(lost.cbegin(), lost.cend(),
        [](const Table *table) { return table->name == QLatin1StringView("PinboardItemRecord"); });
    for (const Table *table : lost) {
        if (auto created = createTable(database, *table); !created)
            return created;
        if (table->name == QLatin1StringView("PinboardRecord") && membershipsKept) {
            auto recovered = recoverPinboards(database);
            if (!recovered)
                return std::unexpected(recovered.error());
            qCWarning(corvelHistory,
                "The history had lost its table %s: it was made again, with %lld pinboards"
                " recovered from their items",
                qUtf8Printable(table->name), *recovered);
        } else {
            qCWarning(corvelHistory, "The history had lost its table %s: it was made again, empty",
                qUtf8Printable(table->name));
        }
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

    Inspection inspection;
    if (!inMemory) {
        auto inspected = inspectStore(database);
        if (!inspected)
            return std::unexpected(inspected.error());
        inspection = std::move(*inspected);
        // Ours: narrow files an older build may have left readable by others.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (auto restricted = restrictFile(databaseName + suffix); !restricted)
                return restricted;
        }
    }
    if (inspection.state == StoreState::fresh) {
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
    if (inspection.state == StoreState::fresh)
        return createSchema(database);
    if (!inspection.lost.isEmpty())
        return repairSchema(database, inspection.lost);
    return {};
}

} // namespace HistoryDatabase
