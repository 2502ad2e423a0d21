/*
 * Pairs the active X11 window with its process id as a paste target; without a connection or an
 * active window the result is null.
 */
#include "paste/frontmostapplicationclient.h"

#include "platform/x11/ewmhwindows.h"
#include "platform/x11/qtxcbconnection.h"

std::unique_ptr<RunningApplicationTarget> FrontmostApplicationClient::currentTarget() const
{
    xcb_connection_t *connection = x11::qtConnection();
    if (!connection)
        return nullptr;
    const std::optional<xcb_window_t> window = x11::activeWindow(connection);
    if (!window)
        return nullptr;
    return std::make_unique<RunningApplicationTarget>(*window, x11::windowPid(connection, *window));
}
