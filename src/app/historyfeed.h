#pragma once

#include "model/clipboarditem.h"
#include "stores/historystore.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <future>
#include <memory>
#include <variant>
#include <vector>

class HistoryRepository;
class HistoryThread;

// The whole history, newest first, kept between openings of the overlay: read once
// and then brought up to date from the repository's change announcements, so that
// an opening costs no listing of the table; let go when the overlay stays closed for
// long (release()). What it holds is what a fresh fetchItems() would return, as the
// overlay keeps it (kept()): without fingerprints, long texts cut short and kept
// packed, so that 100,000 items take little memory; whatever is done with an item
// (pasted, copied, pinned) reads it again by id.
class HistoryFeed final : public QObject
{
    Q_OBJECT

public:
    // The repository is not owned and must outlive the feed.
    explicit HistoryFeed(HistoryRepository &repository, QObject *parent = nullptr);
    ~HistoryFeed() override;

    // From now on the history is read on a thread of its own, through a second
    // connection, and the first read starts now: a long history then never holds up
    // an opening. Until a read is in, history() gives the newest items only, and
    // historyRead() tells when the rest is there. Without a second connection (a
    // history in memory, or one that fails to read there) reading stays where it is.
    void readInBackground();

    // The current list; reads the repository only when it has not been read yet, or
    // when an announcement could not be placed for certain. A failed read leaves the
    // list as it was and is tried again next time.
    [[nodiscard]] const HistoryStore::Kept &history();
    // True while a read in the background is to come in: until then history() gives the
    // newest items only, or the list as it was before the read.
    [[nodiscard]] bool isPartial() const { return m_stale && m_reader; }

    // Lets go of the list, for while the overlay stays closed; the next history()
    // reads it again in the background, the newest first, and announcements meanwhile
    // are in what it reads. Only with a second connection and no read under way, so
    // that no opening waits for the read; false when nothing was let go.
    bool release();

    // A listing as the feed keeps it.
    [[nodiscard]] static HistoryStore::Kept kept(QList<ClipboardItem> listing);

    // How many full reads were made; for tests and benchmarks.
    [[nodiscard]] int fetchCount() const { return m_fetchCount; }

    // How many of the newest items an opening shows while the whole history is read.
    static constexpr qsizetype partialCount = 200;

Q_SIGNALS:
    // A read in the background is in: history() gives the whole history again.
    void historyRead();

private:
    // An announced item as the feed keeps it; long texts are cut on another thread.
    struct Trimmed
    {
        ClipboardItem item;
        std::optional<HistoryStore::CutText> cut;
    };
    struct Placed
    {
        std::shared_future<Trimmed> trimmed;
        bool refreshed;
    };
    using Removed = QList<QUuid>;
    using Change = std::variant<Placed, Removed>;

    void hold(Change change);
    void applyPending();
    // Places a change in `list`. `again`: it may be there already (it came while the
    // list was read). False when the list can no longer be known to be right.
    [[nodiscard]] static bool apply(HistoryStore::Kept &list, const Change &change, bool again);
    [[nodiscard]] static bool place(
        HistoryStore::Kept &list, const Trimmed &trimmed, bool refreshed, bool again);
    static void remove(HistoryStore::Kept &list, const QList<QUuid> &ids);
    void startReading();
    void newestRead(Result<HistoryStore::Kept> read);
    void wholeRead(Result<HistoryStore::Kept> read);
    void keep(HistoryStore::Kept read);
    [[nodiscard]] static Result<HistoryStore::Kept> read(
        const HistoryRepository &repository, qsizetype limit);
    // Drops what the overlay does not keep of an item: its fingerprint, and the end of
    // a long text, whose cut is returned (or noted in cutTexts).
    static std::optional<HistoryStore::CutText> trim(ClipboardItem &item);
    static void trim(ClipboardItem &item, QHash<QUuid, HistoryStore::CutText> &cutTexts);
    [[nodiscard]] static std::shared_future<Trimmed> trimmedLater(const ClipboardItem &item);

    HistoryRepository &m_repository;
    HistoryStore::Kept m_kept;
    // Announcements not yet placed. They are placed when the list is next asked for,
    // once the previous opening has let go of its copy (changed while still shared,
    // the whole list would be copied for every announcement), or when many have
    // piled up.
    std::vector<Change> m_pending;
    bool m_stale = true;
    // m_kept holds a whole read (or a cleared history), possibly out of date.
    bool m_held = false;
    int m_fetchCount = 0;
    // Reading in the background.
    std::unique_ptr<HistoryThread> m_reader;
    bool m_reading = false;
    // The history was cleared while it was read: the read is out of date.
    bool m_clearedWhileReading = false;
    // Announced since the read started: placed again on what it gives.
    std::vector<Change> m_sinceRead;
    // The newest items, for openings while the whole is read.
    HistoryStore::Kept m_partial;
};
