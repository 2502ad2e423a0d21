#pragma once

#include "ui/settingspage.h"

#include <functional>

class LinkPreviewService;
class QCompleter;
class UserNotices;
class QLineEdit;
class QVBoxLayout;

// The privacy settings: what is kept out of the history, the applications whose
// copies are never recorded, clearing on quit and the link preview cache.
class PrivacySettingsView final : public SettingsPage
{
    Q_OBJECT

public:
    // What the page needs besides the settings; all of it must outlive the page.
    struct Services
    {
        UserNotices &notices;
        // Its cache is emptied from here.
        LinkPreviewService &linkPreviews;
        // What the ignored-applications field offers.
        std::function<QStringList()> applicationIdSuggestions;
        // Whether the desktop can keep the overlay out of screen captures.
        bool canHideFromScreenCapture = false;
    };

    PrivacySettingsView(SettingsController &settings, Services services, QWidget *parent = nullptr);

    // Offers the installed applications and those found in the history as the user
    // types an identifier.
    [[nodiscard]] QCompleter *completer() const;

private:
    void addIgnoredApplication();
    void showIgnoredApplications(const QSet<QString> &identifiers);

    Services m_services;
    QVBoxLayout *m_ignoredRows;
    QLineEdit *m_ignoredBundleIdentifier;
    // The rows on show, so that they are rebuilt only when the set changes.
    QStringList m_shownIdentifiers;
};
