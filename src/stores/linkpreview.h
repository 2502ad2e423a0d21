#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// What a link card shows for a web link.
struct LinkPreview
{
    // The page's title; absent when the page has none.
    std::optional<QString> title;
    // Where the page was finally found; the requested link when nothing else is known.
    QUrl originalURL;

    friend bool operator==(const LinkPreview &, const LinkPreview &) = default;
};
