/*
 * Forwards the overlay panel's window requests over Qt's connection; without one, the panel counts
 * as opaque and the other two calls do nothing.
 */
#include "platform/x11/x11overlaysurface.h"

#include "platform/x11/ewmhwindows.h"
#include "platform/x11/qtxcbconnection.h"

bool X11OverlaySurface::showsTranslucency() const
{
    xcb_connection_t *connection = x11::qtConnection();
    return connection && x11::compositingManagerRunning(connection);
}

void X11OverlaySurface::prepareWindow(QWidget &panel)
{
    // winId() creates the native window if the widget has none yet, so there is an ID to mark.
    if (xcb_connection_t *connection = x11::qtConnection())
        x11::markAsPanel(connection, xcb_window_t(panel.winId()));
}

void X11OverlaySurface::requestFocus(QWidget &panel)
{
    if (xcb_connection_t *connection = x11::qtConnection())
        x11::requestActivation(connection, xcb_window_t(panel.winId()));
}
