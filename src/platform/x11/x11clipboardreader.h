#pragma once

#include "platform/freedesktop/threadedclipboardreader.h"

#include <QString>

// Reads the X11 CLIPBOARD through XFixes on a worker thread with a connection of its
// own (see ThreadedClipboardReader).
class X11ClipboardReader final : public ThreadedClipboardReader
{
    Q_OBJECT
public:
    // An empty display name means $DISPLAY.
    explicit X11ClipboardReader(const QString &displayName = {}, QObject *parent = nullptr);
};
