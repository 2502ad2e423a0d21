#pragma once

#include "platform/wayland/windowlist.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace wayland {

class Display;

// The toplevel windows of a wlroots compositor, followed through its
// foreign-toplevel protocol: which one is activated, and its app_id.
class ForeignToplevels final : public WindowList
{
public:
    // Null when the compositor does not offer the protocol.
    [[nodiscard]] static std::unique_ptr<ForeignToplevels> bind(const Display &display);
    ~ForeignToplevels();
    ForeignToplevels(const ForeignToplevels &) = delete;
    ForeignToplevels &operator=(const ForeignToplevels &) = delete;

    // The app_id of the activated toplevel as last reported; nothing when none is
    // activated or it named no application.
    [[nodiscard]] std::optional<QString> activatedAppId() const;

    [[nodiscard]] std::optional<std::pair<Id, QString>> activated() const override;
    [[nodiscard]] bool isOpen(Id id) const override;
    // What the compositor reported last, also when its "done" has not come yet: the
    // state changes at once, and the compositor sends "done" only when it is idle.
    [[nodiscard]] bool isActivated(Id id) const override;
    void activate(Id id, wl_seat *seat) const override;
    [[nodiscard]] QList<ApplicationHints> applications() const override
    {
        return applicationsOf(m_toplevels);
    }

    // The protocol's events; public for its C callbacks alone.
    struct Toplevel
    {
        Id id = 0;
        QString appId;
        bool activated = false;
        // Changes take effect together at the next "done".
        QString pendingAppId;
        bool pendingActivated = false;
    };
    void added(zwlr_foreign_toplevel_handle_v1 *handle);
    void closed(zwlr_foreign_toplevel_handle_v1 *handle);
    void managerFinished();
    void stateChanged() const { notifyChanged(); }
    QHash<zwlr_foreign_toplevel_handle_v1 *, Toplevel> &toplevels() { return m_toplevels; }

private:
    explicit ForeignToplevels(zwlr_foreign_toplevel_manager_v1 *manager);

    zwlr_foreign_toplevel_manager_v1 *m_manager;
    QHash<zwlr_foreign_toplevel_handle_v1 *, Toplevel> m_toplevels;
    Id m_lastId = 0;

    [[nodiscard]] zwlr_foreign_toplevel_handle_v1 *handle(Id id) const;
};

} // namespace wayland
