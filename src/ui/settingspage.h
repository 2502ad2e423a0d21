#pragma once

#include "persistence/appsettings.h"

#include <QWidget>

#include <functional>

class SettingsController;
class QCheckBox;
class QVBoxLayout;

// What the general and privacy pages share: a grouped form, one section under the
// other, that scrolls when it outgrows the window, with controls bound to fields of
// the settings in force. An edit goes straight into the controller (the settings view
// saves it), and every control follows the settings, whoever changed them.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPage(SettingsController &settings, QWidget *parent = nullptr);

protected:
    // A new section at the end: its header (none when empty) over a framed group.
    // Returns the layout the section's rows go into.
    QVBoxLayout *addSection(const QString &header = {});
    // A switch for one field of the settings.
    QCheckBox *addSwitch(QVBoxLayout *section, const QString &text, bool AppSettings::*field,
        const QString &objectName);
    // A row with a label on the left and the control it names on the right.
    void addLabelledRow(QVBoxLayout *section, const QString &label, QWidget *control);
    // Makes a copy of the settings, lets change edit it and hands it to the controller.
    void edit(const std::function<void(AppSettings &)> &change);
    // Calls show with the settings now and after each change of them.
    void follow(std::function<void(const AppSettings &)> show);

private:
    SettingsController &m_settings;
    QVBoxLayout *m_sections;
};
