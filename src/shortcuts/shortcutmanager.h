#pragma once

#include "shortcuts/shortcut.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class ShortcutRegistering;

// The result of changing one action's shortcut.
class UpdateOutcome final
{
public:
    enum class Kind { accepted, conflict, registrationFailed };

    [[nodiscard]] static UpdateOutcome accepted() { return UpdateOutcome(Kind::accepted); }
    [[nodiscard]] static UpdateOutcome conflict(ShortcutAction with)
    {
        return UpdateOutcome(Kind::conflict, with);
    }
    [[nodiscard]] static UpdateOutcome registrationFailed()
    {
        return UpdateOutcome(Kind::registrationFailed);
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The action that already uses the shortcut, for a conflict.
    [[nodiscard]] std::optional<ShortcutAction> conflictingAction() const { return m_conflicting; }

    friend bool operator==(const UpdateOutcome &, const UpdateOutcome &) = default;

private:
    explicit UpdateOutcome(Kind kind, std::optional<ShortcutAction> conflicting = std::nullopt)
        : m_kind(kind)
        , m_conflicting(conflicting)
    { }

    Kind m_kind;
    std::optional<ShortcutAction> m_conflicting;
};

// Holds the shortcut of every action, keeps the show-history hot key registered in
// step with it, and turns hot-key presses into actions. Only show-history is ever
// registered with the system; the others are kept and checked for conflicts.
class ShortcutManager final : public QObject
{
    Q_OBJECT
public:
    // Starts from the defaults and registers the default show-history hot key; a
    // refusal is silent. The registrar must outlive the manager.
    explicit ShortcutManager(ShortcutRegistering &registrar, QObject *parent = nullptr);

    [[nodiscard]] const ShortcutMap &shortcuts() const { return m_shortcuts; }

    // Called once with the outcome of an update, on the main thread; before update
    // returns unless the system answers a registration later.
    using Updated = std::function<void(const UpdateOutcome &)>;

    // Rejects a shortcut that another action already uses. For show-history the
    // new hot key is registered before the old one is released, so a refusal
    // leaves the old one working; the mapping changes once the system has answered.
    void update(ShortcutAction action, const Shortcut &shortcut, Updated updated = {});
    // Every action back to its default; a refused default hot key is silent.
    void resetToDefaults();

    // Called on the main thread for every hot-key press.
    void setOnAction(std::function<void(ShortcutAction)> onAction);

    // Releases the show-history hot key until every suspension handed out is gone,
    // so that a shortcut recorder receives its combination instead of the system.
    // Changes made meanwhile are checked as usual and take hold on resumption.
    class Suspension final
    {
    public:
        Suspension(Suspension &&other) noexcept;
        Suspension &operator=(Suspension &&other) noexcept;
        Suspension(const Suspension &) = delete;
        Suspension &operator=(const Suspension &) = delete;
        ~Suspension();

    private:
        friend class ShortcutManager;
        explicit Suspension(ShortcutManager *manager);
        QPointer<ShortcutManager> m_manager;
    };
    [[nodiscard]] Suspension suspendHotKeys();
    [[nodiscard]] bool areHotKeysSuspended() const { return m_suspensions > 0; }

Q_SIGNALS:
    // Only when the mapping actually changed.
    void shortcutsChanged();

private:
    void handlePress(quint32 hotKeyId);
    [[nodiscard]] std::optional<ShortcutAction> conflictOf(
        ShortcutAction action, const Shortcut &shortcut) const;
    void finishShowHistoryUpdate(const Shortcut &shortcut, bool registered, const Updated &updated);
    void setShortcuts(const ShortcutMap &shortcuts);
    void resume();

    int m_suspensions = 0;

    ShortcutRegistering &m_registrar;
    ShortcutMap m_shortcuts;
    std::function<void(ShortcutAction)> m_onAction;
};

// Applies stored shortcuts on top of the manager's current ones at start-up;
// refused entries keep the manager's shortcut.
void applyStoredShortcuts(ShortcutManager &manager, const ShortcutMap &stored);
