#pragma once

#include <QStringList>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>

// The window manager's view of top-level windows, through the EWMH root properties
// and client messages.
namespace x11 {

// The window named by the root's _NET_ACTIVE_WINDOW; nothing when there is none or
// the window manager does not publish it.
[[nodiscard]] std::optional<xcb_window_t> activeWindow(xcb_connection_t *connection);

// The process id a client published in _NET_WM_PID.
[[nodiscard]] std::optional<quint32> windowPid(xcb_connection_t *connection, xcb_window_t window);

// The instance and class of WM_CLASS, as the window set them; empty when it set none
// or too long a one.
[[nodiscard]] QStringList windowClass(xcb_connection_t *connection, xcb_window_t window);

// False once the window was destroyed.
[[nodiscard]] bool windowExists(xcb_connection_t *connection, xcb_window_t window);

// Sends the _NET_ACTIVE_WINDOW request as a pager does (source indication 2), which
// window managers honour without their focus-stealing checks.
void requestActivation(xcb_connection_t *connection, xcb_window_t window);

// Asks for a withdrawn window to be shown as a panel: above other windows, on every
// desktop, left out of taskbars and pagers. Called before each mapping, since window
// managers drop these states when a window is withdrawn.
void markAsPanel(xcb_connection_t *connection, xcb_window_t window);

// Whether a compositing manager runs on the connection's first screen: only then do
// translucent windows show what is behind them.
[[nodiscard]] bool compositingManagerRunning(xcb_connection_t *connection);

} // namespace x11
