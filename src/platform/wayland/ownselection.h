#pragma once

#include "capture/clipboardformats.h"

#include <QByteArray>
#include <QList>

#include <mutex>
#include <optional>

namespace wayland {

// The content Corvel's own source serves while it holds the clipboard, shared by the
// writer (on the main thread) and the reader (on its worker). The reader must never
// read an offer of our own source: it answers from here instead. Each source carries
// a MIME type naming it, so that the reader tells it apart from any other owner
// whatever the order in which its two connections hear of the change.
class OwnSelection final
{
public:
    // The marker type of a new source; its content is published under it.
    [[nodiscard]] static QByteArray newMarker();
    [[nodiscard]] static bool isMarker(const QByteArray &mimeType);

    // Before the source takes the clipboard. Replaces what was published before.
    void publish(const QByteArray &marker, QHash<QByteArray, QByteArray> formats);
    // Once the source is gone; a marker published since is left alone.
    void withdraw(const QByteArray &marker);

    // What our live source serves, when the offer is of it: every type it lists but
    // the marker, and all the formats read as the owner would have written them.
    [[nodiscard]] std::optional<ClipboardContent> content(const QList<QByteArray> &offered) const;

private:
    mutable std::mutex m_mutex;
    QByteArray m_marker;
    QHash<QByteArray, QByteArray> m_formats;
};

} // namespace wayland
