#pragma once

#include "shortcuts/shortcut.h"

#include <QHash>
#include <QWidget>

class ShortcutController;
class ShortcutRecorderButton;

// The keyboard shortcut page of the settings window: one recorder per action, in
// three groups, and a button that puts every shortcut back to its default.
class ShortcutSettingsView final : public QWidget
{
    Q_OBJECT

public:
    // hotKeyInstructions: how to reach the history where the desktop has no global hot
    // key for Corvel, shown under its shortcut; none where it has.
    explicit ShortcutSettingsView(ShortcutController &shortcuts,
        const QString &hotKeyInstructions = {}, QWidget *parent = nullptr);

    // The recorder on an action's row.
    [[nodiscard]] ShortcutRecorderButton *recorder(ShortcutAction action) const
    {
        return m_recorders.value(action);
    }

private:
    void showShortcuts();

    ShortcutController &m_shortcuts;
    QHash<ShortcutAction, ShortcutRecorderButton *> m_recorders;
};
