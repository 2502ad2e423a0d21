#pragma once

#include "model/clipboarditem.h"
#include "model/error.h"
#include "model/parsedclipboard.h"
#include "persistence/appsettings.h"
#include "persistence/imagefilestore.h"
#include "persistence/pinboard.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

// The history and the pinboards in one SQLite file, image bytes beside it through
// an ImageFileStore. Every operation that changes something is one transaction;
// image files that no record references any more are removed only after it
// committed, so a failure never leaves a record pointing at a missing file.
// Each committed change of the history is announced, so that a list on screen can
// follow it without reading the table again.
// Belongs to the thread that opened it; one connection of its own.
class HistoryRepository final : public QObject
{
    Q_OBJECT

public:
    // <directory>/history.sqlite3 with images under <directory>/Images; the folder
    // is made 0700 and the file 0600. A file that is not a Corvel database, one of a
    // newer schema, or one that lost its history table or a column, fails with
    // incompatibleDatabase and is left untouched.
    [[nodiscard]] static Result<std::unique_ptr<HistoryRepository>> open(const QString &directory);
    // An explicit database file; without an image store images keep an empty path.
    [[nodiscard]] static Result<std::unique_ptr<HistoryRepository>> open(
        const QString &databasePath, std::optional<ImageFileStore> imageStore);
    // Nothing survives the process.
    [[nodiscard]] static Result<std::unique_ptr<HistoryRepository>> openInMemory(
        std::optional<ImageFileStore> imageStore = std::nullopt);
    ~HistoryRepository() override;
    HistoryRepository(const HistoryRepository &) = delete;
    HistoryRepository &operator=(const HistoryRepository &) = delete;

    [[nodiscard]] const std::optional<ImageFileStore> &imageFileStore() const
    {
        return m_imageStore;
    }

    // Another connection to the same file and images, to be used only on the thread
    // that opens it; an in-memory history has no second connection.
    [[nodiscard]] Result<std::unique_ptr<HistoryRepository>> openBeside() const;
    // Whether openBeside() can be tried at all; a history in memory cannot.
    [[nodiscard]] bool hasFile() const { return !m_inMemory; }
    // Announces a capture that a connection opened beside this one recorded, exactly
    // as record() announces its own.
    void announceRecorded(const ClipboardItem &item, bool refreshed);

    // Newest lastUsedAt first; rows that do not make an item are left out. Each item
    // goes through prepare, when given, as soon as it is read: what a caller drops of
    // it is then freed before the next row is read, not left as holes in the heap.
    // A limit of 0 or more reads that many rows at most.
    [[nodiscard]] Result<QList<ClipboardItem>> fetchItems(
        const std::function<void(ClipboardItem &)> &prepare = {}, qsizetype limit = -1) const;
    // The item with this id, whole; none when it is gone. Of rows that share an id,
    // the one listed first.
    [[nodiscard]] Result<std::optional<ClipboardItem>> fetchItem(const QUuid &id) const;
    // Refreshes the item with this fingerprint (new source, payload and lastUsedAt)
    // or adds a new one; image bytes go to a new file and the file of the refreshed
    // item is removed after the commit. refreshed, when given, says which it was, for
    // announcing a capture recorded beside this connection as it announced it.
    [[nodiscard]] Result<ClipboardItem> record(const ParsedClipboard &capture,
        const QString &fingerprint, const QDateTime &at, bool *refreshed = nullptr);
    [[nodiscard]] Result<void> deleteItem(const QUuid &id);
    // Every item and membership; the pinboards stay, empty.
    [[nodiscard]] Result<void> clearHistory();
    // The applications the history was copied from, each once, in ascending order;
    // unknown sources are left out. Reads the whole table: meant for the settings
    // page, not for anything that runs on every capture.
    [[nodiscard]] Result<QStringList> fetchSourceBundleIdentifiers() const;
    // Removes the items last used strictly before now minus the retention's age,
    // pinned or not, and returns how many.
    [[nodiscard]] Result<qint64> purge(HistoryRetention retention, const QDateTime &now);

    // Ascending order; equal orders in creation order.
    [[nodiscard]] Result<QList<Pinboard>> fetchPinboards() const;
    [[nodiscard]] Result<Pinboard> createPinboard(const QString &name);
    [[nodiscard]] Result<void> renamePinboard(const QUuid &id, const QString &name);
    // Out-of-range targets and unknown pinboards change nothing; otherwise the
    // orders become 0, 1, 2, ... in the new sequence.
    [[nodiscard]] Result<void> movePinboard(const QUuid &id, qint64 target);
    // Its items stay in the history.
    [[nodiscard]] Result<void> deletePinboard(const QUuid &id);
    // Adding an existing membership again succeeds without a second one.
    [[nodiscard]] Result<void> addItem(const QUuid &itemID, const QUuid &pinboardID);
    [[nodiscard]] Result<QList<QUuid>> itemIDs(const QUuid &pinboardID) const;

Q_SIGNALS:
    // After the commit of the change, on the repository's thread.
    void itemInserted(const ClipboardItem &item);
    // The same content was captured again: new lastUsedAt, source and payload.
    void itemRefreshed(const ClipboardItem &item);
    // Deleted one by one or purged; ids that were damaged in the table are left out,
    // as listing leaves their rows out.
    void itemsDeleted(const QList<QUuid> &ids);
    void historyCleared();

private:
    // Which items a deletion takes: conditions over HistoryRecord and over
    // PinboardItemRecord, both bound to the same values. Our own SQL only.
    struct Deletion
    {
        QString items;
        QString memberships;
        QVariantList values;
        // Announced as a clearing rather than id by id.
        bool wholeHistory = false;
    };
    struct Deleted
    {
        QList<QUuid> ids;
        qint64 count = 0;
    };

    HistoryRepository(QSqlDatabase database, std::optional<ImageFileStore> imageStore,
        QString databaseName, bool inMemory);

    [[nodiscard]] static Result<std::unique_ptr<HistoryRepository>> connect(
        const QString &databaseName, std::optional<ImageFileStore> imageStore, bool inMemory);
    // The one way items leave the history: their rows and memberships in one
    // transaction, then, once it committed, their image files.
    [[nodiscard]] Result<Deleted> deleteItems(const Deletion &deletion);
    [[nodiscard]] Result<void> removeImageFiles(const QStringList &relativePaths) const;

    // mutable: reading needs a non-const handle, but reads change nothing.
    mutable QSqlDatabase m_database;
    std::optional<ImageFileStore> m_imageStore;
    QString m_databaseName;
    bool m_inMemory = false;
};
