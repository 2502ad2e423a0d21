#include "persistence/historyrepository.h"

#include "persistence/historyrecord.h"
#include "persistence/privatedirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "CRVL": how a Corvel database is told from any other SQLite file.
constexpr qint64 applicationID = 0x4352564C;
constexpr qint64 schemaVersion = 1;
// SQLITE_NOTADB: the file has a SQLite header but is not a readable database.
const QString notADatabaseCode = QStringLiteral("26");

const QString databaseFileName = QStringLiteral("history.sqlite3");
const QString imageExtension = QStringLiteral("png");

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

const QString historyColumns = QStringLiteral(
    "fingerprint, id, kind, textValue, urlValue, imageWidth, imageHeight, imageRelativePath, "
    "filesData, sourceBundleIdentifier, sourceName, createdAt, lastUsedAt");

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::unexpected<Error> databaseError(const QSqlError &error)
{
    return fail(Error::Kind::database, error.text());
}

// Runs one statement with every value bound, never spliced into the text.
Result<QSqlQuery> run(QSqlDatabase &database, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return databaseError(query.lastError());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return databaseError(query.lastError());
    return query;
}

// Commits only when the operation reached its end; every early return rolls back.
class Transaction final
{
public:
    explicit Transaction(QSqlDatabase &database)
        : m_database(database)
    { }
    ~Transaction()
    {
        if (m_open) {
            // A commit that failed on a full disk has already rolled back; this then
            // fails harmlessly.
            QSqlQuery query(m_database);
            query.exec(QStringLiteral("ROLLBACK"));
        }
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    [[nodiscard]] Result<void> begin()
    {
        // Take the write lock at once, so a second writer makes us wait or fail
        // here rather than half-way through.
        auto begun = run(m_database, QStringLiteral("BEGIN IMMEDIATE"));
        if (!begun)
            return std::unexpected(begun.error());
        m_open = true;
        return {};
    }

    [[nodiscard]] Result<void> commit()
    {
        auto committed = run(m_database, QStringLiteral("COMMIT"));
        if (!committed)
            return std::unexpected(committed.error());
        m_open = false;
        return {};
    }

private:
    QSqlDatabase &m_database;
    bool m_open = false;
};

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Only the canonical 36-character form that the repository writes; Qt's general
// parser is several times slower, and a listing parses one id per row.
std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::array<char, 16> bytes {};
    qsizetype byte = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byte++] = char(high << 4 | low);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
}

qint64 milliseconds(const QDateTime &instant)
{
    return instant.toMSecsSinceEpoch();
}

QDateTime instant(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// Qt binds a null QString as SQL NULL; a present but empty text must stay ''.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QString(QLatin1StringView(""))) : QVariant(value);
}

QVariant optionalText(const std::optional<QString> &value)
{
    return value ? text(*value) : QVariant();
}

QVariant optionalInteger(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant optionalBytes(const std::optional<QByteArray> &value)
{
    if (!value)
        return {};
    return value->isNull() ? QVariant(QByteArray("")) : QVariant(*value);
}

// In the order of historyColumns.
QVariantList historyValues(const HistoryRecord &record)
{
    return {text(record.fingerprint), uuidText(record.id), text(record.kind),
        optionalText(record.textValue), optionalText(record.urlValue),
        optionalInteger(record.imageWidth), optionalInteger(record.imageHeight),
        optionalText(record.imageRelativePath), optionalBytes(record.filesData),
        optionalText(record.sourceBundleIdentifier), text(record.sourceName),
        milliseconds(record.createdAt), milliseconds(record.lastUsedAt)};
}

// Each column is read once: asking for NULL and then for the value costs two
// lookups, and listing reads every column of every row.
std::optional<QString> storedText(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> storedInteger(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

// A row in the order of historyColumns. Fields the mapping cannot hold (an id that
// is not a UUID) make the row corrupt, like a payload that does not add up.
Result<HistoryRecord> readHistoryRecord(const QSqlQuery &query)
{
    HistoryRecord record;
    const auto id = parseUuid(query.value(1).toString());
    if (!id)
        return fail(Error::Kind::corruptRecord, QStringLiteral("record id is not a UUID"));
    record.id = *id;
    record.fingerprint = query.value(0).toString();
    record.kind = query.value(2).toString();
    record.textValue = storedText(query.value(3));
    record.urlValue = storedText(query.value(4));
    record.imageWidth = storedInteger(query.value(5));
    record.imageHeight = storedInteger(query.value(6));
    record.imageRelativePath = storedText(query.value(7));
    if (const QVariant files = query.value(8); !files.isNull())
        record.filesData = files.toByteArray();
    record.sourceBundleIdentifier = storedText(query.value(9));
    record.sourceName = query.value(10).toString();
    record.createdAt = instant(query.value(11).toLongLong());
    record.lastUsedAt = instant(query.value(12).toLongLong());
    return record;
}

Result<QStringList> collectImagePaths(QSqlQuery query)
{
    QStringList paths;
    while (query.next()) {
        // An empty path names no file: it is what an image gets without a store.
        const QString path = query.value(0).toString();
        if (!path.isEmpty())
            paths.append(path);
    }
    if (query.lastError().isValid())
        return databaseError(query.lastError());
    return paths;
}

Result<void> restrictFile(const QString &path)
{
    if (::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) != 0 && errno != ENOENT)
        return fail(Error::Kind::fileSystem,
            QStringLiteral("cannot restrict %1: %2").arg(path, systemMessage(errno)));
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

Result<qint64> readPragma(QSqlDatabase &database, const QString &sql)
{
    auto query = run(database, sql);
    if (!query)
        return std::unexpected(query.error());
    if (!query->next())
        return databaseError(query->lastError());
    return query->value(0).toLongLong();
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
    const auto version = readPragma(database, QStringLiteral("PRAGMA user_version"));
    if (!version)
        return std::unexpected(version.error());
    const auto objects = readPragma(database, QStringLiteral("SELECT count(*) FROM sqlite_schema"));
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
    Transaction transaction(database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    for (const char *statement : schema) {
        if (auto created = run(database, QString::fromLatin1(statement)); !created)
            return std::unexpected(created.error());
    }
    return transaction.commit();
}

QString trimmedName(const QString &name)
{
    // QString::trimmed drops the Unicode white space and line-break characters.
    return name.trimmed();
}

} // namespace

HistoryRepository::HistoryRepository(
    QSqlDatabase database, std::optional<ImageFileStore> imageStore)
    : m_database(std::move(database))
    , m_imageStore(std::move(imageStore))
{ }

HistoryRepository::~HistoryRepository()
{
    const QString name = m_database.connectionName();
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

QString HistoryRepository::defaultDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    return data + QStringLiteral("/Corvel");
}

Result<std::unique_ptr<HistoryRepository>> HistoryRepository::open(const QString &directory)
{
    if (directory.isEmpty())
        return fail(Error::Kind::fileSystem, QStringLiteral("there is no folder for the history"));
    if (auto made = makeOwnPrivateDirectory(directory); !made)
        return std::unexpected(made.error());
    return open(QDir(directory).filePath(databaseFileName), ImageFileStore(directory));
}

Result<std::unique_ptr<HistoryRepository>> HistoryRepository::open(
    const QString &databasePath, std::optional<ImageFileStore> imageStore)
{
    const QString path = QFileInfo(databasePath).absoluteFilePath();
    if (auto made = makePrivateDirectory(QFileInfo(path).path()); !made)
        return std::unexpected(made.error());
    if (auto created = createPrivateFile(path); !created)
        return std::unexpected(created.error());
    if (auto checked = checkSQLiteHeader(path); !checked)
        return std::unexpected(checked.error());
    return connect(path, std::move(imageStore), false);
}

Result<std::unique_ptr<HistoryRepository>> HistoryRepository::openInMemory(
    std::optional<ImageFileStore> imageStore)
{
    return connect(QStringLiteral(":memory:"), std::move(imageStore), true);
}

Result<std::unique_ptr<HistoryRepository>> HistoryRepository::connect(
    const QString &databaseName, std::optional<ImageFileStore> imageStore, bool inMemory)
{
    const QString connectionName
        = QStringLiteral("corvel-history-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The repository owns the connection from here on and removes it when it goes,
    // on failure too.
    std::unique_ptr<HistoryRepository> repository(
        new HistoryRepository(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName),
            std::move(imageStore)));
    QSqlDatabase &database = repository->m_database;
    if (!database.isValid())
        return fail(Error::Kind::database, QStringLiteral("the SQLite driver is not available"));
    database.setDatabaseName(databaseName);
    // Another process holding the write lock makes an operation fail after a short
    // wait instead of stalling the main thread for long.
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!database.open())
        return databaseError(database.lastError());

    StoreState state = StoreState::fresh;
    if (!inMemory) {
        auto inspected = inspectStore(database);
        if (!inspected)
            return std::unexpected(inspected.error());
        state = *inspected;
        // Ours: narrow files an older build may have left readable by others.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (auto restricted = restrictFile(databaseName + suffix); !restricted)
                return std::unexpected(restricted.error());
        }
    }
    if (state == StoreState::fresh) {
        // Qt reads and writes text as UTF-16; stored as UTF-8, every text would be
        // converted on every listing, about two fifths of a listing's work. Only a
        // database without content can take it, so it comes before the first write.
        if (auto encoding = run(database, QStringLiteral("PRAGMA encoding = 'UTF-16le'"));
            !encoding)
            return std::unexpected(encoding.error());
    }
    if (!inMemory) {
        // Commits append to the log and are not synced one by one: a crash of the
        // application loses nothing committed, a power cut at most the last moments.
        auto journal = run(database, QStringLiteral("PRAGMA journal_mode = WAL"));
        if (!journal)
            return std::unexpected(journal.error());
        if (!journal->next()
            || journal->value(0).toString().compare(QLatin1StringView("wal"), Qt::CaseInsensitive)
                != 0)
            return fail(
                Error::Kind::database, QStringLiteral("write-ahead logging is unavailable"));
        journal->finish();
        if (auto synchronous = run(database, QStringLiteral("PRAGMA synchronous = NORMAL"));
            !synchronous)
            return std::unexpected(synchronous.error());
        // Listing reads the whole file; mapping it spares a copy of every page.
        if (auto mapped = run(database, QStringLiteral("PRAGMA mmap_size = 268435456")); !mapped)
            return std::unexpected(mapped.error());
    }
    if (state == StoreState::fresh) {
        if (auto created = createSchema(database); !created)
            return std::unexpected(created.error());
    }
    return repository;
}

Result<QList<ClipboardItem>> HistoryRepository::fetchItems() const
{
    auto query = run(m_database,
        QStringLiteral("SELECT ") + historyColumns
            + QStringLiteral(" FROM HistoryRecord ORDER BY lastUsedAt DESC, rowid DESC"));
    if (!query)
        return std::unexpected(query.error());
    QList<ClipboardItem> items;
    while (query->next()) {
        auto record = readHistoryRecord(*query);
        if (!record)
            continue;
        auto item = record->toItem();
        if (!item)
            continue;
        items.append(std::move(*item));
    }
    if (query->lastError().isValid())
        return databaseError(query->lastError());
    return items;
}

Result<ClipboardItem> HistoryRepository::record(
    const ParsedClipboard &capture, const QString &fingerprint, const QDateTime &at)
{
    if (!at.isValid())
        return fail(Error::Kind::database, QStringLiteral("the capture has no valid time"));
    const QDateTime now = at.toUTC();

    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return std::unexpected(begun.error());

    // The stored item of the same content, if any: its identity, first capture
    // and the image file it may reference.
    struct Existing
    {
        std::optional<QUuid> id;
        QDateTime createdAt;
        std::optional<QString> imageRelativePath;
    };
    std::optional<Existing> existing;
    {
        auto lookup = run(m_database,
            QStringLiteral("SELECT id, createdAt, imageRelativePath FROM HistoryRecord"
                           " WHERE fingerprint = ?"),
            {text(fingerprint)});
        if (!lookup)
            return std::unexpected(lookup.error());
        if (lookup->next()) {
            existing = Existing {parseUuid(lookup->value(0).toString()),
                instant(lookup->value(1).toLongLong()), storedText(lookup->value(2))};
        } else if (lookup->lastError().isValid()) {
            return databaseError(lookup->lastError());
        }
    }
    const std::optional<QString> oldPath = existing ? existing->imageRelativePath : std::nullopt;

    ClipboardPayload payload = capture.payload;
    std::optional<QString> newPath;
    if (const ImageMetadata *image = capture.payload.imageValue();
        image && capture.imageData && m_imageStore) {
        auto written = m_imageStore->write(*capture.imageData, imageExtension);
        if (!written)
            return std::unexpected(written.error());
        newPath = *written;
        payload = ClipboardPayload::image(ImageMetadata {image->width, image->height, *newPath});
    }

    ClipboardItem item;
    auto store = [&]() -> Result<void> {
        if (existing) {
            // A row whose identity was damaged is healed rather than left stuck.
            item = ClipboardItem {existing->id.value_or(QUuid::createUuid()), payload, fingerprint,
                capture.source, existing->createdAt, now};
            HistoryRecord record;
            record.id = item.id;
            record.fingerprint = fingerprint;
            record.createdAt = item.createdAt;
            if (auto updated = record.update(item); !updated)
                return updated;
            QVariantList values = historyValues(record);
            values.removeFirst(); // the fingerprint selects the row
            values.append(text(fingerprint));
            auto written = run(m_database,
                QStringLiteral("UPDATE HistoryRecord SET id = ?, kind = ?, textValue = ?,"
                               " urlValue = ?, imageWidth = ?, imageHeight = ?,"
                               " imageRelativePath = ?, filesData = ?,"
                               " sourceBundleIdentifier = ?, sourceName = ?, createdAt = ?,"
                               " lastUsedAt = ? WHERE fingerprint = ?"),
                values);
            if (!written)
                return std::unexpected(written.error());
        } else {
            item = ClipboardItem {
                QUuid::createUuid(), payload, fingerprint, capture.source, now, now};
            auto record = HistoryRecord::fromItem(item);
            if (!record)
                return std::unexpected(record.error());
            auto written = run(m_database,
                QStringLiteral("INSERT INTO HistoryRecord (") + historyColumns
                    + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                historyValues(*record));
            if (!written)
                return std::unexpected(written.error());
        }
        return transaction.commit();
    };
    if (auto stored = store(); !stored) {
        // Nothing references the new file: it must not outlive the failed capture.
        if (newPath)
            (void)m_imageStore->removeFile(*newPath);
        return std::unexpected(stored.error());
    }
    if (existing)
        Q_EMIT itemRefreshed(item);
    else
        Q_EMIT itemInserted(item);

    if (oldPath && !oldPath->isEmpty() && m_imageStore && newPath != oldPath) {
        if (auto removed = m_imageStore->removeFile(*oldPath); !removed)
            return std::unexpected(removed.error());
    }
    return item;
}

Result<void> HistoryRepository::deleteItem(const QUuid &id)
{
    QStringList paths;
    bool deleted = false;
    {
        Transaction transaction(m_database);
        if (auto begun = transaction.begin(); !begun)
            return begun;
        auto found = run(m_database,
            QStringLiteral("SELECT imageRelativePath FROM HistoryRecord"
                           " WHERE id = ? AND imageRelativePath IS NOT NULL"),
            {uuidText(id)});
        if (!found)
            return std::unexpected(found.error());
        auto collected = collectImagePaths(std::move(*found));
        if (!collected)
            return std::unexpected(collected.error());
        paths = std::move(*collected);
        auto removedRows = run(
            m_database, QStringLiteral("DELETE FROM HistoryRecord WHERE id = ?"), {uuidText(id)});
        if (!removedRows)
            return std::unexpected(removedRows.error());
        deleted = removedRows->numRowsAffected() > 0;
        if (auto deleted = run(m_database,
                QStringLiteral("DELETE FROM PinboardItemRecord WHERE itemID = ?"), {uuidText(id)});
            !deleted)
            return std::unexpected(deleted.error());
        if (auto committed = transaction.commit(); !committed)
            return committed;
    }
    if (deleted)
        Q_EMIT itemsDeleted({id});
    return removeImageFiles(paths);
}

Result<void> HistoryRepository::clearHistory()
{
    QStringList paths;
    {
        Transaction transaction(m_database);
        if (auto begun = transaction.begin(); !begun)
            return begun;
        auto found = run(m_database,
            QStringLiteral(
                "SELECT imageRelativePath FROM HistoryRecord WHERE imageRelativePath IS NOT NULL"));
        if (!found)
            return std::unexpected(found.error());
        auto collected = collectImagePaths(std::move(*found));
        if (!collected)
            return std::unexpected(collected.error());
        paths = std::move(*collected);
        if (auto deleted = run(m_database, QStringLiteral("DELETE FROM HistoryRecord")); !deleted)
            return std::unexpected(deleted.error());
        if (auto deleted = run(m_database, QStringLiteral("DELETE FROM PinboardItemRecord"));
            !deleted)
            return std::unexpected(deleted.error());
        if (auto committed = transaction.commit(); !committed)
            return committed;
    }
    Q_EMIT historyCleared();
    return removeImageFiles(paths);
}

Result<qint64> HistoryRepository::purge(HistoryRetention retention, const QDateTime &now)
{
    const auto age = maximumAge(retention);
    if (!age)
        return 0;
    if (!now.isValid())
        return fail(Error::Kind::database, QStringLiteral("the purge has no valid time"));
    const qint64 cutOff
        = milliseconds(now) - std::chrono::duration_cast<std::chrono::milliseconds>(*age).count();

    QStringList paths;
    QList<QUuid> purgedIds;
    qint64 removed = 0;
    {
        Transaction transaction(m_database);
        if (auto begun = transaction.begin(); !begun)
            return std::unexpected(begun.error());
        auto found = run(m_database,
            QStringLiteral("SELECT imageRelativePath FROM HistoryRecord"
                           " WHERE lastUsedAt < ? AND imageRelativePath IS NOT NULL"),
            {cutOff});
        if (!found)
            return std::unexpected(found.error());
        auto collected = collectImagePaths(std::move(*found));
        if (!collected)
            return std::unexpected(collected.error());
        paths = std::move(*collected);
        auto doomed = run(m_database,
            QStringLiteral("SELECT id FROM HistoryRecord WHERE lastUsedAt < ?"), {cutOff});
        if (!doomed)
            return std::unexpected(doomed.error());
        while (doomed->next()) {
            // A row whose identity is damaged was never listed; nobody shows it.
            if (const auto id = parseUuid(doomed->value(0).toString()))
                purgedIds.append(*id);
        }
        if (doomed->lastError().isValid())
            return databaseError(doomed->lastError());
        doomed->finish();
        // Memberships first, while the purged items can still be found by age.
        if (auto deleted = run(m_database,
                QStringLiteral("DELETE FROM PinboardItemRecord WHERE itemID IN"
                               " (SELECT id FROM HistoryRecord WHERE lastUsedAt < ?)"),
                {cutOff});
            !deleted)
            return std::unexpected(deleted.error());
        auto deleted = run(
            m_database, QStringLiteral("DELETE FROM HistoryRecord WHERE lastUsedAt < ?"), {cutOff});
        if (!deleted)
            return std::unexpected(deleted.error());
        removed = deleted->numRowsAffected();
        if (auto committed = transaction.commit(); !committed)
            return std::unexpected(committed.error());
    }
    if (!purgedIds.isEmpty())
        Q_EMIT itemsDeleted(purgedIds);
    if (auto filesRemoved = removeImageFiles(paths); !filesRemoved)
        return std::unexpected(filesRemoved.error());
    return removed;
}

Result<QList<Pinboard>> HistoryRepository::fetchPinboards() const
{
    auto query = run(m_database,
        QStringLiteral("SELECT id, name, \"order\" FROM PinboardRecord ORDER BY \"order\", rowid"));
    if (!query)
        return std::unexpected(query.error());
    QList<Pinboard> pinboards;
    while (query->next()) {
        const auto id = parseUuid(query->value(0).toString());
        if (!id)
            continue;
        pinboards.append(
            PinboardRecord {*id, query->value(1).toString(), query->value(2).toLongLong()}
                .toPinboard());
    }
    if (query->lastError().isValid())
        return databaseError(query->lastError());
    return pinboards;
}

Result<Pinboard> HistoryRepository::createPinboard(const QString &name)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return std::unexpected(begun.error());
    const auto count
        = readPragma(m_database, QStringLiteral("SELECT count(*) FROM PinboardRecord"));
    if (!count)
        return std::unexpected(count.error());
    const PinboardRecord record {QUuid::createUuid(), trimmedName(name), *count};
    if (auto inserted = run(m_database,
            QStringLiteral("INSERT INTO PinboardRecord (id, name, \"order\") VALUES (?, ?, ?)"),
            {uuidText(record.id), text(record.name), record.order});
        !inserted)
        return std::unexpected(inserted.error());
    if (auto committed = transaction.commit(); !committed)
        return std::unexpected(committed.error());
    return record.toPinboard();
}

Result<void> HistoryRepository::renamePinboard(const QUuid &id, const QString &name)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    // Only the first of (impossible) duplicates, like every other lookup by id.
    auto renamed = run(m_database,
        QStringLiteral("UPDATE PinboardRecord SET name = ? WHERE rowid ="
                       " (SELECT rowid FROM PinboardRecord WHERE id = ? ORDER BY rowid LIMIT 1)"),
        {text(trimmedName(name)), uuidText(id)});
    if (!renamed)
        return std::unexpected(renamed.error());
    if (renamed->numRowsAffected() == 0)
        return {};
    return transaction.commit();
}

Result<void> HistoryRepository::movePinboard(const QUuid &id, qint64 target)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    struct Row
    {
        qint64 rowid;
        QString id;
    };
    QList<Row> rows;
    {
        auto query = run(m_database,
            QStringLiteral("SELECT rowid, id FROM PinboardRecord ORDER BY \"order\", rowid"));
        if (!query)
            return std::unexpected(query.error());
        while (query->next())
            rows.append(Row {query->value(0).toLongLong(), query->value(1).toString()});
        if (query->lastError().isValid())
            return databaseError(query->lastError());
    }
    const QString wanted = uuidText(id);
    const auto found
        = std::find_if(rows.begin(), rows.end(), [&](const Row &row) { return row.id == wanted; });
    if (found == rows.end() || target < 0 || target >= rows.size())
        return {};
    rows.move(std::distance(rows.begin(), found), target);
    for (qsizetype position = 0; position < rows.size(); ++position) {
        if (auto updated = run(m_database,
                QStringLiteral("UPDATE PinboardRecord SET \"order\" = ? WHERE rowid = ?"),
                {qint64(position), rows[position].rowid});
            !updated)
            return std::unexpected(updated.error());
    }
    return transaction.commit();
}

Result<void> HistoryRepository::deletePinboard(const QUuid &id)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    if (auto deleted = run(
            m_database, QStringLiteral("DELETE FROM PinboardRecord WHERE id = ?"), {uuidText(id)});
        !deleted)
        return std::unexpected(deleted.error());
    if (auto deleted = run(m_database,
            QStringLiteral("DELETE FROM PinboardItemRecord WHERE pinboardID = ?"), {uuidText(id)});
        !deleted)
        return std::unexpected(deleted.error());
    return transaction.commit();
}

Result<void> HistoryRepository::addItem(const QUuid &itemID, const QUuid &pinboardID)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    {
        auto existing = run(m_database,
            QStringLiteral("SELECT 1 FROM PinboardItemRecord WHERE itemID = ? AND pinboardID = ?"
                           " LIMIT 1"),
            {uuidText(itemID), uuidText(pinboardID)});
        if (!existing)
            return std::unexpected(existing.error());
        if (existing->next())
            return {};
        if (existing->lastError().isValid())
            return databaseError(existing->lastError());
    }
    const PinboardItemRecord record {QUuid::createUuid(), pinboardID, itemID};
    if (auto inserted = run(m_database,
            QStringLiteral(
                "INSERT INTO PinboardItemRecord (id, pinboardID, itemID) VALUES (?, ?, ?)"),
            {uuidText(record.id), uuidText(record.pinboardID), uuidText(record.itemID)});
        !inserted)
        return std::unexpected(inserted.error());
    return transaction.commit();
}

Result<QList<QUuid>> HistoryRepository::itemIDs(const QUuid &pinboardID) const
{
    auto query = run(m_database,
        QStringLiteral("SELECT itemID FROM PinboardItemRecord WHERE pinboardID = ? ORDER BY rowid"),
        {uuidText(pinboardID)});
    if (!query)
        return std::unexpected(query.error());
    QList<QUuid> ids;
    while (query->next()) {
        if (const auto id = parseUuid(query->value(0).toString()))
            ids.append(*id);
    }
    if (query->lastError().isValid())
        return databaseError(query->lastError());
    return ids;
}

Result<void> HistoryRepository::removeImageFiles(const QStringList &relativePaths) const
{
    if (!m_imageStore)
        return {};
    for (const QString &path : relativePaths) {
        if (auto removed = m_imageStore->removeFile(path); !removed)
            return removed;
    }
    return {};
}
