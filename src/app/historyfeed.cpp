#include "app/historyfeed.h"

#include "persistence/historyrepository.h"

#include <QSet>

#include <algorithm>

namespace {

constexpr size_t maximumPending = 256;

} // namespace

HistoryFeed::HistoryFeed(HistoryRepository &repository, QObject *parent)
    : QObject(parent)
    , m_repository(repository)
{
    // A read to come takes in whatever is announced before it.
    connect(&repository, &HistoryRepository::itemInserted, this, [this](const ClipboardItem &item) {
        hold(Placed {item, false});
    });
    connect(
        &repository, &HistoryRepository::itemRefreshed, this, [this](const ClipboardItem &item) {
            hold(Placed {item, true});
        });
    connect(&repository, &HistoryRepository::itemsDeleted, this, [this](const QList<QUuid> &ids) {
        if (!ids.isEmpty())
            hold(ids);
    });
    connect(&repository, &HistoryRepository::historyCleared, this, [this] {
        // Assigned rather than cleared: clearing a shared list allocates its capacity anew.
        m_kept = HistoryStore::Kept();
        m_pending.clear();
        m_stale = false;
    });
}

const HistoryStore::Kept &HistoryFeed::history()
{
    applyPending();
    if (m_stale) {
        QHash<QUuid, HistoryStore::CutText> cutTexts;
        if (auto fetched
            = m_repository.fetchItems([&cutTexts](ClipboardItem &item) { trim(item, cutTexts); })) {
            // A listing grows as it is read: its spare room would be kept with it.
            fetched->squeeze();
            // New items go to the front. Room for them is made now, while nothing
            // waits: made by the first one placed, it would copy the whole list while the
            // overlay opens.
            fetched->prepend(ClipboardItem());
            fetched->removeFirst();
            m_kept = {std::move(*fetched), std::move(cutTexts)};
            m_stale = false;
            ++m_fetchCount;
        }
    }
    return m_kept;
}

HistoryStore::Kept HistoryFeed::kept(QList<ClipboardItem> listing)
{
    HistoryStore::Kept kept;
    for (ClipboardItem &item : listing)
        trim(item, kept.cutTexts);
    kept.items = std::move(listing);
    return kept;
}

void HistoryFeed::trim(ClipboardItem &item, QHash<QUuid, HistoryStore::CutText> &cutTexts)
{
    item.fingerprint = QString();
    if (auto cut = HistoryStore::cutLongText(item))
        cutTexts.insert(item.id, std::move(*cut));
}

void HistoryFeed::hold(Change change)
{
    if (m_stale)
        return;
    m_pending.push_back(std::move(change));
    // Between openings a busy clipboard would otherwise pile up a copy of every item
    // it announces; placing them now and then costs at most one copy of the list.
    if (m_pending.size() >= maximumPending)
        applyPending();
}

void HistoryFeed::applyPending()
{
    for (const auto &change : m_pending) {
        if (const auto *placed = std::get_if<Placed>(&change))
            place(placed->item, placed->refreshed);
        else
            remove(std::get<Removed>(change));
    }
    m_pending.clear();
}

void HistoryFeed::place(const ClipboardItem &item, bool refreshed)
{
    if (m_stale)
        return;
    QList<ClipboardItem> &items = m_kept.items;
    if (refreshed) {
        items.removeIf([&item](const ClipboardItem &kept) { return kept.id == item.id; });
        m_kept.cutTexts.remove(item.id);
    }
    // The table lists by lastUsedAt, newest first, and by row age among equal times.
    // A new row is the youngest, so it goes before its equals; a refreshed row keeps
    // its age, which the list does not know: such a tie is settled by reading again.
    const qint64 at = item.lastUsedAt.toMSecsSinceEpoch();
    const auto position = std::find_if(items.cbegin(), items.cend(),
        [at](const ClipboardItem &kept) { return kept.lastUsedAt.toMSecsSinceEpoch() <= at; });
    if (refreshed && position != items.cend() && position->lastUsedAt.toMSecsSinceEpoch() == at) {
        m_stale = true;
        return;
    }
    ClipboardItem trimmed = item;
    trim(trimmed, m_kept.cutTexts);
    items.insert(position - items.cbegin(), std::move(trimmed));
}

void HistoryFeed::remove(const QList<QUuid> &ids)
{
    if (m_stale || ids.isEmpty())
        return;
    const QSet<QUuid> doomed(ids.cbegin(), ids.cend());
    m_kept.items.removeIf(
        [&doomed](const ClipboardItem &kept) { return doomed.contains(kept.id); });
    for (const QUuid &id : ids)
        m_kept.cutTexts.remove(id);
}
