/*
 * Keeps a table of a wlroots compositor's windows, to tell which one is activated and to activate
 * one again. The manager announces a handle, added() gives it an entry with an id, and the
 * handle's events then fill the pending fields, which done() copies to the visible ones. C
 * callbacks reach the object through their user data, so it must stay at one address while the
 * proxies live. Callers know windows by id and not by handle, since a handle dies with its window.
 */
#include "platform/wayland/foreigntoplevels.h"

#include "platform/freedesktop/desktopentryindex.h"
#include "platform/wayland/waylanddisplay.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <cstring>

namespace wayland {

namespace {

// Null when the handle has no entry. The pointer leads into the hash, so it holds only until the
// next insertion or removal.
ForeignToplevels::Toplevel *find(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
{
    auto &toplevels = static_cast<ForeignToplevels *>(data)->toplevels();
    const auto found = toplevels.find(handle);
    return found == toplevels.end() ? nullptr : &*found;
}

void title(void *, zwlr_foreign_toplevel_handle_v1 *, const char *) { }

void appId(void *data, zwlr_foreign_toplevel_handle_v1 *handle, const char *id)
{
    if (auto *toplevel = find(data, handle))
        toplevel->pendingAppId = boundedAppId(id);
}

void outputEnter(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) { }

void outputLeave(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) { }

void state(void *data, zwlr_foreign_toplevel_handle_v1 *handle, wl_array *states)
{
    auto *toplevel = find(data, handle);
    if (!toplevel)
        return;
    // Each event carries the full set of states, not a change, so a missing entry means the state
    // is off. The array's size is in bytes: 8 bytes are 2 entries, and an empty array leaves the
    // window deactivated.
    toplevel->pendingActivated = false;
    const auto *entry = static_cast<const uint32_t *>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        if (entry[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            toplevel->pendingActivated = true;
    }
    // Notifies ahead of "done" because isActivated() reads the pending flag, which has just been
    // set.
    static_cast<ForeignToplevels *>(data)->stateChanged();
}

void done(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
{
    if (auto *toplevel = find(data, handle)) {
        // The pending values stay in place after the copy: an event that changes only the state
        // must not lose the app_id at the next "done".
        toplevel->appId = toplevel->pendingAppId;
        toplevel->activated = toplevel->pendingActivated;
        static_cast<ForeignToplevels *>(data)->stateChanged();
    }
}

void closed(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
{
    static_cast<ForeignToplevels *>(data)->closed(handle);
}

void parent(void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) { }

// Filled by position in the protocol's event order. The last entry, parent, came with version 3,
// the version bind() asks for, and the ignored events need real functions because libwayland
// aborts on a null one.
const zwlr_foreign_toplevel_handle_v1_listener handleListener {
    &title, &appId, &outputEnter, &outputLeave, &state, &done, &closed, &parent};

void toplevel(
    void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle)
{
    static_cast<ForeignToplevels *>(data)->added(handle);
}

void finished(void *data, zwlr_foreign_toplevel_manager_v1 *)
{
    static_cast<ForeignToplevels *>(data)->managerFinished();
}

const zwlr_foreign_toplevel_manager_v1_listener managerListener {&toplevel, &finished};

} // namespace

std::unique_ptr<ForeignToplevels> ForeignToplevels::bind(const Display &display)
{
    auto *manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(
        display.bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
    if (!manager)
        return nullptr;
    std::unique_ptr<ForeignToplevels> toplevels(new ForeignToplevels(manager));
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &managerListener, toplevels.get());
    return toplevels;
}

ForeignToplevels::ForeignToplevels(zwlr_foreign_toplevel_manager_v1 *manager)
    : m_manager(manager)
{ }

ForeignToplevels::~ForeignToplevels()
{
    // The handles are proxies of their own, which destroying the manager would not free.
    for (auto it = m_toplevels.cbegin(); it != m_toplevels.cend(); ++it)
        zwlr_foreign_toplevel_handle_v1_destroy(it.key());
    // Already null when managerFinished() has run.
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
}

std::optional<QString> ForeignToplevels::activatedAppId() const
{
    // Goes by the values of the last "done". An activated window with a blank app_id is passed
    // over, and the search goes on.
    for (const Toplevel &toplevel : m_toplevels) {
        if (toplevel.activated && !toplevel.appId.trimmed().isEmpty())
            return toplevel.appId.trimmed();
    }
    return std::nullopt;
}

std::optional<std::pair<ForeignToplevels::Id, QString>> ForeignToplevels::activated() const
{
    // Uses the committed flag, so it can lag behind isActivated(), which uses the pending one.
    return firstWith(m_toplevels, &Toplevel::activated);
}

zwlr_foreign_toplevel_handle_v1 *ForeignToplevels::handle(Id id) const
{
    return handleWithId(m_toplevels, id);
}

bool ForeignToplevels::isOpen(Id id) const
{
    return handle(id) != nullptr;
}

bool ForeignToplevels::isActivated(Id id) const
{
    return hasFlag(m_toplevels, id, &Toplevel::pendingActivated);
}

void ForeignToplevels::activate(Id id, wl_seat *seat) const
{
    // A window may close between the caller's choice and this call; its id then finds no handle
    // and nothing is sent.
    if (zwlr_foreign_toplevel_handle_v1 *toplevel = handle(id))
        zwlr_foreign_toplevel_handle_v1_activate(toplevel, seat);
}

void ForeignToplevels::added(zwlr_foreign_toplevel_handle_v1 *handle)
{
    m_toplevels.insert(handle, {});
    // Counting starts at 1, so 0 stays the mark of an entry without an id, and a closed window's
    // id is not given to a later one. The entry exists before the listener is attached, so find()
    // succeeds from the first event on.
    m_toplevels[handle].id = ++m_lastId;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, this);
}

void ForeignToplevels::closed(zwlr_foreign_toplevel_handle_v1 *handle)
{
    // The entry goes first, so the table holds no freed handle, whose address a new one might get.
    // Observers are notified last and already find the window gone.
    m_toplevels.remove(handle);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    stateChanged();
}

void ForeignToplevels::managerFinished()
{
    // The compositor will announce no more toplevels; those known stay valid.
    zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    // Keeps the destructor from destroying the manager a second time.
    m_manager = nullptr;
}

} // namespace wayland
