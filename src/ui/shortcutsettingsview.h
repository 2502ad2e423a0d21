#pragma once

#include "app/settingsservices.h"
#include "shortcuts/shortcut.h"

#include <QHash>
#include <QWidget>

class ShortcutController;
class QLabel;
class ShortcutRecorderButton;

// The keyboard shortcut page of the settings window: one recorder per action, in
// three groups, and a button that puts every shortcut back to its default.
class ShortcutSettingsView final : public QWidget
{
    Q_OBJECT

public:
    // hotKeyInstructions: how to reach the history with the show-history shortcut where
    // the desktop has no global hot key for Corvel, shown under that shortcut and kept
    // in step with it; none where it has.
    explicit ShortcutSettingsView(ShortcutController &shortcuts,
        HotKeyInstructions hotKeyInstructions = {}, QWidget *parent = nullptr);

    // The recorder on an action's row.
    [[nodiscard]] ShortcutRecorderButton *recorder(ShortcutAction action) const
    {
        return m_recorders.value(action);
    }

private:
    void showShortcuts();
    [[nodiscard]] Shortcut showHistory() const;

    ShortcutController &m_shortcuts;
    HotKeyInstructions m_hotKeyInstructions;
    QHash<ShortcutAction, ShortcutRecorderButton *> m_recorders;
    QLabel *m_instructions = nullptr;
};
