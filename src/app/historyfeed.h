#pragma once

#include "model/clipboarditem.h"
#include "stores/historystore.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <variant>
#include <vector>

class HistoryRepository;

// The whole history, newest first, kept between openings of the overlay: read once
// and then brought up to date from the repository's change announcements, so that
// an opening costs no listing of the table. What it holds is what a fresh
// fetchItems() would return, as the overlay keeps it (kept()): without fingerprints,
// and long texts cut short, so that 100,000 items take little memory; what is pasted
// is read again by id.
class HistoryFeed final : public QObject
{
    Q_OBJECT

public:
    // The repository is not owned and must outlive the feed.
    explicit HistoryFeed(HistoryRepository &repository, QObject *parent = nullptr);

    // The current list; reads the repository only when it has not been read yet, or
    // when an announcement could not be placed for certain. A failed read leaves the
    // list as it was and is tried again next time.
    [[nodiscard]] const HistoryStore::Kept &history();

    // A listing as the feed keeps it.
    [[nodiscard]] static HistoryStore::Kept kept(QList<ClipboardItem> listing);

    // How many full reads were made; for tests and benchmarks.
    [[nodiscard]] int fetchCount() const { return m_fetchCount; }

private:
    struct Placed
    {
        ClipboardItem item;
        bool refreshed;
    };
    using Removed = QList<QUuid>;
    using Change = std::variant<Placed, Removed>;

    void hold(Change change);
    void applyPending();
    void place(const ClipboardItem &item, bool refreshed);
    void remove(const QList<QUuid> &ids);
    // Drops what the overlay does not keep of an item; notes a cut text in cutTexts.
    static void trim(ClipboardItem &item, QHash<QUuid, HistoryStore::CutText> &cutTexts);

    HistoryRepository &m_repository;
    HistoryStore::Kept m_kept;
    // Announcements not yet placed. They are placed when the list is next asked for,
    // once the previous opening has let go of its copy (changed while still shared,
    // the whole list would be copied for every announcement), or when many have
    // piled up.
    std::vector<Change> m_pending;
    bool m_stale = true;
    int m_fetchCount = 0;
};
