#pragma once

#include "app/settingsservices.h"

#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QVBoxLayout;

// The entries of the settings sidebar, in their order.
enum class SettingsSection { general, privacy, shortcuts };

// The title of the section, in the sidebar and over its page.
[[nodiscard]] QString settingsSectionTitle(SettingsSection section);

// The settings window's content: a sidebar of the sections and, beside it, the page
// of the chosen one under its title. The pages change the settings, which save
// themselves; opening the window changes nothing.
class SettingsView final : public QWidget
{
    Q_OBJECT

public:
    // The services must outlive the view.
    explicit SettingsView(SettingsServices services, QWidget *parent = nullptr);

    // The section chosen in the sidebar; nothing chosen shows the general page.
    [[nodiscard]] std::optional<SettingsSection> selection() const;
    void setSelection(std::optional<SettingsSection> section);
    // The page on show.
    [[nodiscard]] QWidget *page() const { return m_page; }

private:
    void showPage();

    SettingsServices m_services;
    QListWidget *m_sidebar;
    QLabel *m_title;
    QVBoxLayout *m_detail;
    QWidget *m_page = nullptr;
    // The section of the page on show.
    std::optional<SettingsSection> m_shown;
};
