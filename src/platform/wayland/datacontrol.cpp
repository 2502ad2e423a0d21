/*
 * Lets the rest of the backend drive a clipboard-manager protocol without knowing which of two
 * near-identical ones the compositor speaks. bind() settles the protocol once; m_protocol then
 * selects the matching generated call in the other methods, while the objects travel as untyped
 * wl_proxy pointers. Events come back through static listener tables, whose callbacks cast the
 * user data to the events interface and forward to it. A copy starts with source(), then offer()
 * per MIME type, then setSelection(); a paste starts with listen() on an announced offer, then
 * receive(), and each proxy ends in its own destroy call.
 */
#include "platform/wayland/datacontrol.h"

#include "ext-data-control-v1-client-protocol.h"
#include "platform/wayland/waylanddisplay.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace wayland {

namespace {

// The generated protocol structs are opaque and stand for a wl_proxy, as libwayland's own wrappers
// assume, so the cast changes the type and not the address. A null object stays null, which is how
// an emptied selection reaches the events interface.
wl_proxy *proxy(auto *object)
{
    return reinterpret_cast<wl_proxy *>(object);
}

// The listeners of both protocols differ only in their argument types.
template<typename Device, typename Offer> struct DeviceListener
{
    // The user data must be the very DataControlDeviceEvents pointer given to add_listener: it
    // goes through void*, so passing a derived class pointer there unconverted could shift the
    // address.
    static void dataOffer(void *data, Device *, Offer *offer)
    {
        static_cast<DataControlDeviceEvents *>(data)->dataOffer(proxy(offer));
    }
    static void selection(void *data, Device *, Offer *offer)
    {
        static_cast<DataControlDeviceEvents *>(data)->selection(proxy(offer));
    }
    static void finished(void *data, Device *)
    {
        static_cast<DataControlDeviceEvents *>(data)->finished();
    }
    static void primarySelection(void *data, Device *, Offer *offer)
    {
        static_cast<DataControlDeviceEvents *>(data)->primarySelection(proxy(offer));
    }
    // This one is an event of the offer, not of the device; it sits here because it reports to the
    // same events object.
    static void offered(void *data, Offer *offer, const char *mimeType)
    {
        static_cast<DataControlDeviceEvents *>(data)->offered(proxy(offer), mimeType);
    }
};

// Takes the source along with each event, so one events object can serve several sources and tell
// which of them is asked for data or was replaced.
template<typename Source> struct SourceListener
{
    static void send(void *data, Source *source, const char *mimeType, int32_t fd)
    {
        static_cast<DataControlSourceEvents *>(data)->send(proxy(source), mimeType, fd);
    }
    static void cancelled(void *data, Source *source)
    {
        static_cast<DataControlSourceEvents *>(data)->cancelled(proxy(source));
    }
};

using WlrDevice = DeviceListener<zwlr_data_control_device_v1, zwlr_data_control_offer_v1>;
using ExtDevice = DeviceListener<ext_data_control_device_v1, ext_data_control_offer_v1>;
using WlrSource = SourceListener<zwlr_data_control_source_v1>;
using ExtSource = SourceListener<ext_data_control_source_v1>;

// The tables are filled by position, so the callbacks must stand in the order in which the
// protocol declares its events. selection and primarySelection have the same signature: swapping
// them would compile and mix up the two clipboards.
const zwlr_data_control_device_v1_listener wlrDeviceListener {&WlrDevice::dataOffer,
    &WlrDevice::selection, &WlrDevice::finished, &WlrDevice::primarySelection};
const ext_data_control_device_v1_listener extDeviceListener {&ExtDevice::dataOffer,
    &ExtDevice::selection, &ExtDevice::finished, &ExtDevice::primarySelection};
const zwlr_data_control_offer_v1_listener wlrOfferListener {&WlrDevice::offered};
const ext_data_control_offer_v1_listener extOfferListener {&ExtDevice::offered};
const zwlr_data_control_source_v1_listener wlrSourceListener {
    &WlrSource::send, &WlrSource::cancelled};
const ext_data_control_source_v1_listener extSourceListener {
    &ExtSource::send, &ExtSource::cancelled};

// The reverse of proxy(), and just as unchecked: T must belong to the protocol in m_protocol,
// because the compiler cannot notice an ext object handed to a wlr request.
template<typename T> T *as(wl_proxy *object)
{
    return reinterpret_cast<T *>(object);
}

} // namespace

DataControl *DataControl::bind(const Display &display)
{
    // The order is the preference: the wlr manager is tried when the ext one cannot be bound. The
    // last argument is the interface version asked for, and wlr needs 2 for its primary selection.
    if (void *ext = display.bind(&ext_data_control_manager_v1_interface, 1))
        return new DataControl(DataControlProtocol::ext, static_cast<wl_proxy *>(ext));
    if (void *wlr = display.bind(&zwlr_data_control_manager_v1_interface, 2))
        return new DataControl(DataControlProtocol::wlr, static_cast<wl_proxy *>(wlr));
    return nullptr;
}

DataControl::DataControl(DataControlProtocol protocol, wl_proxy *manager)
    : m_protocol(protocol)
    , m_manager(manager)
{ }

// Ends the manager alone. Under both protocols the devices, sources and offers made through it
// stay valid and still need their own destroy calls, which need this object, so they are best
// released first.
DataControl::~DataControl()
{
    if (m_protocol == DataControlProtocol::ext)
        ext_data_control_manager_v1_destroy(as<ext_data_control_manager_v1>(m_manager));
    else
        zwlr_data_control_manager_v1_destroy(as<zwlr_data_control_manager_v1>(m_manager));
}

const char *DataControl::interfaceName() const
{
    return m_protocol == DataControlProtocol::ext ? ext_data_control_manager_v1_interface.name
                                                  : zwlr_data_control_manager_v1_interface.name;
}

// The listener is attached before the proxy is handed out, so the device's first events, which
// announce the current selection, find it in place at the next dispatch.
wl_proxy *DataControl::device(wl_seat *seat, DataControlDeviceEvents *events) const
{
    if (m_protocol == DataControlProtocol::ext) {
        auto *device = ext_data_control_manager_v1_get_data_device(
            as<ext_data_control_manager_v1>(m_manager), seat);
        ext_data_control_device_v1_add_listener(device, &extDeviceListener, events);
        return proxy(device);
    }
    auto *device = zwlr_data_control_manager_v1_get_data_device(
        as<zwlr_data_control_manager_v1>(m_manager), seat);
    zwlr_data_control_device_v1_add_listener(device, &wlrDeviceListener, events);
    return proxy(device);
}

// A new source offers nothing yet: the caller adds its types with offer() and then hands it to
// setSelection() or setPrimarySelection().
wl_proxy *DataControl::source(DataControlSourceEvents *events) const
{
    if (m_protocol == DataControlProtocol::ext) {
        auto *source = ext_data_control_manager_v1_create_data_source(
            as<ext_data_control_manager_v1>(m_manager));
        ext_data_control_source_v1_add_listener(source, &extSourceListener, events);
        return proxy(source);
    }
    auto *source = zwlr_data_control_manager_v1_create_data_source(
        as<zwlr_data_control_manager_v1>(m_manager));
    zwlr_data_control_source_v1_add_listener(source, &wlrSourceListener, events);
    return proxy(source);
}

// A null source passes through the cast unchanged and clears the clipboard, which both protocols
// allow.
void DataControl::setSelection(wl_proxy *device, wl_proxy *source) const
{
    if (m_protocol == DataControlProtocol::ext)
        ext_data_control_device_v1_set_selection(
            as<ext_data_control_device_v1>(device), as<ext_data_control_source_v1>(source));
    else
        zwlr_data_control_device_v1_set_selection(
            as<zwlr_data_control_device_v1>(device), as<zwlr_data_control_source_v1>(source));
}

bool DataControl::hasPrimarySelection() const
{
    // The ext protocol has the request from version 1 on. For wlr the bound version decides: a
    // manager bound at 1 gives false, one bound at 2 gives true. Devices inherit the manager's
    // version, so the answer holds for them too.
    return m_protocol == DataControlProtocol::ext
        || wl_proxy_get_version(m_manager)
        >= ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION;
}

// Call it only when hasPrimarySelection() is true: a version 1 wlr device does not know the
// request, and an unknown request is a protocol error that ends the whole connection.
void DataControl::setPrimarySelection(wl_proxy *device, wl_proxy *source) const
{
    if (m_protocol == DataControlProtocol::ext)
        ext_data_control_device_v1_set_primary_selection(
            as<ext_data_control_device_v1>(device), as<ext_data_control_source_v1>(source));
    else
        zwlr_data_control_device_v1_set_primary_selection(
            as<zwlr_data_control_device_v1>(device), as<zwlr_data_control_source_v1>(source));
}

// Every type has to be offered before the source is set as a selection; both protocols treat a
// later offer as an error.
void DataControl::offer(wl_proxy *source, const QByteArray &mimeType) const
{
    if (m_protocol == DataControlProtocol::ext)
        ext_data_control_source_v1_offer(
            as<ext_data_control_source_v1>(source), mimeType.constData());
    else
        zwlr_data_control_source_v1_offer(
            as<zwlr_data_control_source_v1>(source), mimeType.constData());
}

// Belongs in the handler of dataOffer(): the MIME types follow at once as events of the new offer,
// and libwayland drops events of a proxy that has no listener.
void DataControl::listen(wl_proxy *offer, DataControlDeviceEvents *events) const
{
    if (m_protocol == DataControlProtocol::ext)
        ext_data_control_offer_v1_add_listener(
            as<ext_data_control_offer_v1>(offer), &extOfferListener, events);
    else
        zwlr_data_control_offer_v1_add_listener(
            as<zwlr_data_control_offer_v1>(offer), &wlrOfferListener, events);
}

// The caller still owns its fd and has to close it after the request; while that write end stays
// open, a reader of the pipe never sees the end of the data. The request is only queued until the
// connection is flushed.
void DataControl::receive(wl_proxy *offer, const QByteArray &mimeType, int fd) const
{
    if (m_protocol == DataControlProtocol::ext)
        ext_data_control_offer_v1_receive(
            as<ext_data_control_offer_v1>(offer), mimeType.constData(), fd);
    else
        zwlr_data_control_offer_v1_receive(
            as<zwlr_data_control_offer_v1>(offer), mimeType.constData(), fd);
}

void DataControl::destroyDevice(wl_proxy *device) const
{
    if (m_protocol == DataControlProtocol::ext)
        ext_data_control_device_v1_destroy(as<ext_data_control_device_v1>(device));
    else
        zwlr_data_control_device_v1_destroy(as<zwlr_data_control_device_v1>(device));
}

// Also needed after cancelled(), which tells that the source is dead but leaves its proxy to the
// client.
void DataControl::destroySource(wl_proxy *source) const
{
    if (m_protocol == DataControlProtocol::ext)
        ext_data_control_source_v1_destroy(as<ext_data_control_source_v1>(source));
    else
        zwlr_data_control_source_v1_destroy(as<zwlr_data_control_source_v1>(source));
}

// Offers that have been replaced need this too: the compositor's next selection does not free the
// old proxy.
void DataControl::destroyOffer(wl_proxy *offer) const
{
    if (m_protocol == DataControlProtocol::ext)
        ext_data_control_offer_v1_destroy(as<ext_data_control_offer_v1>(offer));
    else
        zwlr_data_control_offer_v1_destroy(as<zwlr_data_control_offer_v1>(offer));
}

} // namespace wayland
