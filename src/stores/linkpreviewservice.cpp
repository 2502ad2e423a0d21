/*
 * Answers each preview request with a context either from the cache or through the fetcher, always
 * by way of the event loop. A successful fetch is stored under the requested link's string, and
 * the answer is then read back from the cache. A failed fetch delivers no preview and stores
 * nothing, so the next request fetches again.
 */
#include "stores/linkpreviewservice.h"

#include <QPointer>

LinkPreviewService::LinkPreviewService(
    std::unique_ptr<LinkMetadataFetching> fetcher, QObject *parent)
    : QObject(parent)
    , m_fetcher(std::move(fetcher))
{ }

LinkPreviewService::~LinkPreviewService() = default;

void LinkPreviewService::preview(
    const WebLink &link, bool enabled, QObject *context, Completion done)
{
    if (!context)
        return;
    if (!enabled || m_cache.contains(link.string())) {
        // Answered from here, yet still later: callers get one kind of delivery.
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done), answer = cachedPreview(link, enabled)] { done(answer); },
            Qt::QueuedConnection);
        return;
    }
    // The lambda below captures its own copy of the string, so the key outlives link.
    const QString &key = link.string();
    const QUrl url = link.url();
    m_fetcher->fetch(url,
        [this, key, url, context = QPointer<QObject>(context), done = std::move(done)](
            Result<LinkMetadata> outcome) {
            std::optional<LinkPreview> answer;
            if (outcome) {
                // Stored before context is checked, so a result whose asker has gone still serves
                // later requests.
                store(key, url, *outcome);
                answer = m_cache.value(key);
            }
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
    return found.value();
}

void LinkPreviewService::clearCache()
{
    m_cache.clear();
}

void LinkPreviewService::store(const QString &key, const QUrl &url, const LinkMetadata &metadata)
{
    // A later fetch of the same link replaces what an earlier one stored.
    const bool hasAddress = metadata.originalURL && metadata.originalURL->isValid();
    // A page without a title is stored too, and counts as cached from then on.
    m_cache.insert(key, LinkPreview {metadata.title, hasAddress ? *metadata.originalURL : url});
}
