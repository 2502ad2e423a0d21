#include "capture/systempasteboardclient.h"

#include "capture/desktopentryindex.h"
#include "platform/x11/clipboardformats.h"
#include "platform/x11/clipboardwatcher.h"

#include <QThread>

#include <memory>

SystemPasteboardClient::SystemPasteboardClient(const QString &displayName, QObject *parent)
    : QObject(parent)
{
    auto opened = x11::ClipboardWatcher::open(displayName, x11::ClipboardFormats::wantedTargets());
    if (!opened) {
        m_error = opened.error();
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
        [this, index](const x11::ClipboardContent &content) {
            PasteboardSnapshot snapshot = x11::ClipboardFormats::snapshot(content);
            snapshot.source = index->resolve(content.activeWindow);
            Q_EMIT snapshotRead(snapshot, QPrivateSignal());
        });
    connect(this, &SystemPasteboardClient::snapshotRead, this, &SystemPasteboardClient::accept,
        Qt::QueuedConnection);
    m_thread->start();
}

SystemPasteboardClient::~SystemPasteboardClient()
{
    if (m_thread) {
        // The worker never waits on another client, so it stops at once.
        m_thread->quit();
        m_thread->wait();
    }
}

void SystemPasteboardClient::accept(const PasteboardSnapshot &snapshot)
{
    m_snapshot = snapshot;
    ++m_changeCount;
    Q_EMIT changed();
}
