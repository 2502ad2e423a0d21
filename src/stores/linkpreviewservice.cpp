/*
 * Answers requests for link previews from a cache of successes and failures, and hands the rest to
 * the fetcher. A fetch's outcome goes through store() before the caller hears of it, so the next
 * request for that link finds it. The hash holds the entries and the deque their age; both carry
 * the same keys and must be changed together.
 */
#include "stores/linkpreviewservice.h"

#include <QPointer>

#include <algorithm>

LinkPreviewService::LinkPreviewService(std::unique_ptr<LinkMetadataFetching> fetcher, Clock clock,
    qsizetype maximumEntries, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_maximumEntries(maximumEntries)
    , m_fetcher(std::move(fetcher))
{ }

LinkPreviewService::~LinkPreviewService() = default;

void LinkPreviewService::preview(
    const WebLink &link, bool enabled, QObject *context, Completion done)
{
    if (!context)
        return;
    // The answer is taken now, so a clearCache() before its delivery does not alter it.
    if (!enabled || isKnown(link.string())) {
        // Answered from here, yet still later: callers get one kind of delivery.
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done), answer = cachedPreview(link, enabled)] { done(answer); },
            Qt::QueuedConnection);
        return;
    }
    const QString &key = link.string();
    const QUrl url = link.url();
    m_fetcher->fetch(url,
        [this, key, url, context = QPointer<QObject>(context), done = std::move(done)](
            Result<LinkMetadata> outcome) {
            std::optional<LinkPreview> answer;
            if (outcome) {
                const bool hasAddress = outcome->originalURL && outcome->originalURL->isValid();
                answer = LinkPreview {outcome->title, hasAddress ? *outcome->originalURL : url};
            }
            // Stored even when the context is gone: the next card for this link can use the
            // result.
            store(key, answer);
            if (context)
                done(answer);
        });
}

std::optional<LinkPreview> LinkPreviewService::cachedPreview(
    const WebLink &link, bool enabled) const
{
    if (!enabled)
        return std::nullopt;
    const auto found = m_cache.constFind(link.string());
    if (found == m_cache.constEnd())
        return std::nullopt;
    return found->preview;
}

void LinkPreviewService::clearCache()
{
    m_cache.clear();
    m_order.clear();
}

bool LinkPreviewService::isKnown(const QString &key) const
{
    const auto found = m_cache.constFind(key);
    if (found == m_cache.constEnd())
        return false;
    // A failure stored at 10:00 still counts at 10:59 but not at 11:00; its entry stays until
    // replaced or evicted.
    return found->preview || m_clock() - found->storedAt < failureLifetime;
}

void LinkPreviewService::store(const QString &key, std::optional<LinkPreview> preview)
{
    const auto found = m_cache.find(key);
    if (found != m_cache.end()) {
        // A later fetch replaces what an earlier one stored, and the entry is then the
        // newest; a failure does not replace a success made meanwhile.
        if (preview || !found->preview) {
            *found = Entry {std::move(preview), m_clock()};
            // The key moves to the back without a second copy, which would let eviction drop the
            // renewed entry early.
            m_order.erase(std::find(m_order.begin(), m_order.end(), key));
            m_order.push_back(key);
        }
        return;
    }
    m_cache.insert(key, Entry {std::move(preview), m_clock()});
    m_order.push_back(key);
    // With a bound of 512, the 513th key pushes out the front one.
    while (m_order.size() > size_t(m_maximumEntries)) {
        m_cache.remove(m_order.front());
        m_order.pop_front();
    }
}
