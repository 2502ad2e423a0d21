#pragma once

#include "shortcuts/shortcut.h"

#include <QHash>
#include <QWidget>

class AppModel;
class ShortcutRecorderButton;

// The keyboard shortcut page of the settings window: one recorder per action, in
// three groups, and a button that puts every shortcut back to its default.
class ShortcutSettingsView final : public QWidget
{
    Q_OBJECT

public:
    explicit ShortcutSettingsView(AppModel &model, QWidget *parent = nullptr);

    // The recorder on an action's row.
    [[nodiscard]] ShortcutRecorderButton *recorder(ShortcutAction action) const
    {
        return m_recorders.value(action);
    }

private:
    void showShortcuts();

    AppModel &m_model;
    QHash<ShortcutAction, ShortcutRecorderButton *> m_recorders;
};
