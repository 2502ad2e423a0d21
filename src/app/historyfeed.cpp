#include "app/historyfeed.h"

#include "app/applog.h"
#include "persistence/historyrepository.h"
#include "persistence/historythread.h"

#include <QSet>

#include <algorithm>

namespace {

constexpr size_t maximumPending = 256;

} // namespace

HistoryFeed::HistoryFeed(HistoryRepository &repository, QObject *parent)
    : QObject(parent)
    , m_repository(repository)
{
    // A read to come takes in whatever is announced before it; one under way takes in
    // some of what is announced meanwhile, which is placed again on what it gives.
    auto wanted = [this] { return !m_stale || (m_reading && !m_clearedWhileReading); };
    connect(&repository, &HistoryRepository::itemInserted, this,
        [this, wanted](const ClipboardItem &item) {
            if (wanted())
                hold(Placed {trimmedLater(item), false});
        });
    connect(&repository, &HistoryRepository::itemRefreshed, this,
        [this, wanted](const ClipboardItem &item) {
            if (wanted())
                hold(Placed {trimmedLater(item), true});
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
        m_held = true;
        if (m_reading) {
            m_clearedWhileReading = true;
            m_sinceRead.clear();
            m_partial = HistoryStore::Kept();
        }
    });
}

HistoryFeed::~HistoryFeed()
{
    // Its answers are dropped with the feed.
    m_reader.reset();
}

void HistoryFeed::readInBackground()
{
    if (m_reader || !m_repository.hasFile())
        return;
    m_reader = std::make_unique<HistoryThread>(m_repository);
    if (m_stale)
        startReading();
}

const HistoryStore::Kept &HistoryFeed::history()
{
    applyPending();
    if (m_stale && m_reader) {
        startReading();
        // Read once already: that list, until the new read is in.
        return m_held ? m_kept : m_partial;
    }
    if (m_stale) {
        if (auto fetched = read(m_repository, -1))
            keep(std::move(*fetched));
    }
    return m_kept;
}

bool HistoryFeed::release()
{
    if (!m_reader || m_reading || !m_held)
        return false;
    // Assigned rather than cleared, so that the memory itself goes.
    m_kept = HistoryStore::Kept();
    m_partial = HistoryStore::Kept();
    m_pending.clear();
    m_stale = true;
    m_held = false;
    return true;
}

Result<HistoryStore::Kept> HistoryFeed::read(const HistoryRepository &repository, qsizetype limit)
{
    QHash<QUuid, HistoryStore::CutText> cutTexts;
    auto fetched
        = repository.fetchItems([&cutTexts](ClipboardItem &item) { trim(item, cutTexts); }, limit);
    if (!fetched)
        return std::unexpected(fetched.error());
    return HistoryStore::Kept {std::move(*fetched), std::move(cutTexts)};
}

void HistoryFeed::keep(HistoryStore::Kept read)
{
    // A listing grows as it is read: its spare room would be kept with it.
    read.items.squeeze();
    // New items go to the front. Room for them is made now, while nothing waits: made
    // by the first one placed, it would copy the whole list while the overlay opens.
    read.items.prepend(ClipboardItem());
    read.items.removeFirst();
    m_kept = std::move(read);
    m_stale = false;
    m_held = true;
    ++m_fetchCount;
}

void HistoryFeed::startReading()
{
    if (m_reading)
        return;
    m_reading = true;
    m_clearedWhileReading = false;
    m_sinceRead.clear();
    // Read once already, the list is shown as it is until the whole is read again.
    const bool newestFirst = !m_held;
    // The thread ends, its work done, before the feed goes: the answers find it or are
    // dropped with it.
    m_reader->post([this, newestFirst](Result<HistoryRepository *> repository) {
        if (!repository) {
            QMetaObject::invokeMethod(
                this, [this, error = repository.error()] { wholeRead(std::unexpected(error)); });
            return;
        }
        // The newest first, so that an opening meanwhile has them to show.
        if (newestFirst)
            QMetaObject::invokeMethod(
                this, [this, head = read(**repository, partialCount)]() mutable {
                    newestRead(std::move(head));
                });
        QMetaObject::invokeMethod(this,
            [this, whole = read(**repository, -1)]() mutable { wholeRead(std::move(whole)); });
    });
}

void HistoryFeed::newestRead(Result<HistoryStore::Kept> read)
{
    if (!m_reading || m_clearedWhileReading || !read)
        return;
    for (const Change &change : m_sinceRead)
        (void)apply(*read, change, true);
    m_partial = std::move(*read);
    Q_EMIT historyRead();
}

void HistoryFeed::wholeRead(Result<HistoryStore::Kept> read)
{
    m_reading = false;
    m_partial = HistoryStore::Kept();
    std::vector<Change> since = std::exchange(m_sinceRead, {});
    if (m_clearedWhileReading) {
        // What was read is older than the clearing; the list has been kept since.
        m_clearedWhileReading = false;
        Q_EMIT historyRead();
        return;
    }
    if (!read) {
        // Read here from now on, as without a second connection.
        qCWarning(corvelApp, "The history could not be read beside the main thread: %s",
            qUtf8Printable(read.error().description()));
        m_reader.reset();
        // An opening showing the newest items fills in from the list read here.
        Q_EMIT historyRead();
        return;
    }
    keep(std::move(*read));
    for (const Change &change : since) {
        if (!apply(m_kept, change, true)) {
            // A tie the list cannot settle: read again, showing this list meanwhile.
            m_stale = true;
            startReading();
            break;
        }
    }
    Q_EMIT historyRead();
}

HistoryStore::Kept HistoryFeed::kept(QList<ClipboardItem> listing)
{
    HistoryStore::Kept kept;
    for (ClipboardItem &item : listing)
        trim(item, kept.cutTexts);
    kept.items = std::move(listing);
    return kept;
}

std::optional<HistoryStore::CutText> HistoryFeed::trim(ClipboardItem &item)
{
    item.fingerprint = QString();
    return HistoryStore::slimLongText(item);
}

void HistoryFeed::trim(ClipboardItem &item, QHash<QUuid, HistoryStore::CutText> &cutTexts)
{
    if (auto cut = trim(item))
        cutTexts.insert(item.id, std::move(*cut));
}

std::shared_future<HistoryFeed::Trimmed> HistoryFeed::trimmedLater(const ClipboardItem &item)
{
    auto trimmed = [](ClipboardItem item) {
        Trimmed result {std::move(item), std::nullopt};
        result.cut = trim(result.item);
        return result;
    };
    const QString *text = item.payload.textValue();
    if (!text || text->size() <= keptTextLength) {
        std::promise<Trimmed> ready;
        ready.set_value(trimmed(item));
        return ready.get_future().share();
    }
    // Folding and counting the characters of a long text takes longer than a frame:
    // done beside the main thread, and waited for only when the list is next needed.
    return std::async(std::launch::async, trimmed, item).share();
}

void HistoryFeed::hold(Change change)
{
    if (m_reading && !m_clearedWhileReading)
        m_sinceRead.push_back(change);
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
        if (m_stale)
            break;
        if (!apply(m_kept, change, false))
            m_stale = true;
    }
    m_pending.clear();
}

bool HistoryFeed::apply(HistoryStore::Kept &list, const Change &change, bool again)
{
    if (const auto *placed = std::get_if<Placed>(&change))
        return place(list, placed->trimmed.get(), placed->refreshed, again);
    remove(list, std::get<Removed>(change));
    return true;
}

bool HistoryFeed::place(
    HistoryStore::Kept &list, const Trimmed &trimmed, bool refreshed, bool again)
{
    const ClipboardItem &item = trimmed.item;
    QList<ClipboardItem> &items = list.items;
    if (refreshed || again) {
        items.removeIf([&item](const ClipboardItem &kept) { return kept.id == item.id; });
        list.cutTexts.remove(item.id);
    }
    // The table lists by lastUsedAt, newest first, and by row age among equal times.
    // A new row is the youngest, so it goes before its equals; a refreshed row keeps
    // its age, which the list does not know: such a tie is settled by reading again.
    const qint64 at = item.lastUsedAt.toMSecsSinceEpoch();
    const auto position = std::find_if(items.cbegin(), items.cend(),
        [at](const ClipboardItem &kept) { return kept.lastUsedAt.toMSecsSinceEpoch() <= at; });
    if (refreshed && position != items.cend() && position->lastUsedAt.toMSecsSinceEpoch() == at)
        return false;
    if (trimmed.cut)
        list.cutTexts.insert(item.id, *trimmed.cut);
    items.insert(position - items.cbegin(), item);
    return true;
}

void HistoryFeed::remove(HistoryStore::Kept &list, const QList<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    const QSet<QUuid> doomed(ids.cbegin(), ids.cend());
    list.items.removeIf([&doomed](const ClipboardItem &kept) { return doomed.contains(kept.id); });
    for (const QUuid &id : ids)
        list.cutTexts.remove(id);
}
