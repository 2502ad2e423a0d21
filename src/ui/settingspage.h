#pragma once

#include "persistence/appsettings.h"

#include <QWidget>

#include <functional>

class AppModel;
class QCheckBox;
class QVBoxLayout;

// What the general and privacy pages share: a grouped form, one section under the
// other, that scrolls when it outgrows the window, with controls bound to fields of
// the model's settings. An edit goes straight into the model (the settings view
// saves it), and every control follows the model, whoever changed it.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPage(AppModel &model, QWidget *parent = nullptr);

protected:
    [[nodiscard]] AppModel &model() const { return m_model; }

    // A new section at the end: its header (none when empty) over a framed group.
    // Returns the layout the section's rows go into.
    QVBoxLayout *addSection(const QString &header = {});
    // A switch for one field of the settings.
    QCheckBox *addSwitch(QVBoxLayout *section, const QString &text, bool AppSettings::*field,
        const QString &objectName);
    // A row with a label on the left and the control it names on the right.
    void addLabelledRow(QVBoxLayout *section, const QString &label, QWidget *control);
    // Makes a copy of the settings, lets change edit it and hands it to the model.
    void edit(const std::function<void(AppSettings &)> &change);
    // Calls show with the model's settings now and after each change of them.
    void follow(std::function<void(const AppSettings &)> show);

private:
    AppModel &m_model;
    QVBoxLayout *m_sections;
};
