/*
 * Checks whether a remembered X11 window still belongs to the same process and asks for it to be
 * activated, fetching the connection anew on each call.
 */
#include "platform/x11/x11windowtarget.h"

#include "platform/x11/ewmhwindows.h"
#include "platform/x11/qtxcbconnection.h"

X11WindowTarget::X11WindowTarget(quint32 window, std::optional<quint32> pid)
    : m_window(window)
    , m_pid(pid)
{ }

bool X11WindowTarget::isTerminated() const
{
    xcb_connection_t *connection = x11::qtConnection();
    if (!connection || !x11::windowExists(connection, m_window))
        return true;
    // Window ids are reused once their client has gone.
    const std::optional<quint32> pid = x11::windowPid(connection, m_window);
    // A process id missing on either side proves nothing, so the target then counts as running;
    // only two known, differing ids mean reuse.
    return m_pid && pid && *pid != *m_pid;
}

bool X11WindowTarget::activate()
{
    xcb_connection_t *connection = x11::qtConnection();
    if (!connection)
        return false;
    x11::requestActivation(connection, m_window);
    return x11::waitUntilActive(connection, m_window, activationTimeout);
}
