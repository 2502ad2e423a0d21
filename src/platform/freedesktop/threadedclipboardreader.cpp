#include "platform/freedesktop/threadedclipboardreader.h"

#include <QThread>

ThreadedClipboardReader::ThreadedClipboardReader(QObject *parent)
    : QObject(parent)
{
    connect(this, &ThreadedClipboardReader::snapshotRead, this, &ThreadedClipboardReader::accept,
        Qt::QueuedConnection);
}

ThreadedClipboardReader::~ThreadedClipboardReader()
{
    if (m_thread) {
        // The worker never waits on another client, so it stops at once.
        m_thread->quit();
        m_thread->wait();
    }
}

void ThreadedClipboardReader::run(QObject *worker, std::function<void()> start)
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("clipboard reader"));
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, worker, std::move(start));
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
}

void ThreadedClipboardReader::deliver(const ClipboardContent &content,
    const std::optional<ApplicationHints> &activeWindow, quint64 ownership,
    DesktopEntryIndex &index)
{
    PasteboardSnapshot snapshot = ClipboardFormats::snapshot(content);
    snapshot.source = index.resolve(activeWindow);
    Q_EMIT snapshotRead(snapshot, ownership, QPrivateSignal());
}

void ThreadedClipboardReader::accept(const PasteboardSnapshot &snapshot, quint64 ownership)
{
    m_snapshot = snapshot;
    m_ownership = ownership;
    ++m_changeCount;
    // Each snapshot is offered before the next one is accepted, so that copies made
    // in quick succession are all seen.
    announceChange();
    Q_EMIT changed();
}
