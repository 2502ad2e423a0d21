#include "platform/wayland/waylandclipboardreader.h"

#include "platform/wayland/ownselection.h"
#include "platform/wayland/selectionwatcher.h"
#include "platform/wayland/waylandlog.h"

WaylandClipboardReader::WaylandClipboardReader(const QString &displayName,
    std::shared_ptr<const wayland::OwnSelection> ownSelection, QObject *parent)
    : ThreadedClipboardReader(parent)
{
    auto opened = wayland::SelectionWatcher::open(
        displayName, ClipboardFormats::wantedTargets(), std::move(ownSelection));
    if (!opened) {
        setError(opened.error());
        qCWarning(corvelWayland, "Cannot watch the clipboard: %s",
            qUtf8Printable(opened.error().description()));
        return;
    }
    watch(std::move(*opened));
}
