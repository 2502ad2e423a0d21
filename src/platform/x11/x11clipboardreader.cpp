#include "platform/x11/x11clipboardreader.h"

#include "platform/x11/clipboardwatcher.h"
#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/x11log.h"

Q_LOGGING_CATEGORY(corvelX11, "corvel.x11", QtInfoMsg)

X11ClipboardReader::X11ClipboardReader(const QString &displayName, Role role, QObject *parent)
    : ThreadedClipboardReader(parent)
{
    auto opened = x11::ClipboardWatcher::open(displayName, ClipboardFormats::wantedTargets());
    if (!opened) {
        setError(opened.error());
        qCWarning(corvelX11, "Cannot watch the clipboard: %s",
            qUtf8Printable(opened.error().description()));
        return;
    }
    x11::ClipboardWatcher *watcher = opened->release();
    m_watcher = watcher;
    // The folders and locale are taken now; the index itself is built on the worker
    // thread at the first change, since it reads files.
    auto index = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::fromEnvironment());
    connect(watcher, &x11::ClipboardWatcher::contentRead, watcher,
        [this, index](const ClipboardContent &content,
            const std::optional<ApplicationHints> &activeWindow,
            quint64 ownership) { deliver(content, activeWindow, ownership, *index); });
    // Queued behind the snapshot of the same owner, so that its content is settled first.
    connect(watcher, &x11::ClipboardWatcher::ownerGone, this, &X11ClipboardReader::ownerLeft,
        Qt::QueuedConnection);
    run(watcher, [watcher, role] { watcher->start(role == Role::clipboardManager); });
}

void X11ClipboardReader::setKeptChange(std::optional<qint64> kept)
{
    if (m_watcher)
        m_watcher->keepOwnership(kept == changeCount() ? ownership() : 0);
}

void X11ClipboardReader::ownerLeft(quint64 ownership, quint32 window)
{
    // Only the owner of the content read last: an older copy, or one whose content
    // never arrived, is let go.
    if (ownership != this->ownership())
        return;
    // A copy made since by someone else stands.
    if (xcb_connection_t *connection = x11::qtConnection()) {
        const x11::Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection,
                xcb_get_selection_owner(connection, x11::internAtom(connection, "CLIPBOARD")),
                nullptr));
        if (owner && owner->owner != XCB_WINDOW_NONE && owner->owner != window)
            return;
    }
    announceOwnerGone(changeCount());
}
