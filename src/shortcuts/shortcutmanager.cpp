#include "shortcuts/shortcutmanager.h"

#include "shortcuts/shortcutregistering.h"
#include "shortcuts/shortcutslog.h"

#include <memory>

Q_LOGGING_CATEGORY(corvelShortcuts, "corvel.shortcuts", QtInfoMsg)

namespace {

// A refusal leaves the default in the mapping with no hot key behind it.
void registerShowHistory(ShortcutRegistering &registrar, const Shortcut &shortcut)
{
    registrar.registerShortcut(shortcut, ShortcutAction::showHistory, [shortcut](bool registered) {
        if (!registered)
            qCWarning(corvelShortcuts,
                "The show-history hot key %s was refused: another program holds it, or the "
                "desktop gives applications no global keys",
                qUtf8Printable(displayString(shortcut)));
    });
}

void report(const ShortcutManager::Updated &updated, const UpdateOutcome &outcome)
{
    if (updated)
        updated(outcome);
}

} // namespace

ShortcutManager::ShortcutManager(ShortcutRegistering &registrar, QObject *parent)
    : QObject(parent)
    , m_registrar(registrar)
    , m_shortcuts(defaultShortcuts())
{
    registerShowHistory(m_registrar, m_shortcuts.value(ShortcutAction::showHistory));
    connect(&m_registrar, &ShortcutRegistering::pressed, this, &ShortcutManager::handlePress);
}

std::optional<ShortcutAction> ShortcutManager::conflictOf(
    ShortcutAction action, const Shortcut &shortcut) const
{
    for (auto it = m_shortcuts.cbegin(); it != m_shortcuts.cend(); ++it) {
        if (it.key() != action && it.value() == shortcut)
            return it.key();
    }
    return std::nullopt;
}

void ShortcutManager::update(ShortcutAction action, const Shortcut &shortcut, Updated updated)
{
    if (const auto other = conflictOf(action, shortcut)) {
        report(updated, UpdateOutcome::conflict(*other));
        return;
    }
    if (action != ShortcutAction::showHistory) {
        ShortcutMap changed = m_shortcuts;
        changed.insert(action, shortcut);
        setShortcuts(changed);
        report(updated, UpdateOutcome::accepted());
        return;
    }
    const QPointer<ShortcutManager> manager(this);
    m_registrar.registerShortcut(
        shortcut, action, [manager, shortcut, updated = std::move(updated)](bool registered) {
            if (manager)
                manager->finishShowHistoryUpdate(shortcut, registered, updated);
        });
}

void ShortcutManager::finishShowHistoryUpdate(
    const Shortcut &shortcut, bool registered, const Updated &updated)
{
    if (!registered) {
        report(updated, UpdateOutcome::registrationFailed());
        return;
    }
    // Another action may have taken the combination while the system was answering.
    if (const auto other = conflictOf(ShortcutAction::showHistory, shortcut)) {
        m_registrar.unregisterShortcut(shortcut);
        report(updated, UpdateOutcome::conflict(*other));
        return;
    }
    if (m_suspensions > 0) {
        // Only asked whether the system would take it; nothing is held until the
        // suspension ends.
        m_registrar.unregisterShortcut(shortcut);
    } else {
        // The registrar holds a combination once, so registering the current shortcut
        // again keeps its hot key; releasing it now would lose it.
        const auto previous = m_shortcuts.constFind(ShortcutAction::showHistory);
        if (previous != m_shortcuts.cend() && previous.value() != shortcut)
            m_registrar.unregisterShortcut(previous.value());
    }
    ShortcutMap changed = m_shortcuts;
    changed.insert(ShortcutAction::showHistory, shortcut);
    setShortcuts(changed);
    report(updated, UpdateOutcome::accepted());
}

void ShortcutManager::resetToDefaults()
{
    // The hot key is already released, so only the mapping changes; resume() registers the default
    // later.
    if (m_suspensions > 0) {
        setShortcuts(defaultShortcuts());
        return;
    }
    // Releases first, unlike update(): if the current shortcut is already the default, the reverse
    // order would let go of the key just registered.
    if (const auto current = m_shortcuts.constFind(ShortcutAction::showHistory);
        current != m_shortcuts.cend())
        m_registrar.unregisterShortcut(current.value());
    setShortcuts(defaultShortcuts());
    registerShowHistory(m_registrar, m_shortcuts.value(ShortcutAction::showHistory));
}

ShortcutManager::Suspension ShortcutManager::suspendHotKeys()
{
    // Tests the count before raising it, so only the first of several overlapping suspensions
    // releases the hot key.
    if (m_suspensions++ == 0) {
        if (const auto current = m_shortcuts.constFind(ShortcutAction::showHistory);
            current != m_shortcuts.cend())
            m_registrar.unregisterShortcut(current.value());
    }
    return Suspension(this);
}

void ShortcutManager::resume()
{
    // With two suspensions alive, the first to end takes the count from 2 to 1 and registers
    // nothing; the second takes it to 0.
    if (--m_suspensions == 0) {
        if (const auto current = m_shortcuts.constFind(ShortcutAction::showHistory);
            current != m_shortcuts.cend())
            registerShowHistory(m_registrar, current.value());
    }
}

ShortcutManager::Suspension::Suspension(ShortcutManager *manager)
    : m_manager(manager)
{ }

// The source is left without a manager, so its destructor does not end the suspension a second
// time.
ShortcutManager::Suspension::Suspension(Suspension &&other) noexcept
    : m_manager(std::exchange(other.m_manager, nullptr))
{ }

ShortcutManager::Suspension &ShortcutManager::Suspension::operator=(Suspension &&other) noexcept
{
    // The suspension held so far ends before the other is taken over. Without this test,
    // self-assignment would end the suspension that is meant to be kept.
    if (this != &other) {
        if (m_manager)
            m_manager->resume();
        m_manager = std::exchange(other.m_manager, nullptr);
    }
    return *this;
}

ShortcutManager::Suspension::~Suspension()
{
    // The QPointer becomes null when the manager is destroyed, so a suspension may outlive it.
    if (m_manager)
        m_manager->resume();
}

void ShortcutManager::setOnAction(std::function<void(ShortcutAction)> onAction)
{
    m_onAction = std::move(onAction);
}

void ShortcutManager::handlePress(quint32 hotKeyId)
{
    const std::optional<ShortcutAction> action = actionForHotKeyId(hotKeyId);
    // An id without an action, or a press before a callback is set, is ignored.
    if (action && m_onAction)
        m_onAction(*action);
}

void ShortcutManager::setShortcuts(const ShortcutMap &shortcuts)
{
    if (shortcuts == m_shortcuts)
        return;
    // Assigned before the signal, so that listeners read the new mapping.
    m_shortcuts = shortcuts;
    Q_EMIT shortcutsChanged();
}

void applyStoredShortcuts(ShortcutManager &manager, const ShortcutMap &stored)
{
    // Declaration order keeps start-up the same on every run. An entry that
    // conflicts may only be waiting for another action to move off its shortcut
    // (the user swapped them through a third one), so conflicts are retried for
    // as long as a pass makes progress. Conflicts are found at once; a hot key the
    // system answers later counts as progress.
    QList<ShortcutAction> pending;
    for (ShortcutAction action : allShortcutActions) {
        if (stored.contains(action))
            pending.append(action);
    }
    bool progressed = true;
    while (progressed && !pending.isEmpty()) {
        progressed = false;
        QList<ShortcutAction> conflicting;
        for (ShortcutAction action : pending) {
            // Outlives this call when the answer comes later.
            auto answer = std::make_shared<std::optional<UpdateOutcome::Kind>>();
            manager.update(action, stored.value(action),
                [answer](const UpdateOutcome &outcome) { *answer = outcome.kind(); });
            if (*answer == UpdateOutcome::Kind::conflict)
                conflicting.append(action);
            else if (*answer != UpdateOutcome::Kind::registrationFailed)
                progressed = true;
        }
        pending = conflicting;
    }
    for (ShortcutAction action : std::as_const(pending))
        qCWarning(corvelShortcuts,
            "The stored shortcut of %s conflicts with another and was left "
            "unused",
            qUtf8Printable(rawValue(action)));
}
