#pragma once

#include "model/error.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What a fetcher learnt about a page.
struct LinkMetadata
{
    std::optional<QString> title;
    // The page's own address after redirects, when the fetcher knows it.
    std::optional<QUrl> originalURL;
};

// Fetches the metadata of a web page.
class LinkMetadataFetching
{
public:
    using Completion = std::function<void(Result<LinkMetadata>)>;

    virtual ~LinkMetadataFetching() = default;

    // Starts fetching url. done is called exactly once, on the main thread and never
    // from within fetch() itself; a fetcher destroyed first drops it uncalled.
    virtual void fetch(const QUrl &url, Completion done) = 0;

protected:
    LinkMetadataFetching() = default;
    LinkMetadataFetching(const LinkMetadataFetching &) = delete;
    LinkMetadataFetching &operator=(const LinkMetadataFetching &) = delete;
};
