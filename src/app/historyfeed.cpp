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
        m_items = QList<ClipboardItem>();
        m_pending.clear();
        m_stale = false;
    });
}

const QList<ClipboardItem> &HistoryFeed::items()
{
    applyPending();
    if (m_stale) {
        if (auto fetched = m_repository.fetchItems()) {
            m_items = std::move(*fetched);
            m_stale = false;
            ++m_fetchCount;
        }
    }
    return m_items;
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
    if (refreshed)
        m_items.removeIf([&item](const ClipboardItem &kept) { return kept.id == item.id; });
    // The table lists by lastUsedAt, newest first, and by row age among equal times.
    // A new row is the youngest, so it goes before its equals; a refreshed row keeps
    // its age, which the list does not know: such a tie is settled by reading again.
    const qint64 at = item.lastUsedAt.toMSecsSinceEpoch();
    const auto position = std::find_if(m_items.cbegin(), m_items.cend(),
        [at](const ClipboardItem &kept) { return kept.lastUsedAt.toMSecsSinceEpoch() <= at; });
    if (refreshed && position != m_items.cend() && position->lastUsedAt.toMSecsSinceEpoch() == at) {
        m_stale = true;
        return;
    }
    m_items.insert(position - m_items.cbegin(), item);
}

void HistoryFeed::remove(const QList<QUuid> &ids)
{
    if (m_stale || ids.isEmpty())
        return;
    const QSet<QUuid> doomed(ids.cbegin(), ids.cend());
    m_items.removeIf([&doomed](const ClipboardItem &kept) { return doomed.contains(kept.id); });
}
