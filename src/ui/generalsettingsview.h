#pragma once

#include "ui/settingspage.h"

#include <QMessageBox>
#include <QPointer>

// The general settings: login and sound, what choosing an item does, and how long
// the history is kept, with the button that deletes it after asking.
class GeneralSettingsView final : public SettingsPage
{
    Q_OBJECT

public:
    explicit GeneralSettingsView(AppModel &model, QWidget *parent = nullptr);

    // The question before the history is deleted, while it is asked.
    [[nodiscard]] QMessageBox *clearHistoryAlert() const { return m_confirmClearHistory; }

private:
    void confirmClearHistory();

    QPointer<QMessageBox> m_confirmClearHistory;
};
