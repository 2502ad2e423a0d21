#pragma once

#include "shortcuts/shortcut.h"
#include "shortcuts/shortcutpersistence.h"

#include <QObject>
#include <QString>

class KeyValueStore;
class ShortcutManager;
class UserNotices;

// The shortcuts as the user changes them: each change checked by the manager, the
// accepted ones stored, the refused ones reported in the notice.
class ShortcutController final : public QObject
{
    Q_OBJECT

public:
    // Everything given must outlive the controller.
    ShortcutController(ShortcutManager &manager, KeyValueStore &store, UserNotices &notices,
        QObject *parent = nullptr);

    [[nodiscard]] ShortcutManager &manager() const { return m_manager; }

    // Applies the stored shortcuts over the defaults, at start-up.
    void applyStored();
    // Applies a recorded shortcut once the system has answered; a refusal or conflict
    // becomes the notice, an accepted change is stored and clears it.
    void updateShortcut(ShortcutAction action, const Shortcut &shortcut);
    // The current shortcut of an action as shown to the user, or "—".
    [[nodiscard]] QString shortcutDisplay(ShortcutAction action) const;
    // Every shortcut back to its default, and the whole list stored again.
    void resetShortcuts();

private:
    void save();

    ShortcutManager &m_manager;
    ShortcutPersistence m_persistence;
    UserNotices &m_notices;
};
