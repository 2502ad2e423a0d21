#pragma once

#include "platform/freedesktop/threadedclipboardreader.h"

#include <QString>

namespace x11 {
class ClipboardWatcher;
}

// Reads the X11 CLIPBOARD through XFixes on a worker thread with a connection of its
// own (see ThreadedClipboardReader).
class X11ClipboardReader final : public ThreadedClipboardReader
{
    Q_OBJECT
public:
    enum class Role {
        reader,
        // Also holds CLIPBOARD_MANAGER and tells when an owner quits (the owner-gone
        // handler), as the one clipboard manager of the session does.
        clipboardManager,
    };

    // An empty display name means $DISPLAY.
    explicit X11ClipboardReader(
        const QString &displayName = {}, Role role = Role::reader, QObject *parent = nullptr);

    void setKeptChange(std::optional<qint64> changeCount) override;

private:
    void ownerLeft(quint64 ownership, quint32 window);

    // Lives on the worker thread until it ends.
    x11::ClipboardWatcher *m_watcher = nullptr;
};
