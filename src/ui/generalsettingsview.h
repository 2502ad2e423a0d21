#pragma once

#include "ui/settingspage.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

// The general settings: login and sound, what choosing an item does, and how long
// the history is kept, with the button that deletes it after asking.
class GeneralSettingsView final : public SettingsPage
{
    Q_OBJECT

public:
    // clearHistory deletes the whole history once the user has confirmed it.
    GeneralSettingsView(SettingsController &settings, std::function<void()> clearHistory,
        QWidget *parent = nullptr);

    // The question before the history is deleted, while it is asked.
    [[nodiscard]] QMessageBox *clearHistoryAlert() const { return m_confirmClearHistory; }

private:
    void confirmClearHistory();

    std::function<void()> m_clearHistory;
    QPointer<QMessageBox> m_confirmClearHistory;
};
