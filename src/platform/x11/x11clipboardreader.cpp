#include "platform/x11/x11clipboardreader.h"

#include "capture/clipboardformats.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "platform/x11/clipboardwatcher.h"
#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/x11log.h"

#include <QThread>

#include <memory>

Q_LOGGING_CATEGORY(corvelX11, "corvel.x11", QtInfoMsg)

X11ClipboardReader::X11ClipboardReader(const QString &displayName, Role role, QObject *parent)
    : QObject(parent)
{
    auto opened = x11::ClipboardWatcher::open(displayName, ClipboardFormats::wantedTargets());
    if (!opened) {
        m_error = opened.error();
        qCWarning(
            corvelX11, "Cannot watch the clipboard: %s", qUtf8Printable(m_error->description()));
        return;
    }
    x11::ClipboardWatcher *watcher = opened->release();
    m_watcher = watcher;
    // The folders and locale are taken now; the index itself is built on the worker
    // thread at the first change, since it reads files.
    auto index = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::fromEnvironment());

    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("clipboard reader"));
    watcher->moveToThread(m_thread);
    connect(m_thread, &QThread::started, watcher,
        [watcher, role] { watcher->start(role == Role::clipboardManager); });
    connect(m_thread, &QThread::finished, watcher, &QObject::deleteLater);
    // Decoding the image and resolving the source stay on the worker thread.
    connect(watcher, &x11::ClipboardWatcher::contentRead, watcher,
        [this, index](const ClipboardContent &content,
            const std::optional<ApplicationHints> &activeWindow, quint64 ownership) {
            PasteboardSnapshot snapshot = ClipboardFormats::snapshot(content);
            snapshot.source = index->resolve(activeWindow);
            Q_EMIT snapshotRead(snapshot, ownership, QPrivateSignal());
        });
    connect(this, &X11ClipboardReader::snapshotRead, this, &X11ClipboardReader::accept,
        Qt::QueuedConnection);
    // Queued behind the snapshot of the same owner, so that its content is settled first.
    connect(watcher, &x11::ClipboardWatcher::ownerGone, this, &X11ClipboardReader::ownerLeft,
        Qt::QueuedConnection);
    m_thread->start();
}

X11ClipboardReader::~X11ClipboardReader()
{
    if (m_thread) {
        // The worker never waits on another client, so it stops at once.
        m_thread->quit();
        m_thread->wait();
    }
}

void X11ClipboardReader::accept(const PasteboardSnapshot &snapshot, quint64 ownership)
{
    m_snapshot = snapshot;
    m_ownership = ownership;
    ++m_changeCount;
    // Each snapshot is offered before the next one is accepted, so that copies made
    // in quick succession are all seen.
    announceChange();
    Q_EMIT changed();
}

void X11ClipboardReader::setKeptChange(std::optional<qint64> changeCount)
{
    if (m_watcher)
        m_watcher->keepOwnership(changeCount == m_changeCount ? m_ownership : 0);
}

void X11ClipboardReader::ownerLeft(quint64 ownership, quint32 window)
{
    // Only the owner of the content read last: an older copy, or one whose content
    // never arrived, is let go.
    if (ownership != m_ownership)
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
    announceOwnerGone(m_changeCount);
}
