#pragma once

#include "platform/freedesktop/portalshortcutregistrar.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

// Whether the desktop's portal offers GlobalShortcuts, asked without waiting for it: a
// portal the session bus starts on request may take seconds to answer. The bus itself
// says at once when there is no portal at all.
class PortalShortcutsOffer final : public QObject
{
    Q_OBJECT
public:
    explicit PortalShortcutsOffer(QDBusConnection bus = QDBusConnection::sessionBus(),
        PortalShortcutRegistrar::Portal portal = {}, QObject *parent = nullptr);

    // The interface's version, 0 for none; nothing before the portal has answered.
    [[nodiscard]] std::optional<uint> version() const { return m_version; }
    // Waits at most timeoutMs for the answer, for a command that prints it and ends.
    [[nodiscard]] uint waitForVersion(int timeoutMs = 3000);

    [[nodiscard]] const QDBusConnection &bus() const { return m_bus; }
    [[nodiscard]] const PortalShortcutRegistrar::Portal &portal() const { return m_portal; }

Q_SIGNALS:
    // Once, when the portal answers (or fails to).
    void answered(uint version);

private:
    void take(uint version);

    QDBusConnection m_bus;
    PortalShortcutRegistrar::Portal m_portal;
    std::optional<uint> m_version;
};

// Registers through the portal once it says it offers GlobalShortcuts, else through the
// fallback; until then every registration and release waits, in order.
class PortalOrFallbackRegistrar final : public ShortcutRegistering
{
    Q_OBJECT
public:
    using MakeFallback = std::function<std::unique_ptr<ShortcutRegistering>()>;

    // The offer must outlive the registrar.
    PortalOrFallbackRegistrar(
        PortalShortcutsOffer &offer, MakeFallback makeFallback, QObject *parent = nullptr);

    void registerShortcut(
        const Shortcut &shortcut, ShortcutAction action, Registered registered) override;
    void unregisterShortcut(const Shortcut &shortcut) override;

    // The registrar chosen, or nothing while the portal has not answered.
    [[nodiscard]] ShortcutRegistering *chosen() const { return m_chosen.get(); }

private:
    struct Registration
    {
        Shortcut shortcut;
        ShortcutAction action;
        Registered registered;
    };
    using Waiting = std::variant<Registration, Shortcut>;

    void choose(uint version);

    PortalShortcutsOffer &m_offer;
    MakeFallback m_makeFallback;
    std::unique_ptr<ShortcutRegistering> m_chosen;
    QList<Waiting> m_waiting;
};
