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
    // Every snapshot the worker hands over is announced as it arrives.
    [[nodiscard]] bool announcesChanges() const override { return true; }

    // Why the clipboard is not being watched; absent while it is.
    [[nodiscard]] const std::optional<Error> &error() const { return m_error; }

Q_SIGNALS:
    // A new snapshot is ready and changeCount() has moved; the change handler has
    // been called.
    void changed();
    // From the worker thread; delivered to this object's thread. ownership numbers the
    // owner's hold of the clipboard the content came from, where the watcher does.
    void snapshotRead(const PasteboardSnapshot &snapshot, quint64 ownership, QPrivateSignal);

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
        connect(worker, &Watcher::contentRead, worker,
            [this, index](const ClipboardContent &content,
                const std::optional<ApplicationHints> &activeWindow) {
                deliver(content, activeWindow, 0, *index);
            });
        run(worker, [worker] { worker->start(); });
    }

    // Moves the worker to its thread and calls start there.
    void run(QObject *worker, std::function<void()> start);
    // Called on the worker thread with each finished content: decoding the image and
    // resolving the source stay there.
    void deliver(const ClipboardContent &content,
        const std::optional<ApplicationHints> &activeWindow, quint64 ownership,
        DesktopEntryIndex &index);
    // The owner's hold the current snapshot was read from; 0 where not numbered.
    [[nodiscard]] quint64 ownership() const { return m_ownership; }

    void setError(Error error) { m_error = std::move(error); }

private:
    void accept(const PasteboardSnapshot &snapshot, quint64 ownership);

    qint64 m_changeCount = 0;
    quint64 m_ownership = 0;
    PasteboardSnapshot m_snapshot;
    std::optional<Error> m_error;
    QThread *m_thread = nullptr;
};
