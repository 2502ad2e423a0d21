/*
 * Reduces single X requests to plain return values. Each helper that queries the server sends one
 * request and blocks for its reply, and a failed request comes back as none, nothing or false. The
 * connection is used unchecked, so callers test qtConnection() for null first.
 */
#include "platform/x11/qtxcbconnection.h"

#include <QGuiApplication>

#include <cstring>

namespace x11 {

xcb_connection_t *qtConnection()
{
#if QT_CONFIG(xcb)
    if (auto *application
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return application->connection();
#endif
    return nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    // Walks the setup data received when the connection was opened, so this costs no round trip.
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // With only_if_exists at 0 the server creates a missing atom, so none means the request itself
    // failed.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<quint32> cardinalProperty(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // Lets a failed internAtom() result be passed straight in.
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    // The length counts 32-bit units: 1 fetches at most four bytes.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1), nullptr));
    if (!reply || reply->type != type || reply->format != 32
        || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    quint32 value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

bool ownsSelection(xcb_connection_t *connection, xcb_atom_t selection)
{
    const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    if (!reply || reply->owner == XCB_WINDOW_NONE)
        return false;
    // Every resource a client creates carries the client's id base.
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // With mask 0x1fffff and base 0x400000, owner 0x400007 reduces to 0x400000 and matches.
    return (reply->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace x11
