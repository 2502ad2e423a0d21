#pragma once

#include "paste/applicationtargeting.h"
#include "platform/wayland/waylandpasteconnection.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

// The toplevel that was activated when the overlay opened, followed through the
// compositor's window list (foreign toplevels, or KDE's window management), with its
// app_id.
class WaylandToplevelTarget final : public QObject, public ApplicationTargeting
{
    Q_OBJECT
public:
    // The compositor moves the keyboard focus with the activation, but a key sent
    // before it has done so goes to the window that still has it.
    static constexpr std::chrono::milliseconds activationTimeout {500};

    WaylandToplevelTarget(std::shared_ptr<WaylandPasteConnection> connection,
        WaylandPasteConnection::Id toplevel, QString appId);
    ~WaylandToplevelTarget() override;

    // The toplevel activated now, or nothing.
    [[nodiscard]] static std::unique_ptr<WaylandToplevelTarget> current(
        const std::shared_ptr<WaylandPasteConnection> &connection);

    [[nodiscard]] QStringList applicationClasses() const override;
    // The compositor has closed the toplevel, or the connection is gone.
    [[nodiscard]] bool isTerminated() const override;
    // Asks the compositor to activate the toplevel on our seat, and answers once it
    // reports the toplevel activated after handling the request, or false after
    // activationTimeout or when the toplevel closes; from the event loop.
    void activate(Activated activated) override;

private:
    void check();
    void answer(bool ready);

    std::shared_ptr<WaylandPasteConnection> m_connection;
    WaylandPasteConnection::Id m_toplevel;
    QString m_appId;
    QTimer m_timeout;
    Activated m_activated;
    // The compositor has handled the request: a state reported since is its answer.
    bool m_handled = false;
    quint64 m_attempt = 0;
};
