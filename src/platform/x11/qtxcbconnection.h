#pragma once

#include "platform/x11/xcbreply.h"

#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>

// Plumbing shared by the system-backed classes that talk to the X server on the main
// thread. They all go over Qt's own connection, so that requests and Qt's clipboard
// and windows stay in one ordered stream.
namespace x11 {

// Qt's connection when the application runs on X11, else null.
[[nodiscard]] xcb_connection_t *qtConnection();

// The root window of the connection's first screen.
[[nodiscard]] xcb_window_t rootWindow(xcb_connection_t *connection);

// XCB_ATOM_NONE when the server cannot intern the name.
[[nodiscard]] xcb_atom_t internAtom(xcb_connection_t *connection, const char *name);

// The first 32-bit value of a property, or nothing when it is missing or of another
// type or format.
[[nodiscard]] std::optional<quint32> cardinalProperty(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

// Whether the selection's current owner is a window this connection created.
[[nodiscard]] bool ownsSelection(xcb_connection_t *connection, xcb_atom_t selection);

} // namespace x11
