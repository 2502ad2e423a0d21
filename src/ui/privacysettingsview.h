#pragma once

#include "ui/settingspage.h"

class QCompleter;
class QLineEdit;
class QVBoxLayout;

// The privacy settings: what is kept out of the history, the applications whose
// copies are never recorded, clearing on quit and the link preview cache.
class PrivacySettingsView final : public SettingsPage
{
    Q_OBJECT

public:
    explicit PrivacySettingsView(AppModel &model, QWidget *parent = nullptr);

    // Offers the installed applications and those found in the history as the user
    // types an identifier.
    [[nodiscard]] QCompleter *completer() const;

private:
    void addIgnoredApplication();
    void showIgnoredApplications(const QSet<QString> &identifiers);

    QVBoxLayout *m_ignoredRows;
    QLineEdit *m_ignoredBundleIdentifier;
    // The rows on show, so that they are rebuilt only when the set changes.
    QStringList m_shownIdentifiers;
};
