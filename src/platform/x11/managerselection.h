#pragma once

#include "platform/x11/atomcache.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace x11 {

// The CLIPBOARD_MANAGER selection, held as the ICCCM says of manager selections:
// taken with a real timestamp, announced on the root window, answered for its own
// targets. Applications that quit while owning the clipboard ask its owner to keep
// their copy (SAVE_TARGETS). It is taken only while no other clipboard manager holds
// it, and again whenever it becomes free. Runs on the connection and thread of its
// owner window's user; every event for it is handed in.
class ManagerSelection final
{
public:
    ManagerSelection(xcb_connection_t *connection, xcb_window_t window, AtomCache &atoms);
    // Gives the selection up, and returns once the server has done so: an application
    // that quits right after must not ask a manager that is gone.
    ~ManagerSelection();
    ManagerSelection(const ManagerSelection &) = delete;
    ManagerSelection &operator=(const ManagerSelection &) = delete;

    // Watches the selection and takes it unless another manager holds it.
    void start();
    [[nodiscard]] bool isHeld() const { return m_held; }

    // Each returns true when the event was about the manager selection.
    bool handle(const xcb_xfixes_selection_notify_event_t *event);
    bool handle(const xcb_property_notify_event_t *event);
    bool handle(const xcb_selection_clear_event_t *event);

    [[nodiscard]] bool isSaveRequest(const xcb_selection_request_event_t *request);
    // Answers every request on the manager selection other than SAVE_TARGETS.
    void answer(const xcb_selection_request_event_t *request);
    // Tells the application asking to save whether its content was kept.
    void answerSave(const xcb_selection_request_event_t &request, bool kept);

private:
    // Asks the server for the current time, which comes back as a PropertyNotify.
    void requestTimestamp();
    void take(xcb_timestamp_t time);
    void reply(const xcb_selection_request_event_t &request, xcb_atom_t property);

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    AtomCache &m_atoms;
    bool m_held = false;
    bool m_waitingForTime = false;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
};

} // namespace x11
