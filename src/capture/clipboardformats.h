#pragma once

#include "capture/pasteboardsnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

// What one owner of the clipboard offered, and what of it could be read. The names
// are the owner's own: MIME types, and the X11 text targets that every Linux
// clipboard still offers.
struct ClipboardContent
{
    // Every format the owner listed, in its order.
    QList<QByteArray> offeredTargets;
    // The formats read completely, by name.
    QHash<QByteArray, QByteArray> formats;
    // Formats asked for that the owner refused or did not deliver in time.
    QSet<QByteArray> unreadTargets;

    friend bool operator==(const ClipboardContent &, const ClipboardContent &) = default;
};

// How the formats that Linux clipboard owners offer map onto a snapshot, whichever
// window system carried them.
namespace ClipboardFormats {

// The formats a snapshot needs, in groups of alternatives in order of preference.
// The marker comes first, so that an owner that stalls later still cannot hide it.
[[nodiscard]] QList<QList<QByteArray>> wantedTargets();

// Everything of the snapshot but its source, from what was read. Decodes the image,
// so it runs off the main thread.
[[nodiscard]] PasteboardSnapshot snapshot(const ClipboardContent &content);

} // namespace ClipboardFormats
