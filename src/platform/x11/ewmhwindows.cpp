/*
 * Asks the X server about top-level windows and passes requests to the window manager, on whatever
 * connection the caller hands in. No state is kept between calls: atoms are looked up by name each
 * time. The queries turn a missing answer into an empty result or false. The two functions that
 * change something end with a flush and report nothing back, so a caller that needs the outcome
 * has to query for it afterwards.
 */
#include "platform/x11/ewmhwindows.h"

#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/windownames.h"

#include <cstdlib>
#include <iterator>

namespace x11 {

namespace {

// Takes the atom as a parameter so that requestActivation, which also needs it as the message
// type, looks it up once for both uses.
std::optional<xcb_window_t> activeWindow(xcb_connection_t *connection, xcb_atom_t netActiveWindow)
{
    const std::optional<quint32> window
        = cardinalProperty(connection, rootWindow(connection), netActiveWindow, XCB_ATOM_WINDOW);
    // A root property that holds window 0 means that no window is active, so it gives the same
    // result as a property that could not be read.
    if (!window || *window == XCB_WINDOW_NONE)
        return std::nullopt;
    return xcb_window_t(*window);
}

} // namespace

std::optional<xcb_window_t> activeWindow(xcb_connection_t *connection)
{
    return activeWindow(connection, internAtom(connection, "_NET_ACTIVE_WINDOW"));
}

std::optional<quint32> windowPid(xcb_connection_t *connection, xcb_window_t window)
{
    return cardinalProperty(
        connection, window, internAtom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
}

QStringList windowClass(xcb_connection_t *connection, xcb_window_t window)
{
    const WindowClass halves
        = takeWindowClass(connection, requestWindowName(connection, window, XCB_ATOM_WM_CLASS));
    QStringList classes;
    // The instance goes before the class and an empty half is dropped, so the list has zero to two
    // entries and a single entry does not tell which half it was.
    for (const QString &half : {halves.instance, halves.name}) {
        if (!half.isEmpty())
            classes.append(half);
    }
    return classes;
}

bool windowExists(xcb_connection_t *connection, xcb_window_t window)
{
    // For a destroyed window the server sends an error in place of a reply. The error is the
    // caller's to free, and freeing null after a success does no harm.
    xcb_generic_error_t *error = nullptr;
    const Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), &error));
    std::free(error);
    return reply != nullptr;
}

void requestActivation(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_atom_t netActiveWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = netActiveWindow;
    message.data.data32[0] = 2;
    // Pager requests are not judged by their time; the current time avoids reading
    // events on Qt's connection, whose reader thread owns them.
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Names the window that is active now, or 0 when there is none, so the window manager can
    // weigh the request against it.
    message.data.data32[2] = activeWindow(connection, netActiveWindow).value_or(XCB_WINDOW_NONE);
    // The event goes to the root window, where these two masks reach the window manager; the
    // window to activate is named only inside the message.
    xcb_send_event(connection, 0, rootWindow(connection),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

void markAsPanel(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_atom_t states[] = {
        internAtom(connection, "_NET_WM_STATE_ABOVE"),
        internAtom(connection, "_NET_WM_STATE_STICKY"),
        internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
        internAtom(connection, "_NET_WM_STATE_SKIP_PAGER"),
    };
    // Replacing drops any states the window had before. Writing the property directly works only
    // while the window is withdrawn; for a mapped one EWMH wants a client message instead.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
        internAtom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, std::size(states), states);
    const quint32 allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
        internAtom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(connection);
}

bool compositingManagerRunning(xcb_connection_t *connection)
{
    // A compositing manager shows its presence by owning this selection, whose name ends in the
    // screen number, here 0.
    const xcb_atom_t selection = internAtom(connection, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_generic_error_t *error = nullptr;
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), &error);
    std::free(error);
    // A failed request leaves no reply and counts as no compositing manager.
    const bool running = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return running;
}

} // namespace x11
