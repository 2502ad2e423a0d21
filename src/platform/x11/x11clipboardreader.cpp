#include "platform/x11/x11clipboardreader.h"

#include "platform/x11/clipboardwatcher.h"
#include "platform/x11/x11log.h"

Q_LOGGING_CATEGORY(corvelX11, "corvel.x11", QtInfoMsg)

X11ClipboardReader::X11ClipboardReader(const QString &displayName, QObject *parent)
    : ThreadedClipboardReader(parent)
{
    auto opened = x11::ClipboardWatcher::open(displayName, ClipboardFormats::wantedTargets());
    if (!opened) {
        setError(opened.error());
        qCWarning(corvelX11, "Cannot watch the clipboard: %s",
            qUtf8Printable(opened.error().description()));
        return;
    }
    watch(std::move(*opened));
}
