/*
 * Tracks the windows a compositor announces over the Plasma window management protocol and answers
 * which one is active. An announcement creates a proxy and a record keyed by it; later events find
 * that record through the proxy and update its app id or active flag. Callers refer to windows by
 * number, which is turned back into a proxy when one is to be activated. Unmapping drops the
 * record and its proxy, and the destructor releases whatever is left.
 */
#include "platform/wayland/plasmawindows.h"

#include "plasma-window-management-client-protocol.h"
#include "platform/wayland/waylanddisplay.h"

namespace wayland {

namespace {

// The newest version whose events the listeners below cover.
constexpr quint32 newestVersion = 16;
// Windows are announced with a UUID, and asked for by it, since this version.
constexpr quint32 uuidVersion = 13;

// The result points into the container, so it is good only until a window is added or removed.
// Null means the proxy has no record.
PlasmaWindows::Window *find(void *data, org_kde_plasma_window *window)
{
    auto &windows = static_cast<PlasmaWindows *>(data)->windows();
    const auto found = windows.find(window);
    return found == windows.end() ? nullptr : &*found;
}

// Events of no interest still need a function: libwayland aborts when an event arrives whose
// listener entry is null.
void titleChanged(void *, org_kde_plasma_window *, const char *) { }

void appIdChanged(void *data, org_kde_plasma_window *window, const char *appId)
{
    if (auto *found = find(data, window))
        found->appId = boundedAppId(appId);
}

void stateChanged(void *data, org_kde_plasma_window *window, uint32_t flags)
{
    if (auto *found = find(data, window)) {
        // The event carries the whole state as a bit mask, so a missing bit clears the flag. It is
        // stored before stateChanged() runs, which then sees the new value.
        found->active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
        static_cast<PlasmaWindows *>(data)->stateChanged();
    }
}

void virtualDesktopChanged(void *, org_kde_plasma_window *, int32_t) { }

void themedIconNameChanged(void *, org_kde_plasma_window *, const char *) { }

void unmapped(void *data, org_kde_plasma_window *window)
{
    static_cast<PlasmaWindows *>(data)->unmapped(window);
}

void initialState(void *, org_kde_plasma_window *) { }

void parentWindow(void *, org_kde_plasma_window *, org_kde_plasma_window *) { }

void geometry(void *, org_kde_plasma_window *, int32_t, int32_t, uint32_t, uint32_t) { }

void iconChanged(void *, org_kde_plasma_window *) { }

void pidChanged(void *, org_kde_plasma_window *, uint32_t) { }

void virtualDesktopEntered(void *, org_kde_plasma_window *, const char *) { }

void virtualDesktopLeft(void *, org_kde_plasma_window *, const char *) { }

void applicationMenu(void *, org_kde_plasma_window *, const char *, const char *) { }

void activityEntered(void *, org_kde_plasma_window *, const char *) { }

void activityLeft(void *, org_kde_plasma_window *, const char *) { }

void resourceNameChanged(void *, org_kde_plasma_window *, const char *) { }

// Entries are matched to events by position, so their order must stay that of the protocol.
const org_kde_plasma_window_listener windowListener {&titleChanged, &appIdChanged, &stateChanged,
    &virtualDesktopChanged, &themedIconNameChanged, &unmapped, &initialState, &parentWindow,
    &geometry, &iconChanged, &pidChanged, &virtualDesktopEntered, &virtualDesktopLeft,
    &applicationMenu, &activityEntered, &activityLeft, &resourceNameChanged};

void showDesktopChanged(void *, org_kde_plasma_window_management *, uint32_t) { }

void window(void *data, org_kde_plasma_window_management *, uint32_t id)
{
    static_cast<PlasmaWindows *>(data)->announced(id, nullptr, false);
}

void stackingOrderChanged(void *, org_kde_plasma_window_management *, wl_array *) { }

void stackingOrderUuidChanged(void *, org_kde_plasma_window_management *, const char *) { }

void windowWithUuid(void *data, org_kde_plasma_window_management *, uint32_t id, const char *uuid)
{
    static_cast<PlasmaWindows *>(data)->announced(id, uuid, true);
}

const org_kde_plasma_window_management_listener managementListener {&showDesktopChanged, &window,
    &stackingOrderChanged, &stackingOrderUuidChanged, &windowWithUuid};

} // namespace

std::unique_ptr<PlasmaWindows> PlasmaWindows::bind(const Display &display)
{
    auto *manager = static_cast<org_kde_plasma_window_management *>(
        display.bind(&org_kde_plasma_window_management_interface, newestVersion));
    if (!manager)
        return nullptr;
    std::unique_ptr<PlasmaWindows> windows(new PlasmaWindows(manager));
    // The listener keeps this raw address, so the object must stay where it is on the heap for as
    // long as the manager lives.
    org_kde_plasma_window_management_add_listener(manager, &managementListener, windows.get());
    return windows;
}

PlasmaWindows::PlasmaWindows(org_kde_plasma_window_management *manager)
    : m_manager(manager)
{ }

PlasmaWindows::~PlasmaWindows()
{
    // The keys are owned proxies; each is destroyed before the manager they came from.
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it)
        org_kde_plasma_window_destroy(it.key());
    org_kde_plasma_window_management_destroy(m_manager);
}

std::optional<QString> PlasmaWindows::activeAppId() const
{
    // An active window whose app id is unset or blank is passed over, so there can be an active
    // window and still no result here.
    for (const Window &window : m_windows) {
        if (window.active && !window.appId.trimmed().isEmpty())
            return window.appId.trimmed();
    }
    return std::nullopt;
}

std::optional<std::pair<PlasmaWindows::Id, QString>> PlasmaWindows::activated() const
{
    return firstWith(m_windows, &Window::active);
}

// An id outlives its window, so it is resolved on every use; null tells isOpen() and activate()
// that the window is gone.
org_kde_plasma_window *PlasmaWindows::handle(Id id) const
{
    return handleWithId(m_windows, id);
}

bool PlasmaWindows::isOpen(Id id) const
{
    return handle(id) != nullptr;
}

bool PlasmaWindows::isActivated(Id id) const
{
    return hasFlag(m_windows, id, &Window::active);
}

void PlasmaWindows::activate(Id id, wl_seat *) const
{
    // The first argument selects the bits to change and the second gives their values, so other
    // states stay as they are. The record's own flag changes only when the compositor reports the
    // new state.
    if (org_kde_plasma_window *window = handle(id))
        org_kde_plasma_window_set_state(window, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
            ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
}

void PlasmaWindows::announced(quint32 id, const char *uuid, bool withUuid)
{
    // A compositor speaking the newer version may announce each window both ways: it
    // is taken once, by its UUID.
    const bool byUuid = org_kde_plasma_window_management_get_version(m_manager) >= uuidVersion;
    // At version 13 or later the plain announcement is ignored and the one with a UUID is taken;
    // at version 12 the window is fetched by its numeric id.
    if (withUuid != byUuid)
        return;
    org_kde_plasma_window *window = byUuid
        ? org_kde_plasma_window_management_get_window_by_uuid(m_manager, uuid)
        : org_kde_plasma_window_management_get_window(m_manager, id);
    m_windows.insert(window, {});
    // Counted here because a proxy's address can be reused once it is destroyed, while an old id
    // must not come to mean a new window.
    m_windows[window].id = ++m_lastId;
    org_kde_plasma_window_add_listener(window, &windowListener, this);
}

void PlasmaWindows::unmapped(org_kde_plasma_window *window)
{
    // Removed first, so that no record is left with a destroyed proxy as its key and the
    // destructor cannot destroy it again. stateChanged() comes last, when the window no longer
    // counts as active.
    m_windows.remove(window);
    org_kde_plasma_window_destroy(window);
    stateChanged();
}

} // namespace wayland
