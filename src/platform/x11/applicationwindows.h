#pragma once

#include "platform/freedesktop/desktopentryindex.h"
#include "platform/x11/atomcache.h"

#include <QList>

#include <xcb/xcb.h>

namespace x11 {

// What a window says about the application behind it: its desktop-entry hints,
// WM_CLASS and process. Every hint the window did not set is missing.
[[nodiscard]] ApplicationHints applicationHints(
    xcb_connection_t *connection, AtomCache &atoms, xcb_window_t window);

// The applications of the top-level windows the window manager lists
// (_NET_CLIENT_LIST), in its order, read in one round trip; none without a list.
[[nodiscard]] QList<ApplicationHints> runningApplications(
    xcb_connection_t *connection, AtomCache &atoms);

} // namespace x11
