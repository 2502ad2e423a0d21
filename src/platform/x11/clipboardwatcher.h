#pragma once

#include "capture/clipboardformats.h"
#include "capture/formatreading.h"
#include "model/error.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "platform/x11/atomcache.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace x11 {

class ManagerSelection;

// Watches the CLIPBOARD selection on a connection of its own and reads each new
// owner's content without ever waiting for the owner: every transfer is answered by
// events, and one that stalls is given up after the time-out. As the clipboard
// manager it also learns when an owner quits, and answers an owner that asks at its
// quit to keep its copy at once, from what was read. Lives on a worker thread; start()
// must run there.
class ClipboardWatcher final : public QObject
{
    Q_OBJECT
public:
    // What to read, in order; see ClipboardFormats::Wanted.
    using TargetGroups = QList<ClipboardFormats::Wanted>;

    // An empty display name means $DISPLAY.
    // transferTimeout: how long an owner may take for any one reply; maximumTransferTime:
    // how long one whole transfer may take, however steadily its chunks come.
    [[nodiscard]] static Result<std::unique_ptr<ClipboardWatcher>> open(const QString &displayName,
        TargetGroups wanted, std::chrono::milliseconds transferTimeout = std::chrono::seconds(1),
        std::chrono::milliseconds maximumTransferTime = std::chrono::seconds(60));
    ~ClipboardWatcher() override;

    // Begins handling the connection's events on the calling thread; as the clipboard
    // manager when asked to be one.
    void start(bool asClipboardManager = false);

    // The ownership whose content will be offered when its owner quits; 0 for none.
    // Any thread may call it: a quitting owner is answered from it at once.
    void keepOwnership(quint64 ownership) { m_keptOwnership.store(ownership); }

Q_SIGNALS:
    // A change was read as far as the owner allowed; ownership numbers the owners in
    // the order they took the clipboard. A change whose owner did not even list its
    // targets yields nothing.
    void contentRead(const ClipboardContent &content,
        const std::optional<ApplicationHints> &activeWindow, quint64 ownership);
    // While this is the clipboard manager: the owner (its window) quit, or asks to have
    // its content kept as it quits; once, and after any contentRead for the same
    // ownership.
    // Not for an owner that gave the clipboard up on purpose.
    void ownerGone(quint64 ownership, quint32 window);

private:
    // One client's hold of the clipboard, from its taking it to another's.
    struct Ownership
    {
        quint64 number = 0;
        xcb_window_t window = XCB_WINDOW_NONE;
        bool gone = false;
        bool announced = false;
    };
    struct Capture
    {
        quint64 ownership = 0;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        std::optional<ApplicationHints> activeWindow;
        // Once the owner has listed its targets.
        std::optional<FormatReading> reading;
    };
    struct Transfer
    {
        QByteArray name;
        xcb_atom_t target = XCB_ATOM_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        bool incremental = false;
        QByteArray data;
        qint64 maximumBytes = 0;
        QElapsedTimer age;
    };
    using Refusal = FormatReading::Refusal;

    ClipboardWatcher(xcb_connection_t *connection, xcb_window_t window, uint8_t xfixesFirstEvent,
        TargetGroups wanted, std::chrono::milliseconds transferTimeout,
        std::chrono::milliseconds maximumTransferTime);

    void processEvents();
    void handle(const xcb_generic_event_t *event);
    void selectionEvent(const xcb_xfixes_selection_notify_event_t *event);
    void ownerChanged(xcb_window_t owner, xcb_timestamp_t time);
    void ownerLeft();
    void selectionRequested(const xcb_selection_request_event_t *request);
    // Once per ownership, and only after its content was read.
    void announceOwnerGone();
    // Tells an owner that asked to save whether it was; at most one waits for its
    // content to be read.
    void answerPendingSave(bool kept);
    void selectionNotified(const xcb_selection_notify_event_t *event);
    void propertyChanged(const xcb_property_notify_event_t *event);
    void timedOut();
    void ask(const QByteArray &name, xcb_atom_t target, std::chrono::milliseconds timeout,
        qint64 maximumBytes);
    // The property's value when it is no larger than the transfer allows and of the
    // format it must have; deleted from the window either way.
    [[nodiscard]] std::optional<QByteArray> readReply(bool &tooLarge);
    void giveUp(Refusal refusal);
    void received(std::optional<QByteArray> data);
    void askNext();
    void finish();
    void abandon();
    [[nodiscard]] std::optional<ApplicationHints> activeWindow();

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    uint8_t m_xfixesFirstEvent;
    AtomCache m_atoms;
    TargetGroups m_wanted;
    std::chrono::milliseconds m_transferTimeout;
    std::chrono::milliseconds m_maximumTransferTime;
    QTimer m_timeout;
    QSocketNotifier *m_notifier = nullptr;
    std::optional<Capture> m_capture;
    std::optional<Transfer> m_transfer;
    // Each transfer gets the next property of a small pool, so that a late answer
    // to a given-up transfer cannot be taken for the current one.
    int m_nextProperty = 0;
    Ownership m_ownership;
    quint64 m_ownerships = 0;
    std::atomic<quint64> m_keptOwnership {0};
    // Present while this is asked to be the clipboard manager.
    std::unique_ptr<ManagerSelection> m_manager;
    std::optional<xcb_selection_request_event_t> m_pendingSave;
};

} // namespace x11
