#pragma once

#include "platform/freedesktop/threadedclipboardreader.h"

#include <QString>

#include <memory>

namespace wayland {
class OwnSelection;
}

// Reads the Wayland clipboard through the compositor's data-control protocol on a
// worker thread with a connection of its own, whichever platform plugin Qt runs on
// (see ThreadedClipboardReader). The primary selection is not read.
class WaylandClipboardReader final : public ThreadedClipboardReader
{
    Q_OBJECT
public:
    // An empty display name means $WAYLAND_DISPLAY. ownSelection: what the Wayland
    // writer serves, answered from memory rather than read back; may be null.
    explicit WaylandClipboardReader(const QString &displayName = {},
        std::shared_ptr<const wayland::OwnSelection> ownSelection = nullptr,
        QObject *parent = nullptr);
};
