#include "platform/wayland/waylandclipboardreader.h"

#include "capture/clipboardformats.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "platform/wayland/ownselection.h"
#include "platform/wayland/selectionwatcher.h"
#include "platform/wayland/waylandlog.h"

#include <QThread>

WaylandClipboardReader::WaylandClipboardReader(const QString &displayName,
    std::shared_ptr<const wayland::OwnSelection> ownSelection, QObject *parent)
    : QObject(parent)
{
    auto opened = wayland::SelectionWatcher::open(
        displayName, ClipboardFormats::wantedTargets(), std::move(ownSelection));
    if (!opened) {
        m_error = opened.error();
        qCWarning(corvelWayland, "Cannot watch the clipboard: %s",
            qUtf8Printable(m_error->description()));
        return;
    }
    wayland::SelectionWatcher *watcher = opened->release();
    // The folders and locale are taken now; the index itself is built on the worker
    // thread at the first change, since it reads files.
    auto index = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::fromEnvironment());

    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("clipboard reader"));
    watcher->moveToThread(m_thread);
    connect(m_thread, &QThread::started, watcher, &wayland::SelectionWatcher::start);
    connect(m_thread, &QThread::finished, watcher, &QObject::deleteLater);
    // Decoding the image and resolving the source stay on the worker thread.
    connect(watcher, &wayland::SelectionWatcher::contentRead, watcher,
        [this, index](
            const ClipboardContent &content, const std::optional<ApplicationHints> &activeWindow) {
            PasteboardSnapshot snapshot = ClipboardFormats::snapshot(content);
            snapshot.source = index->resolve(activeWindow);
            Q_EMIT snapshotRead(snapshot, QPrivateSignal());
        });
    connect(this, &WaylandClipboardReader::snapshotRead, this, &WaylandClipboardReader::accept,
        Qt::QueuedConnection);
    m_thread->start();
}

WaylandClipboardReader::~WaylandClipboardReader()
{
    if (m_thread) {
        // The worker never waits on another client, so it stops at once.
        m_thread->quit();
        m_thread->wait();
    }
}

void WaylandClipboardReader::accept(const PasteboardSnapshot &snapshot)
{
    m_snapshot = snapshot;
    ++m_changeCount;
    // Each snapshot is offered before the next one is accepted, so that copies made
    // in quick succession are all seen.
    announceChange();
    Q_EMIT changed();
}
