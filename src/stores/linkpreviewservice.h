#pragma once

#include "model/weblink.h"
#include "stores/linkmetadatafetcher.h"
#include "stores/linkpreview.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Titles of copied links for the link cards. Every successful preview is kept in
// memory for the rest of the run, keyed by the link that was asked for, so that a
// link is fetched once however often its card is shown. Failures are not kept.
class LinkPreviewService final : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<LinkPreview>)>;

    explicit LinkPreviewService(
        std::unique_ptr<LinkMetadataFetching> fetcher, QObject *parent = nullptr);
    ~LinkPreviewService() override;

    // Delivers the preview of link, or none when previews are disabled or the fetch
    // failed. Disabled previews neither read the cache nor fetch. done always runs
    // later from the event loop on the main thread, also for an answer from the
    // cache, and never once context is gone (a null context asks for nothing).
    void preview(const WebLink &link, bool enabled, QObject *context, Completion done);

    // The cached preview of link without waiting, for drawing a card at once.
    [[nodiscard]] std::optional<LinkPreview> cachedPreview(const WebLink &link, bool enabled) const;

    // Forgets every preview. Fetches under way still store their results when done.
    void clearCache();

private:
    void store(const QString &key, const QUrl &url, const LinkMetadata &metadata);

    QHash<QString, LinkPreview> m_cache;
    // Declared last so that it goes first and drops its pending completions, which
    // refer to this object.
    std::unique_ptr<LinkMetadataFetching> m_fetcher;
};
