#pragma once

#include "capture/clipboardformats.h"
#include "capture/formatreading.h"
#include "model/error.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "platform/wayland/datacontrol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;
struct wl_seat;

namespace wayland {

class Display;
class ForeignToplevels;
class OwnSelection;
class PlasmaWindows;

// Watches the clipboard through the compositor's data-control protocol on a
// connection of its own and reads each new owner's content without ever waiting for
// the owner: every pipe is read as its data comes, and one that stalls is given up
// after the time-out. A lost connection is made again. Lives on a worker thread;
// start() must run there.
class SelectionWatcher final : public QObject, private DataControlDeviceEvents
{
    Q_OBJECT
public:
    // What to read, in order; see ClipboardFormats::Wanted.
    using TargetGroups = QList<ClipboardFormats::Wanted>;

    // An empty display name means $WAYLAND_DISPLAY. own: what Corvel's own source
    // serves, answered from memory; may be null.
    // transferTimeout: how long an owner may go without writing; maximumTransferTime:
    // how long one whole transfer may take, however steadily its data comes.
    [[nodiscard]] static Result<std::unique_ptr<SelectionWatcher>> open(const QString &displayName,
        TargetGroups wanted, std::shared_ptr<const OwnSelection> own,
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(1),
        std::chrono::milliseconds maximumTransferTime = std::chrono::seconds(60));
    ~SelectionWatcher() override;

    // Begins handling the connection's events on the calling thread.
    void start();

Q_SIGNALS:
    // A change was read as far as the owner allowed.
    void contentRead(
        const ClipboardContent &content, const std::optional<ApplicationHints> &activeWindow);

private:
    // Everything bound on one connection; made anew when the connection is lost.
    struct Session
    {
        std::unique_ptr<Display> display;
        std::unique_ptr<DataControl> dataControl;
        wl_seat *seat = nullptr;
        wl_proxy *device = nullptr;
        // Which window is active: wlroots' toplevel list, else KDE's window list.
        std::unique_ptr<ForeignToplevels> toplevels;
        std::unique_ptr<PlasmaWindows> plasmaWindows;
        // Once the clipboard as it was when the device was made has been announced.
        bool watching = false;
        // Offers introduced and not yet named the selection, with their types.
        QHash<wl_proxy *, QList<QByteArray>> offers;
        // On a connection made again: the clipboard as the device found it, with its
        // types, to be read once the device is watched.
        bool keepAnnounced = false;
        std::optional<std::pair<wl_proxy *, QList<QByteArray>>> missed;

        ~Session();
    };
    struct Capture
    {
        wl_proxy *offer = nullptr;
        // The owner gave the clipboard up: what is in flight may still arrive, nothing
        // more can be asked for.
        bool offerGone = false;
        std::optional<ApplicationHints> activeWindow;
        FormatReading reading;
    };
    struct Transfer
    {
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
        QByteArray data;
        qint64 maximumBytes = 0;
        QElapsedTimer age;
    };
    using Refusal = FormatReading::Refusal;

    SelectionWatcher(std::unique_ptr<Session> session, TargetGroups wanted,
        std::shared_ptr<const OwnSelection> own, std::chrono::milliseconds transferTimeout,
        std::chrono::milliseconds maximumTransferTime);
    [[nodiscard]] static Result<std::unique_ptr<Session>> connectTo(const QString &displayName);
    // Makes the data-control device and takes the announcement of the clipboard as it
    // is, kept to be read when keepAnnounced; false when the connection failed.
    [[nodiscard]] bool watchDevice(bool keepAnnounced);
    // Handles the connection's events from now on, reading missed first.
    void attach(std::optional<std::pair<wl_proxy *, QList<QByteArray>>> missed = std::nullopt);
    void processEvents();
    void flush();
    void connectionLost();
    void reconnect();

    void dataOffer(wl_proxy *offer) override;
    void offered(wl_proxy *offer, const char *mimeType) override;
    void selection(wl_proxy *offer) override;
    void primarySelection(wl_proxy *offer) override;
    void finished() override;

    // Reads a new owner's offer.
    void take(wl_proxy *offer, const QList<QByteArray> &types);
    void ask(const QByteArray &name, std::chrono::milliseconds timeout, qint64 maximumBytes);
    void readable();
    void timedOut();
    void giveUp(Refusal refusal);
    void received(QByteArray data);
    void askNext();
    void finish();
    void abandon();
    void endTransfer();
    [[nodiscard]] std::optional<ApplicationHints> activeWindow() const;

    QString m_displayName;
    std::unique_ptr<Session> m_session;
    TargetGroups m_wanted;
    // The types taken from an offer however many it lists: those read and those that
    // mark a secret.
    QSet<QByteArray> m_matteringTypes;
    std::shared_ptr<const OwnSelection> m_own;
    std::chrono::milliseconds m_transferTimeout;
    std::chrono::milliseconds m_maximumTransferTime;
    QTimer m_timeout;
    // Runs from an offer's introduction until it is named the selection.
    QTimer m_offerIncomplete;
    QTimer m_reconnect;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    std::optional<Capture> m_capture;
    std::optional<Transfer> m_transfer;
};

} // namespace wayland
