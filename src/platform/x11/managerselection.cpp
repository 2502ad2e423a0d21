/*
 * Takes and holds the CLIPBOARD_MANAGER selection and answers the requests other clients send to
 * it. Taking it needs a server timestamp, so it runs in two steps: an empty property change is
 * sent, and the event it causes brings the time with which the selection is claimed. The owner of
 * the connection feeds events in through the handle overloads, whose result says whether the event
 * was meant for this class. While another manager holds the selection this one stays idle, and it
 * tries again when that one leaves.
 */
#include "platform/x11/managerselection.h"

#include "platform/x11/x11log.h"
#include "platform/x11/xcbreply.h"

#include <array>

namespace x11 {

namespace {

const QByteArray selectionName("CLIPBOARD_MANAGER");
const QByteArray timestampProperty("CORVEL_MANAGER_TIMESTAMP");

// A failed request looks the same as a selection without an owner.
xcb_window_t selectionOwner(xcb_connection_t *connection, xcb_atom_t selection)
{
    const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

ManagerSelection::ManagerSelection(
    xcb_connection_t *connection, xcb_window_t window, AtomCache &atoms)
    : m_connection(connection)
    , m_window(window)
    , m_atoms(atoms)
{
    // Interning all the names together here spares the event handlers a round trip for each one
    // later.
    m_atoms.intern({selectionName, timestampProperty, "SAVE_TARGETS", "TARGETS", "TIMESTAMP",
        "MANAGER", "NULL"});
}

ManagerSelection::~ManagerSelection()
{
    if (!m_held || xcb_connection_has_error(m_connection))
        return;
    // Releasing with the time of the claim keeps a newer owner safe: the server ignores a change
    // older than the selection's last one.
    xcb_set_selection_owner(m_connection, XCB_WINDOW_NONE, m_atoms.atom(selectionName), m_time);
    // The reply comes after the server has let the selection go.
    (void)selectionOwner(m_connection, m_atoms.atom(selectionName));
}

void ManagerSelection::start()
{
    const xcb_atom_t selection = m_atoms.atom(selectionName);
    // Watching starts before the owner is looked up, so an owner that leaves between the two steps
    // is still noticed.
    xcb_xfixes_select_selection_input(m_connection, m_window, selection,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    if (const xcb_window_t owner = selectionOwner(m_connection, selection);
        owner != XCB_WINDOW_NONE) {
        qCInfo(corvelX11,
            "Another clipboard manager is running (window 0x%x); copies of applications "
            "that quit are left to it",
            owner);
        // Not final: the events selected above lead to a new attempt once that owner is gone.
        return;
    }
    requestTimestamp();
}

bool ManagerSelection::handle(const xcb_xfixes_selection_notify_event_t *event)
{
    if (event->selection != m_atoms.atom(selectionName))
        return false;
    // The selection is free when its owner's window was destroyed, its client closed, or the owner
    // was set to none.
    const bool free = event->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
        || event->owner == XCB_WINDOW_NONE;
    if (free && !m_held)
        requestTimestamp();
    // Events for this selection are consumed even when nothing is done, so the caller does not
    // take them for a clipboard change.
    return true;
}

bool ManagerSelection::handle(const xcb_property_notify_event_t *event)
{
    if (event->window != m_window || event->atom != m_atoms.atom(timestampProperty))
        return false;
    if (m_waitingForTime && event->state == XCB_PROPERTY_NEW_VALUE) {
        // Cleared before the claim, so one request leads to one attempt, and a later loss of the
        // selection can ask for a time again.
        m_waitingForTime = false;
        take(event->time);
    }
    return true;
}

bool ManagerSelection::handle(const xcb_selection_clear_event_t *event)
{
    if (event->selection != m_atoms.atom(selectionName))
        return false;
    if (m_held)
        qCInfo(corvelX11,
            "Another clipboard manager took over; copies of applications that quit are "
            "left to it");
    // From here on requests are refused, and the next event that finds the selection free starts a
    // new claim.
    m_held = false;
    return true;
}

void ManagerSelection::requestTimestamp()
{
    // Several events may report the selection free before the time arrives; they share one pending
    // request.
    if (m_waitingForTime)
        return;
    m_waitingForTime = true;
    // Appending nothing changes nothing but still reports the server's time.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window,
        m_atoms.atom(timestampProperty), XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(m_connection);
}

void ManagerSelection::take(xcb_timestamp_t time)
{
    const xcb_atom_t selection = m_atoms.atom(selectionName);
    // A manager that came meanwhile is left in place; its leaving is watched.
    if (selectionOwner(m_connection, selection) != XCB_WINDOW_NONE)
        return;
    xcb_set_selection_owner(m_connection, m_window, selection, time);
    // The server reports no error when it ignores a claim with an outdated time, so only asking
    // for the owner again shows whether it worked.
    if (selectionOwner(m_connection, selection) != m_window) {
        qCInfo(corvelX11, "Another clipboard manager took the selection first");
        return;
    }
    m_held = true;
    // Kept for three uses: judging the age of requests, answering TIMESTAMP, and releasing the
    // selection.
    m_time = time;
    // ICCCM 2.8: tell the clients that wait for a manager.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    message.window = root;
    message.type = m_atoms.atom("MANAGER");
    message.data.data32[0] = time;
    message.data.data32[1] = selection;
    message.data.data32[2] = m_window;
    // Clients waiting for a manager select structure events on the root window, so the
    // announcement is sent there with that mask.
    xcb_send_event(m_connection, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
    qCDebug(corvelX11, "Corvel is the clipboard manager");
}

// The caller sorts these requests out first, since their answer depends on whether the content was
// kept; answer() would refuse them.
bool ManagerSelection::isSaveRequest(const xcb_selection_request_event_t *request)
{
    return request->selection == m_atoms.atom(selectionName)
        && request->target == m_atoms.atom("SAVE_TARGETS");
}

void ManagerSelection::answer(const xcb_selection_request_event_t *request)
{
    // Requestors from before ICCCM 2.0 name no property: the target stands for it.
    const xcb_atom_t property
        = request->property == XCB_ATOM_NONE ? request->target : request->property;
    // A request from before the claim was meant for an earlier owner. With m_time at 5000, a
    // request at 4900 is refused, while one at 5000 or with XCB_CURRENT_TIME is served.
    const bool current = m_held && request->selection == m_atoms.atom(selectionName)
        && (request->time == XCB_CURRENT_TIME || request->time >= m_time);
    if (current && request->target == m_atoms.atom("TARGETS")) {
        const std::array<xcb_atom_t, 3> targets {
            m_atoms.atom("TARGETS"), m_atoms.atom("TIMESTAMP"), m_atoms.atom("SAVE_TARGETS")};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
            XCB_ATOM_ATOM, 32, uint32_t(targets.size()), targets.data());
        // Sent after the property is written, because the requestor reads the property as soon as
        // it is notified.
        reply(*request, property);
    } else if (current && request->target == m_atoms.atom("TIMESTAMP")) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
            XCB_ATOM_INTEGER, 32, 1, &m_time);
        reply(*request, property);
    } else {
        // A property of none is how a selection owner refuses, so even an unsupported or outdated
        // request gets an answer and the requestor is not left waiting.
        reply(*request, XCB_ATOM_NONE);
    }
}

void ManagerSelection::answerSave(const xcb_selection_request_event_t &request, bool kept)
{
    if (!kept) {
        reply(request, XCB_ATOM_NONE);
        return;
    }
    // A target done for its side effect answers with an empty property of type NULL.
    const xcb_atom_t property
        = request.property == XCB_ATOM_NONE ? request.target : request.property;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
        m_atoms.atom("NULL"), 32, 0, nullptr);
    reply(request, property);
}

// Repeats the request's time, selection and target so the requestor can match the answer to its
// question; the property says where the data is, or none for a refusal.
void ManagerSelection::reply(const xcb_selection_request_event_t &request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    // With an empty event mask the server delivers the event to the client that created the
    // requestor window, whatever events it selected.
    xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
        reinterpret_cast<const char *>(&notify));
    xcb_flush(m_connection);
}

} // namespace x11
