#pragma once

#include "capture/clipboardformats.h"
#include "capture/pasteboardreading.h"
#include "model/error.h"
#include "platform/freedesktop/desktopentryindex.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QThread;

// Reads the clipboard on a worker thread with a connection of its own, so that an
// owner that is slow or never answers cannot stall the user interface. Each new
// owner's content is read once, as soon as the owner takes the clipboard; the main
// thread only ever sees finished snapshots. Each window system's reader gives it the
// watcher that speaks its protocol.
class ThreadedClipboardReader : public QObject, public PasteboardReading
{
    Q_OBJECT
public:
    ~ThreadedClipboardReader() override;

    [[nodiscard]] qint64 changeCount() const override { return m_changeCount; }
    // The content read for the current change count; an empty snapshot before the
    // first change.
    [[nodiscard]] std::optional<PasteboardSnapshot> snapshot() override { return m_snapshot; }

    // Why the clipboard is not being watched; absent while it is.
    [[nodiscard]] const std::optional<Error> &error() const { return m_error; }

Q_SIGNALS:
    // A new snapshot is ready and changeCount() has moved; the change handler has
    // been called.
    void changed();
    // From the worker thread; delivered to this object's thread.
    void snapshotRead(const PasteboardSnapshot &snapshot, QPrivateSignal);

protected:
    explicit ThreadedClipboardReader(QObject *parent);

    // Moves the watcher to a worker thread and starts it there. A Watcher has start(),
    // which begins its work on the calling thread, and the signal contentRead(const
    // ClipboardContent &, const std::optional<ApplicationHints> &activeWindow).
    template<typename Watcher> void watch(std::unique_ptr<Watcher> watcher)
    {
        Watcher *worker = watcher.release();
        // The folders and locale are taken now; the index itself is built on the
        // worker thread at the first change, since it reads files.
        auto index = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::fromEnvironment());
        // Decoding the image and resolving the source stay on the worker thread.
        connect(worker, &Watcher::contentRead, worker,
            [this, index](const ClipboardContent &content,
                const std::optional<ApplicationHints> &activeWindow) {
                PasteboardSnapshot snapshot = ClipboardFormats::snapshot(content);
                snapshot.source = index->resolve(activeWindow);
                Q_EMIT snapshotRead(snapshot, QPrivateSignal());
            });
        run(worker, [worker] { worker->start(); });
    }

    void setError(Error error) { m_error = std::move(error); }

private:
    void run(QObject *worker, std::function<void()> start);
    void accept(const PasteboardSnapshot &snapshot);

    qint64 m_changeCount = 0;
    PasteboardSnapshot m_snapshot;
    std::optional<Error> m_error;
    QThread *m_thread = nullptr;
};
