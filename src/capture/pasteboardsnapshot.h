#pragma once

#include "model/clipboardsource.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

struct PixelSize
{
    qint64 width = 0;
    qint64 height = 0;

    friend bool operator==(const PixelSize &, const PixelSize &) = default;
};

// Everything one read of the clipboard found; nothing after the reader touches
// the clipboard itself.
struct PasteboardSnapshot
{
    QList<QUrl> fileURLs;
    // PNG bytes exactly as offered, else TIFF bytes.
    std::optional<QByteArray> imageData;
    // Absent when there are no image bytes or they cannot be decoded.
    std::optional<PixelSize> imageSize;
    std::optional<QString> urlString;
    std::optional<QString> text;
    // Every format the owner offered, plus the marker types derived from them.
    QSet<QString> declaredTypes;
    ClipboardSource source = ClipboardSource::unknown();

    friend bool operator==(const PasteboardSnapshot &, const PasteboardSnapshot &) = default;
};
