#pragma once

#include "capture/pasteboardsnapshot.h"
#include "platform/x11/clipboardwatcher.h"

#include <QByteArray>
#include <QList>

// How the formats that X11 clipboard owners offer map onto a snapshot.
namespace x11::ClipboardFormats {

// The formats a snapshot needs, in groups of alternatives in order of preference.
// The marker comes first, so that an owner that stalls later still cannot hide it.
[[nodiscard]] QList<QList<QByteArray>> wantedTargets();

// Everything of the snapshot but its source, from what was read. Decodes the image,
// so it runs off the main thread.
[[nodiscard]] PasteboardSnapshot snapshot(const ClipboardContent &content);

} // namespace x11::ClipboardFormats
