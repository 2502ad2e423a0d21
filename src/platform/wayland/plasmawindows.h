#pragma once

#include "platform/wayland/windowlist.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

struct org_kde_plasma_window;
struct org_kde_plasma_window_management;

namespace wayland {

class Display;

// The windows of a Plasma desktop, followed through KDE's window-management protocol:
// which one is active, its app_id, and bringing one back to the front. KWin offers the protocol
// only to a client whose desktop entry asks for it (see data/).
class PlasmaWindows final : public WindowList
{
public:
    // Null when the compositor does not offer the protocol to this client.
    [[nodiscard]] static std::unique_ptr<PlasmaWindows> bind(const Display &display);
    ~PlasmaWindows();
    PlasmaWindows(const PlasmaWindows &) = delete;
    PlasmaWindows &operator=(const PlasmaWindows &) = delete;

    // The app_id of the active window as last reported; nothing when none is active or
    // it named no application.
    [[nodiscard]] std::optional<QString> activeAppId() const;

    [[nodiscard]] std::optional<std::pair<Id, QString>> activated() const override;
    [[nodiscard]] bool isOpen(Id id) const override;
    [[nodiscard]] bool isActivated(Id id) const override;
    // KWin activates a window a client sets active, and moves the keyboard focus to it;
    // the seat is its own.
    void activate(Id id, wl_seat *seat) const override;
    [[nodiscard]] QList<ApplicationHints> applications() const override
    {
        return applicationsOf(m_windows);
    }

    // The protocol's events; public for its C callbacks alone.
    struct Window
    {
        Id id = 0;
        QString appId;
        bool active = false;
    };
    void announced(quint32 id, const char *uuid, bool withUuid);
    void unmapped(org_kde_plasma_window *window);
    QHash<org_kde_plasma_window *, Window> &windows() { return m_windows; }
    void stateChanged() const { notifyChanged(); }

private:
    explicit PlasmaWindows(org_kde_plasma_window_management *manager);

    org_kde_plasma_window_management *m_manager;
    QHash<org_kde_plasma_window *, Window> m_windows;
    Id m_lastId = 0;

    [[nodiscard]] org_kde_plasma_window *handle(Id id) const;
};

} // namespace wayland
