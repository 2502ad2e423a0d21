#include "platform/x11/x11clipboardreader.h"

#include "capture/clipboardformats.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "platform/x11/clipboardwatcher.h"
#include "platform/x11/x11log.h"

#include <QThread>

#include <memory>

Q_LOGGING_CATEGORY(corvelX11, "corvel.x11", QtInfoMsg)

X11ClipboardReader::X11ClipboardReader(const QString &displayName, QObject *parent)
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
    // The folders and locale are taken now; the index itself is built on the worker
    // thread at the first change, since it reads files.
    auto index = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::fromEnvironment());

    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("clipboard reader"));
    watcher->moveToThread(m_thread);
    connect(m_thread, &QThread::started, watcher, &x11::ClipboardWatcher::start);
    connect(m_thread, &QThread::finished, watcher, &QObject::deleteLater);
    // Decoding the image and resolving the source stay on the worker thread.
    connect(watcher, &x11::ClipboardWatcher::contentRead, watcher,
        [this, index](
            const ClipboardContent &content, const std::optional<ApplicationHints> &activeWindow) {
            PasteboardSnapshot snapshot = ClipboardFormats::snapshot(content);
            snapshot.source = index->resolve(activeWindow);
            Q_EMIT snapshotRead(snapshot, QPrivateSignal());
        });
    connect(this, &X11ClipboardReader::snapshotRead, this, &X11ClipboardReader::accept,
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

void X11ClipboardReader::accept(const PasteboardSnapshot &snapshot)
{
    m_snapshot = snapshot;
    ++m_changeCount;
    // Each snapshot is offered before the next one is accepted, so that copies made
    // in quick succession are all seen.
    announceChange();
    Q_EMIT changed();
}
