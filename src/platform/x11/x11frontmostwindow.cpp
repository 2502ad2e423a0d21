/*
 * Asks over Qt's connection for the active window, then for its process ID and class, and bundles
 * the three into a target that the caller owns.
 */
#include "platform/x11/x11frontmostwindow.h"

#include "platform/x11/ewmhwindows.h"
#include "platform/x11/qtxcbconnection.h"

std::unique_ptr<X11WindowTarget> X11FrontmostWindow::currentTarget() const
{
    xcb_connection_t *connection = x11::qtConnection();
    if (!connection)
        return nullptr;
    const std::optional<xcb_window_t> window = x11::activeWindow(connection);
    if (!window)
        return nullptr;
    return std::make_unique<X11WindowTarget>(
        *window, x11::windowPid(connection, *window), x11::windowClass(connection, *window));
}
