/*
 * Reads from X11 window properties which applications the windows belong to. The atoms are
 * interned first, then the property requests are sent, and only then are the replies taken, so
 * many windows cost little more waiting than one. Both public functions share the same request and
 * take steps.
 */
#include "platform/x11/applicationwindows.h"

#include "platform/x11/windownames.h"
#include "platform/x11/xcbreply.h"

#include <cstring>
#include <vector>

namespace x11 {

namespace {

// The requests for one window's hints, sent together and taken together.
struct HintRequests
{
    // A cookie's reply can be taken only once, so a HintRequests goes through takeHints() a single
    // time.
    xcb_get_property_cookie_t gtk;
    xcb_get_property_cookie_t kde;
    xcb_get_property_cookie_t bamf;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t pid;
};

HintRequests requestHints(xcb_connection_t *connection, AtomCache &atoms, xcb_window_t window)
{
    // The values fill the struct in member order. All five have the same type, so swapping two
    // would still compile and mix up the hints.
    return {requestWindowName(connection, window, atoms.atom("_GTK_APPLICATION_ID")),
        requestWindowName(connection, window, atoms.atom("_KDE_NET_WM_DESKTOP_FILE")),
        requestWindowName(connection, window, atoms.atom("_BAMF_DESKTOP_FILE")),
        requestWindowName(connection, window, XCB_ATOM_WM_CLASS),
        requestPropertyPrefix(connection, window, atoms.atom("_NET_WM_PID"), 4)};
}

ApplicationHints takeHints(xcb_connection_t *connection, const HintRequests &requests)
{
    ApplicationHints hints;
    hints.gtkApplicationId = takeWindowName(connection, requests.gtk);
    hints.kdeDesktopFile = takeWindowName(connection, requests.kde);
    hints.bamfDesktopFile = takeWindowName(connection, requests.bamf);
    const WindowClass windowClass = takeWindowClass(connection, requests.wmClass);
    hints.wmClassInstance = windowClass.instance;
    hints.wmClassName = windowClass.name;
    // The pid stays unset unless the reply has 32-bit items and at least one whole item. The bytes
    // are copied out because the buffer need not be aligned for a uint32_t.
    if (const auto value = takeProperty(connection, requests.pid);
        value && value->format == 32 && value->value.size() >= 4) {
        uint32_t number;
        std::memcpy(&number, value->value.constData(), sizeof number);
        hints.pid = number;
    }
    return hints;
}

void internHintAtoms(AtomCache &atoms)
{
    atoms.intern({"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE", "_BAMF_DESKTOP_FILE",
        "_NET_WM_PID", "_NET_CLIENT_LIST"});
}

} // namespace

ApplicationHints applicationHints(
    xcb_connection_t *connection, AtomCache &atoms, xcb_window_t window)
{
    internHintAtoms(atoms);
    return takeHints(connection, requestHints(connection, atoms, window));
}

QList<ApplicationHints> runningApplications(xcb_connection_t *connection, AtomCache &atoms)
{
    internHintAtoms(atoms);
    // The root of the first screen; windows on further screens are not listed.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto list = takeProperty(
        connection, requestProperty(connection, root, atoms.atom("_NET_CLIENT_LIST")));
    if (!list || list->format != 32)
        return {};
    // Window ids take 4 bytes each, so 40 bytes give 10 windows; the division drops an incomplete
    // id at the end.
    std::vector<xcb_window_t> windows(size_t(list->value.size()) / sizeof(xcb_window_t));
    std::memcpy(windows.data(), list->value.constData(), windows.size() * sizeof(xcb_window_t));

    // Sending and taking are separate loops on purpose: joined into one, they would wait for the
    // server once per window.
    std::vector<HintRequests> requests;
    requests.reserve(windows.size());
    for (const xcb_window_t window : windows)
        requests.push_back(requestHints(connection, atoms, window));
    QList<ApplicationHints> applications;
    applications.reserve(qsizetype(requests.size()));
    // One entry per listed window, even when it set no hints, so an application with three windows
    // appears three times.
    for (const HintRequests &request : requests)
        applications.append(takeHints(connection, request));
    return applications;
}

} // namespace x11
