/*
 * Window properties are read here in two halves, a request that returns a cookie and
 * takeProperty(), which waits for the answer, so a caller can send several requests before it
 * waits for the first. propertyHeader() does both halves itself.
 */
#include "platform/x11/xcbreply.h"

namespace x11 {

xcb_get_property_cookie_t requestProperty(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, bool remove)
{
    // The length is counted in 32-bit units: ask for everything at once.
    return xcb_get_property(
        connection, remove ? 1 : 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff);
}

xcb_get_property_cookie_t requestPropertyPrefix(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, quint32 maximumBytes)
{
    // Rounding up keeps the last bytes: 5 bytes become 2 units, so up to 8 may come back.
    return xcb_get_property(
        connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, (maximumBytes + 3) / 4);
}

std::optional<PropertyHeader> propertyHeader(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    xcb_generic_error_t *error = nullptr;
    // A length of zero fetches no value, so bytes_after is the full size.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        &error));
    std::free(error);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    return PropertyHeader {reply->type, reply->format, reply->bytes_after};
}

std::optional<Property> takeProperty(xcb_connection_t *connection, xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t *error = nullptr;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &error));
    std::free(error);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const auto *bytes = static_cast<const char *>(xcb_get_property_value(reply.get()));
    // The bytes are copied because the reply that owns them is freed on return.
    return Property {reply->type, reply->format,
        QByteArray(bytes, xcb_get_property_value_length(reply.get())), reply->bytes_after == 0};
}

} // namespace x11
