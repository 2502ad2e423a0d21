#pragma once

#include "capture/pasteboardreading.h"
#include "model/error.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QThread;

namespace wayland {
class OwnSelection;
}

// Reads the Wayland clipboard through the compositor's data-control protocol on a
// worker thread with a connection of its own, so that an owner that is slow or never
// writes cannot stall the user interface, whichever platform plugin Qt runs on. Each
// new owner's content is read once, as soon as the owner takes the clipboard; the main
// thread only ever sees finished snapshots. The primary selection is not read.
class WaylandClipboardReader final : public QObject, public PasteboardReading
{
    Q_OBJECT
public:
    // An empty display name means $WAYLAND_DISPLAY. ownSelection: what the Wayland
    // writer serves, answered from memory rather than read back; may be null.
    explicit WaylandClipboardReader(const QString &displayName = {},
        std::shared_ptr<const wayland::OwnSelection> ownSelection = nullptr,
        QObject *parent = nullptr);
    ~WaylandClipboardReader() override;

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

private:
    void accept(const PasteboardSnapshot &snapshot);

    qint64 m_changeCount = 0;
    PasteboardSnapshot m_snapshot;
    std::optional<Error> m_error;
    QThread *m_thread = nullptr;
};
