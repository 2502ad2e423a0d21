/*
 * Carries shortcut changes to the manager, which holds the list in force, and from there to the
 * store, and turns refusals into notices. Saving writes the manager's whole list, so it has to
 * come after the manager has taken the change. Loading goes the other way and writes nothing back.
 */
#include "app/shortcutcontroller.h"

#include "app/applog.h"
#include "app/usernotices.h"
#include "shortcuts/shortcutmanager.h"

#include <QPointer>

ShortcutController::ShortcutController(
    ShortcutManager &manager, KeyValueStore &store, UserNotices &notices, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_persistence(store)
    , m_notices(notices)
{ }

void ShortcutController::applyStored()
{
    applyStoredShortcuts(m_manager, m_persistence.load());
}

void ShortcutController::updateShortcut(ShortcutAction action, const Shortcut &shortcut)
{
    // The answer can arrive after this controller is gone; the guarded pointer is then null and
    // the outcome is dropped, neither stored nor reported.
    const QPointer<ShortcutController> controller(this);
    m_manager.update(action, shortcut, [controller](const UpdateOutcome &outcome) {
        if (!controller)
            return;
        switch (outcome.kind()) {
        case UpdateOutcome::Kind::registrationFailed:
            controller->m_notices.setUserNotice(tr("系统无法注册该快捷键，已保留原设置"));
            return;
        case UpdateOutcome::Kind::conflict:
            //: %1 names the action that already uses the shortcut.
            controller->m_notices.setUserNotice(
                tr("快捷键与 %1 冲突").arg(noticeName(*outcome.conflictingAction())));
            return;
        case UpdateOutcome::Kind::accepted:
            controller->save();
            // Takes down an earlier refusal, and equally a standing notice about something else.
            controller->m_notices.setUserNotice(std::nullopt);
            return;
        }
    });
}

QString ShortcutController::shortcutDisplay(ShortcutAction action) const
{
    const auto shortcut = m_manager.shortcuts().find(action);
    // An action without an entry in the manager's list gets the dash, so callers need no empty
    // case.
    if (shortcut == m_manager.shortcuts().end())
        return QStringLiteral("—");
    return displayString(*shortcut);
}

void ShortcutController::resetShortcuts()
{
    m_manager.resetToDefaults();
    // Stored again even when nothing changed, so that a damaged list is replaced.
    save();
}

void ShortcutController::save()
{
    // A failed save keeps the change for this run; the next change saves again.
    if (const auto saved = m_persistence.save(m_manager.shortcuts()); !saved)
        qCWarning(corvelApp, "The shortcuts were not saved: %s",
            qUtf8Printable(saved.error().description()));
}
