#include "persistence/historyrepository.h"

#include "persistence/historydatabase.h"
#include "persistence/historylog.h"
#include "persistence/historyrecord.h"
#include "persistence/privatedirectory.h"
#include "persistence/sqlsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

// Messages below the info level are off unless logging rules enable them.
Q_LOGGING_CATEGORY(corvelHistory, "corvel.history", QtInfoMsg)

using namespace sql;

namespace {

const QString imageExtension = QStringLiteral("png");

// The item of a row read with HistoryRecord::columns().
Result<ClipboardItem> itemOfRow(const QSqlQuery &query)
{
    const auto record = HistoryRecord::fromRow(query);
    if (!record)
        return std::unexpected(record.error());
    return record->toItem();
}

} // namespace

HistoryRepository::HistoryRepository(QSqlDatabase database,
    std::optional<ImageFileStore> imageStore, QString databaseName, bool inMemory)
    : m_database(std::move(database))
    , m_imageStore(std::move(imageStore))
    , m_databaseName(std::move(databaseName))
    , m_inMemory(inMemory)
{ }

// Qt wants no QSqlDatabase handle left when a connection is removed. The name is therefore copied
// first, the member replaced by an empty handle, and only then the connection removed by name.
// Queries on this connection must be gone by now as well.
HistoryRepository::~HistoryRepository()
{
    const QString name = m_database.connectionName();
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

Result<std::unique_ptr<HistoryRepository>> HistoryRepository::open(const QString &directory)
{
    // An empty directory is what defaultHistoryDirectory() gives when there is no data folder;
    // going on would put the history into the current directory.
    if (directory.isEmpty())
        return fail(Error::Kind::fileSystem, QStringLiteral("there is no folder for the history"));
    if (auto made = makeOwnPrivateDirectory(directory); !made)
        return std::unexpected(made.error());
    return open(QDir(directory).filePath(HistoryDatabase::fileName), ImageFileStore(directory));
}

Result<std::unique_ptr<HistoryRepository>> HistoryRepository::open(
    const QString &databasePath, std::optional<ImageFileStore> imageStore)
{
    // Made absolute so that preparing the file and opening it mean the same place, whatever the
    // current directory is.
    const QString path = QFileInfo(databasePath).absoluteFilePath();
    if (auto prepared = HistoryDatabase::prepareFile(path); !prepared)
        return std::unexpected(prepared.error());
    return connect(path, std::move(imageStore), false);
}

// There is no file to prepare, and the flag makes HistoryDatabase::open() skip inspecting the
// store and setting up its log. The history ends with the connection; images still go to disk if a
// store is given.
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
            std::move(imageStore), databaseName, inMemory));
    if (auto opened = HistoryDatabase::open(repository->m_database, databaseName, inMemory);
        !opened)
        return std::unexpected(opened.error());
    return repository;
}

Result<std::unique_ptr<HistoryRepository>> HistoryRepository::openBeside() const
{
    if (m_inMemory)
        return fail(
            Error::Kind::database, QStringLiteral("an in-memory history has no second connection"));
    return connect(m_databaseName, m_imageStore, false);
}

void HistoryRepository::announceRecorded(const ClipboardItem &item, bool refreshed)
{
    if (refreshed)
        Q_EMIT itemRefreshed(item);
    else
        Q_EMIT itemInserted(item);
}

Result<QList<ClipboardItem>> HistoryRepository::fetchItems(
    const std::function<void(ClipboardItem &)> &prepare, qsizetype limit) const
{
    // SQLite reads a negative limit as none.
    auto query = run(m_database,
        QStringLiteral("SELECT ") + HistoryRecord::columns()
            + QStringLiteral(" FROM HistoryRecord ORDER BY lastUsedAt DESC, rowid DESC LIMIT ?"),
        {qint64(limit)});
    if (!query)
        return std::unexpected(query.error());
    QList<ClipboardItem> items;
    // A history comes from a handful of applications: their names are shared by the
    // rows instead of being held once a row.
    QSet<QString> sourceTexts;
    auto shared = [&sourceTexts](QString &text) { text = *sourceTexts.insert(text); };
    qsizetype damaged = 0;
    while (query->next()) {
        auto item = itemOfRow(*query);
        if (!item) {
            ++damaged;
            continue;
        }
        shared(item->source.name);
        if (item->source.bundleIdentifier)
            shared(*item->source.bundleIdentifier);
        if (prepare)
            prepare(*item);
        items.append(std::move(*item));
    }
    if (query->lastError().isValid())
        return databaseError(query->lastError());
    if (damaged > 0)
        qCWarning(corvelHistory, "Left out %lld damaged history rows", qint64(damaged));
    return items;
}

// The id column is not unique, so the most recently used match is taken. No match is a success
// without a value, which callers must tell apart from an error.
Result<std::optional<ClipboardItem>> HistoryRepository::fetchItem(const QUuid &id) const
{
    auto query = run(m_database,
        QStringLiteral("SELECT ") + HistoryRecord::columns()
            + QStringLiteral(" FROM HistoryRecord WHERE id = ?"
                             " ORDER BY lastUsedAt DESC, rowid DESC LIMIT 1"),
        {uuidText(id)});
    if (!query)
        return std::unexpected(query.error());
    if (!query->next()) {
        if (query->lastError().isValid())
            return databaseError(query->lastError());
        return std::nullopt;
    }
    auto item = itemOfRow(*query);
    if (!item)
        return std::unexpected(item.error());
    return std::optional(std::move(*item));
}

Result<ClipboardItem> HistoryRepository::record(const ParsedClipboard &capture,
    const QString &fingerprint, const QDateTime &at, bool *refreshed)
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
            QVariantList values = record.values();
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
                QStringLiteral("INSERT INTO HistoryRecord (") + HistoryRecord::columns()
                    + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                record->values());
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
    announceRecorded(item, existing.has_value());
    if (refreshed)
        *refreshed = existing.has_value();

    if (oldPath && !oldPath->isEmpty() && m_imageStore && newPath != oldPath) {
        if (auto removed = m_imageStore->removeFile(*oldPath); !removed)
            return std::unexpected(removed.error());
    }
    return item;
}

// Removes every row with this id along with its memberships. An id that matches nothing succeeds
// without a signal.
Result<void> HistoryRepository::deleteItem(const QUuid &id)
{
    auto deleted
        = deleteItems({QStringLiteral("id = ?"), QStringLiteral("itemID = ?"), {uuidText(id)}});
    if (!deleted)
        return std::unexpected(deleted.error());
    return {};
}

// The condition "1" is true for every row, so all items and all memberships go, while the
// pinboards themselves stay.
Result<void> HistoryRepository::clearHistory()
{
    auto deleted = deleteItems({QStringLiteral("1"), QStringLiteral("1"), {}, true});
    if (!deleted)
        return std::unexpected(deleted.error());
    return {};
}

// Lists each source identifier once; rows without one, or with an empty one, add nothing.
Result<QStringList> HistoryRepository::fetchSourceBundleIdentifiers() const
{
    auto query = run(m_database,
        QStringLiteral(
            "SELECT DISTINCT sourceBundleIdentifier FROM HistoryRecord"
            " WHERE sourceBundleIdentifier IS NOT NULL AND sourceBundleIdentifier <> ''"));
    if (!query)
        return std::unexpected(query.error());
    QStringList identifiers;
    while (query->next())
        identifiers.append(query->value(0).toString());
    if (query->lastError().isValid())
        return databaseError(query->lastError());
    // Sorted here: SQLite compares the stored UTF-16 bytes, not the characters.
    identifiers.sort();
    return identifiers;
}

// Age counts from the last use, not the first capture, so an old item that was captured again
// recently survives. Returns the number of rows deleted.
Result<qint64> HistoryRepository::purge(HistoryRetention retention, const QDateTime &now)
{
    const auto age = maximumAge(retention);
    // Unlimited retention ends here, before the time is even checked.
    if (!age)
        return 0;
    if (!now.isValid())
        return fail(Error::Kind::database, QStringLiteral("the purge has no valid time"));
    // The age is in seconds and the column in milliseconds, hence the conversion. With an age of
    // 60 s and a time of 100000 the cut-off is 40000: an item last used at 39999 goes, one at
    // 40000 stays.
    const qint64 cutOff
        = milliseconds(now) - std::chrono::duration_cast<std::chrono::milliseconds>(*age).count();
    auto deleted = deleteItems({QStringLiteral("lastUsedAt < ?"),
        QStringLiteral("itemID IN (SELECT id FROM HistoryRecord WHERE lastUsedAt < ?)"), {cutOff}});
    if (!deleted)
        return std::unexpected(deleted.error());
    return deleted->count;
}

// Finds the affected rows, deletes their memberships and then the rows, and after the commit
// announces the deletion and removes the images. The same values are bound to all three
// statements, so both conditions of a Deletion need the same number of placeholders. A failure to
// remove an image is returned although the rows are already gone.
Result<HistoryRepository::Deleted> HistoryRepository::deleteItems(const Deletion &deletion)
{
    const bool everything = deletion.wholeHistory;
    Deleted deleted;
    QStringList paths;
    {
        // The block ends the transaction object before any signal is emitted, so a listener that
        // calls back into the repository does not meet a transaction still in scope.
        Transaction transaction(m_database);
        if (auto begun = transaction.begin(); !begun)
            return std::unexpected(begun.error());
        {
            // Ids and image paths are collected first, because once the rows are deleted nothing
            // else holds them.
            auto found = run(m_database,
                QStringLiteral("SELECT id, imageRelativePath FROM HistoryRecord WHERE ")
                    + deletion.items,
                deletion.values);
            if (!found)
                return std::unexpected(found.error());
            while (found->next()) {
                // A cleared history is announced without ids, so none are gathered for it.
                if (!everything) {
                    if (const auto id = parseUuid(found->value(0).toString()))
                        deleted.ids.append(*id);
                }
                // An empty path names no file: it is what an image gets without a store.
                if (const auto path = storedText(found->value(1)); path && !path->isEmpty())
                    paths.append(*path);
            }
            if (found->lastError().isValid())
                return databaseError(found->lastError());
        }
        // Memberships first, while the deleted items can still be found.
        if (auto removed = run(m_database,
                QStringLiteral("DELETE FROM PinboardItemRecord WHERE ") + deletion.memberships,
                deletion.values);
            !removed)
            return std::unexpected(removed.error());
        auto removed = run(m_database,
            QStringLiteral("DELETE FROM HistoryRecord WHERE ") + deletion.items, deletion.values);
        if (!removed)
            return std::unexpected(removed.error());
        // Counted from the statement, not from the ids: a row whose id is unreadable is deleted
        // and counted but cannot be announced.
        deleted.count = removed->numRowsAffected();
        if (auto committed = transaction.commit(); !committed)
            return std::unexpected(committed.error());
    }
    // Clearing is announced even when the history was already empty; other deletions only when
    // there is an id to report.
    if (everything)
        Q_EMIT historyCleared();
    else if (!deleted.ids.isEmpty())
        Q_EMIT itemsDeleted(deleted.ids);
    if (auto removed = removeImageFiles(paths); !removed)
        return std::unexpected(removed.error());
    return deleted;
}

Result<void> HistoryRepository::removeImageFiles(const QStringList &relativePaths) const
{
    // Without a store there is nothing to remove the files with, and the deletion counts as a
    // success.
    if (!m_imageStore)
        return {};
    // Each file left behind keeps a picture the user deleted: remove every one that
    // can be removed, then report the first failure.
    Result<void> outcome;
    for (const QString &path : relativePaths) {
        if (auto removed = m_imageStore->removeFile(path); !removed) {
            qCWarning(corvelHistory, "An image of a deleted item was not removed: %s",
                qUtf8Printable(removed.error().description()));
            // Every failure is logged, but only the first is kept. If the second and third of
            // three files fail, all three are tried and the second's error is returned.
            if (outcome)
                outcome = std::move(removed);
        }
    }
    return outcome;
}
