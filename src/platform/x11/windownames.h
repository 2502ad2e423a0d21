#pragma once

#include "platform/x11/xcbreply.h"

#include <QString>

#include <optional>

// The names a window gives itself (WM_CLASS and the application-ID properties). Any
// client sets them at any length, so only a short prefix is read, and a name longer
// than ApplicationHints::longestName counts as none.
namespace x11 {

// Sends the request for a name property: enough for WM_CLASS's two names.
[[nodiscard]] xcb_get_property_cookie_t requestWindowName(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property);

// A UTF-8 name; nothing when it is absent, empty or too long.
[[nodiscard]] std::optional<QString> takeWindowName(
    xcb_connection_t *connection, xcb_get_property_cookie_t cookie);

struct WindowClass
{
    QString instance;
    QString name;
};

// The two halves of WM_CLASS; each empty when the window set none or too long a one.
[[nodiscard]] WindowClass takeWindowClass(
    xcb_connection_t *connection, xcb_get_property_cookie_t cookie);

} // namespace x11
