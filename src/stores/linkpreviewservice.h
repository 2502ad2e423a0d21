#pragma once

#include "model/weblink.h"
#include "stores/linkmetadatafetcher.h"
#include "stores/linkpreview.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Titles of copied links for the link cards, kept in memory and keyed by the link
// that was asked for, so that a link is fetched once however often its card is
// shown. A success is kept for the rest of the run; a failure for an hour, so that a
// page that does not answer, or answers badly, is not asked again at every opening.
// Both count against one bound, and those stored longest ago go first.
class LinkPreviewService final : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<LinkPreview>)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr qsizetype defaultMaximumEntries = 512;
    static constexpr std::chrono::hours failureLifetime {1};

    explicit LinkPreviewService(std::unique_ptr<LinkMetadataFetching> fetcher,
        Clock clock = &std::chrono::steady_clock::now,
        qsizetype maximumEntries = defaultMaximumEntries, QObject *parent = nullptr);
    ~LinkPreviewService() override;

    // Delivers the preview of link, or none when previews are disabled or the fetch
    // failed (now or within the last hour). Disabled previews neither read the cache
    // nor fetch. done always runs later from the event loop on the main thread, also
    // for an answer from the cache, and never once context is gone (a null context
    // asks for nothing).
    void preview(const WebLink &link, bool enabled, QObject *context, Completion done);

    // The cached preview of link without waiting, for drawing a card at once.
    [[nodiscard]] std::optional<LinkPreview> cachedPreview(const WebLink &link, bool enabled) const;

    // Forgets every preview and failure. Fetches under way still store their results
    // when done.
    void clearCache();

private:
    struct Entry
    {
        // None for a failure.
        std::optional<LinkPreview> preview;
        std::chrono::steady_clock::time_point storedAt;
    };

    [[nodiscard]] bool isKnown(const QString &key) const;
    void store(const QString &key, std::optional<LinkPreview> preview);

    Clock m_clock;
    qsizetype m_maximumEntries;
    QHash<QString, Entry> m_cache;
    // The cache's keys, oldest first.
    std::deque<QString> m_order;
    // Declared last so that it goes first and drops its pending completions, which
    // refer to this object.
    std::unique_ptr<LinkMetadataFetching> m_fetcher;
};
