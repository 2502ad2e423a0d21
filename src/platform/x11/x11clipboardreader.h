#pragma once

#include "capture/pasteboardreading.h"
#include "model/error.h"

#include <QObject>
#include <QString>

#include <optional>

class QThread;

// Reads the X11 CLIPBOARD on a worker thread with a connection of its own, so that
// an owner that is slow or never answers cannot stall the user interface. Each new
// owner's content is read once, as soon as the owner takes the clipboard; the main
// thread only ever sees finished snapshots.
class X11ClipboardReader final : public QObject, public PasteboardReading
{
    Q_OBJECT
public:
    // An empty display name means $DISPLAY.
    explicit X11ClipboardReader(const QString &displayName = {}, QObject *parent = nullptr);
    ~X11ClipboardReader() override;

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
