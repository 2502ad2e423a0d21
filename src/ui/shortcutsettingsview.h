#pragma once

#include <QWidget>

class AppModel;

// The keyboard shortcut page of the settings window.
class ShortcutSettingsView final : public QWidget
{
    Q_OBJECT

public:
    explicit ShortcutSettingsView(AppModel &model, QWidget *parent = nullptr);
};
