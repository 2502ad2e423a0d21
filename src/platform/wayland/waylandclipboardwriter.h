#pragma once

#include "model/error.h"
#include "paste/pasteboardwriting.h"
#include "platform/freedesktop/clipboardoffer.h"
#include "platform/wayland/datacontrol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QSocketNotifier;
struct wl_seat;

namespace wayland {
class Display;
class OwnSelection;
} // namespace wayland

// Puts history items back on the Wayland clipboard through the compositor's
// data-control protocol, on a connection of its own on the main thread: a source that
// serves the forms of ClipboardOfferBuilder from memory, text also under the names
// X11 and GTK clients ask for, for as long as it holds the clipboard. Data control
// needs no input event, unlike Qt's own clipboard on Wayland. Each pipe is written
// without blocking; a reader that stops reading is given up.
class WaylandClipboardWriter final : public QObject,
                                     public PasteboardWriting,
                                     private wayland::DataControlSourceEvents,
                                     private wayland::DataControlDeviceEvents
{
    Q_OBJECT
public:
    // An empty display name means $WAYLAND_DISPLAY. ownSelection: where the reader
    // finds what our source serves; may be null. Without a directory, images are
    // found where the history stores them.
    explicit WaylandClipboardWriter(const QString &displayName = {},
        std::shared_ptr<wayland::OwnSelection> ownSelection = nullptr,
        std::optional<QString> applicationSupportDirectory = std::nullopt,
        QObject *parent = nullptr);
    ~WaylandClipboardWriter() override;

    [[nodiscard]] const QString &applicationSupportDirectory() const
    {
        return m_offers.applicationSupportDirectory();
    }

    [[nodiscard]] bool write(const ClipboardPayload &payload, bool plainText) override;
    // Through data control's primary selection, where the compositor has it.
    [[nodiscard]] bool writePrimary(const ClipboardPayload &payload, bool plainText) override;
    // An image goes back as PNG: its fingerprint is that of the PNG written.
    [[nodiscard]] std::optional<QString> writtenFingerprint(
        const ClipboardPayload &payload, bool plainText) const override;

    // Why the last connection attempt failed; absent while connected.
    [[nodiscard]] const std::optional<Error> &error() const { return m_error; }

    // How long a reader may leave its pipe unread before it is given up.
    static constexpr std::chrono::milliseconds stallTimeout {5000};

private:
    struct Session
    {
        std::unique_ptr<wayland::Display> display;
        std::unique_ptr<wayland::DataControl> dataControl;
        wl_seat *seat = nullptr;
        wl_proxy *device = nullptr;
        QSocketNotifier *notifier = nullptr;

        ~Session();
    };
    struct Source
    {
        // Empty for a source of the primary selection.
        QByteArray marker;
        QHash<QByteArray, QByteArray> formats;
    };
    struct Send
    {
        QByteArray bytes;
        qsizetype written = 0;
        QSocketNotifier *notifier = nullptr;
        QElapsedTimer sinceProgress;
    };

    enum class Selection { clipboard, primary };
    bool offer(const ClipboardPayload &payload, bool plainText, Selection selection);
    bool connectToCompositor();
    void processEvents();
    void disconnectFromCompositor(const QString &why);

    void send(wl_proxy *source, const char *mimeType, int fd) override;
    void cancelled(wl_proxy *source) override;
    void dataOffer(wl_proxy *offer) override;
    void offered(wl_proxy *, const char *) override { }
    void selection(wl_proxy *offer) override;
    void primarySelection(wl_proxy *offer) override;
    void finished() override;

    void writeMore(int fd);
    void endSend(int fd);
    void dropStalledSends();

    QString m_displayName;
    std::shared_ptr<wayland::OwnSelection> m_own;
    ClipboardOfferBuilder m_offers;
    std::unique_ptr<Session> m_session;
    QHash<wl_proxy *, Source> m_sources;
    QHash<int, Send> m_sends;
    QTimer m_stallCheck;
    std::optional<Error> m_error;
};
