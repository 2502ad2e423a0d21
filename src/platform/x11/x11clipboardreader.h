#pragma once

#include "capture/pasteboardreading.h"
#include "model/error.h"

#include <QObject>
#include <QString>

#include <optional>

class QThread;

namespace x11 {
class ClipboardWatcher;
}

// Reads the X11 CLIPBOARD on a worker thread with a connection of its own, so that
// an owner that is slow or never answers cannot stall the user interface. Each new
// owner's content is read once, as soon as the owner takes the clipboard; the main
// thread only ever sees finished snapshots.
class X11ClipboardReader final : public QObject, public PasteboardReading
{
    Q_OBJECT
public:
    enum class Role {
        reader,
        // Also holds CLIPBOARD_MANAGER and tells when an owner quits (the owner-gone
        // handler), as the one clipboard manager of the session does.
        clipboardManager,
    };

    // An empty display name means $DISPLAY.
    explicit X11ClipboardReader(
        const QString &displayName = {}, Role role = Role::reader, QObject *parent = nullptr);
    ~X11ClipboardReader() override;

    [[nodiscard]] qint64 changeCount() const override { return m_changeCount; }
    // The content read for the current change count; an empty snapshot before the
    // first change.
    [[nodiscard]] std::optional<PasteboardSnapshot> snapshot() override { return m_snapshot; }
    void setKeptChange(std::optional<qint64> changeCount) override;

    // Why the clipboard is not being watched; absent while it is.
    [[nodiscard]] const std::optional<Error> &error() const { return m_error; }

Q_SIGNALS:
    // A new snapshot is ready and changeCount() has moved; the change handler has
    // been called.
    void changed();
    // From the worker thread; delivered to this object's thread.
    void snapshotRead(const PasteboardSnapshot &snapshot, quint64 ownership, QPrivateSignal);

private:
    void accept(const PasteboardSnapshot &snapshot, quint64 ownership);
    void ownerLeft(quint64 ownership, quint32 window);

    qint64 m_changeCount = 0;
    PasteboardSnapshot m_snapshot;
    // Which owner's hold of the clipboard the snapshot was read from.
    quint64 m_ownership = 0;
    // Lives on the worker thread until it ends.
    x11::ClipboardWatcher *m_watcher = nullptr;
    std::optional<Error> m_error;
    QThread *m_thread = nullptr;
};
