#pragma once

#include "capture/pasteboardsnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>

#include <chrono>
#include <optional>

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

// The largest content read: far beyond anything typed, copied from a page or
// screenshotted, small enough that one copy cannot exhaust the memory.
inline constexpr qint64 maximumTextBytes = 64LL * 1024 * 1024;
inline constexpr qint64 maximumImageBytes = 256LL * 1024 * 1024;
inline constexpr qint64 maximumMarkerBytes = 4096;

// One piece of a snapshot and the formats it can be read from.
struct Wanted
{
    // In order of preference: the next is asked for only when the owner refuses the
    // one before or does not deliver it in time.
    QList<QByteArray> alternatives;
    // Not asked for at all when the owner offers one of these.
    QList<QByteArray> unlessOffered = {};
    // How long the owner may take to begin its answer; absent for the reader's usual
    // time-out. Owners encode an image only when asked for it, which takes seconds
    // for a large one.
    std::optional<std::chrono::milliseconds> firstReplyTimeout = std::nullopt;
    // Larger content is not read at all (or no further, once a transfer passes it).
    qint64 maximumBytes = maximumTextBytes;
    // Not asked for once the text read before it is a document's (isDocumentText):
    // the picture an office suite adds to copied text is not recorded, and rendering
    // it may take the owner seconds.
    bool unlessDocumentText = false;

    friend bool operator==(const Wanted &, const Wanted &) = default;
};

// The image formats read, lossless first; any of them may be all an owner offers.
[[nodiscard]] const QList<QByteArray> &imageFormats();

// Whether a declared format is a document's: rich text or an office suite's own.
[[nodiscard]] bool isDocumentFormat(const QString &declaredType);
// Whether an owner copied text out of a document: text that is not blank, offered
// with a document's format. An image it offers as well is a picture of that text (a
// spreadsheet's cells), and the text is what was copied.
[[nodiscard]] bool isDocumentText(
    const std::optional<QString> &text, const QSet<QString> &declaredTypes);

// Whether a piece of a snapshot is still to be asked for, after what was read so far.
[[nodiscard]] bool isStillWanted(const Wanted &wanted, const ClipboardContent &readSoFar);

// What a snapshot needs, in the order it is read. The marker comes first, so that an
// owner that stalls later still cannot hide it; the text comes before the images, so
// that an owner that stalls on a picture still leaves its text. Nothing else is ever read: some
// owners act on a read (a file manager takes the read of its GNOME file list for the
// paste of a pending cut).
[[nodiscard]] QList<Wanted> wantedTargets();

// Everything of the snapshot but its source, from what was read. Decodes the image,
// so it runs off the main thread.
[[nodiscard]] PasteboardSnapshot snapshot(const ClipboardContent &content);

// Image bytes of a kind Corvel records, decoded by that kind's decoder alone
// (recordedImageFormat()); a null image for bytes of any other kind.
[[nodiscard]] QImage decodeRecordedImage(const QByteArray &bytes);

} // namespace ClipboardFormats
