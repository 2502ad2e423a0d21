#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace x11 {

struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};

// xcb hands out replies and events allocated with malloc.
template<typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// One window property as the server holds it.
struct Property
{
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    QByteArray value;
    // False when the server holds more than was asked for.
    bool whole = true;
};

// A property's type, format and size in bytes, without its value.
struct PropertyHeader
{
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    quint64 size = 0;
};

// Nothing when the window or the property does not exist.
[[nodiscard]] std::optional<PropertyHeader> propertyHeader(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property);

// Sends the request for a whole property; pair with takeProperty() to batch round trips.
[[nodiscard]] xcb_get_property_cookie_t requestProperty(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, bool remove = false);
// Sends the request for at most the first maximumBytes of a property (rounded up to
// whole 32-bit units), for values a client sets and may set at any length.
[[nodiscard]] xcb_get_property_cookie_t requestPropertyPrefix(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, quint32 maximumBytes);
// The property behind a cookie; nothing when the window or the property does not exist.
[[nodiscard]] std::optional<Property> takeProperty(
    xcb_connection_t *connection, xcb_get_property_cookie_t cookie);

} // namespace x11
