#pragma once

#include <QByteArray>

struct wl_proxy;
struct wl_seat;

namespace wayland {

class Display;

// The clipboard-manager protocol a compositor offers: wlroots' own or its
// standardised successor. Both have the same requests and events in the same order,
// so the rest of the backend speaks to either through these calls.
enum class DataControlProtocol { wlr, ext };

// Receives a data-control device's events.
class DataControlDeviceEvents
{
public:
    virtual ~DataControlDeviceEvents() = default;
    // A new offer; its MIME types follow, then selection() or primarySelection().
    virtual void dataOffer(wl_proxy *offer) = 0;
    // The clipboard changed: null when it was emptied.
    virtual void selection(wl_proxy *offer) = 0;
    virtual void primarySelection(wl_proxy *offer) = 0;
    // The device is no longer valid (its seat went away).
    virtual void finished() = 0;
    // One MIME type of an offer.
    virtual void offered(wl_proxy *offer, const char *mimeType) = 0;
};

// Receives a data-control source's events.
class DataControlSourceEvents
{
public:
    virtual ~DataControlSourceEvents() = default;
    // Write the content in that type to fd and close it; fd is ours to close.
    virtual void send(wl_proxy *source, const char *mimeType, int fd) = 0;
    // Another owner took the clipboard: the source is dead.
    virtual void cancelled(wl_proxy *source) = 0;
};

// The bound data-control manager of one connection.
class DataControl final
{
public:
    // The standardised protocol where the compositor has it, else wlroots' (version
    // 2 at most); null when it has neither.
    [[nodiscard]] static DataControl *bind(const Display &display);
    ~DataControl();
    DataControl(const DataControl &) = delete;
    DataControl &operator=(const DataControl &) = delete;

    [[nodiscard]] DataControlProtocol protocol() const { return m_protocol; }
    [[nodiscard]] const char *interfaceName() const;

    // Each object created reports to events, which must outlive it.
    [[nodiscard]] wl_proxy *device(wl_seat *seat, DataControlDeviceEvents *events) const;
    [[nodiscard]] wl_proxy *source(DataControlSourceEvents *events) const;

    void setSelection(wl_proxy *device, wl_proxy *source) const;
    // Whether the bound manager has the primary-selection request (wlroots' since
    // version 2); the compositor may still ignore it.
    [[nodiscard]] bool hasPrimarySelection() const;
    void setPrimarySelection(wl_proxy *device, wl_proxy *source) const;
    void offer(wl_proxy *source, const QByteArray &mimeType) const;
    // Listens to an offer the device introduced.
    void listen(wl_proxy *offer, DataControlDeviceEvents *events) const;
    // Asks the offer's owner to write that type into fd (which the call duplicates).
    void receive(wl_proxy *offer, const QByteArray &mimeType, int fd) const;

    void destroyDevice(wl_proxy *device) const;
    void destroySource(wl_proxy *source) const;
    void destroyOffer(wl_proxy *offer) const;

private:
    DataControl(DataControlProtocol protocol, wl_proxy *manager);

    DataControlProtocol m_protocol;
    wl_proxy *m_manager;
};

} // namespace wayland
