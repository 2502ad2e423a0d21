#pragma once

#include "persistence/appsettings.h"
#include "persistence/settingspersistence.h"
#include "platform/freedesktop/loginitemclient.h"

#include <QObject>
#include <QString>

#include <optional>

class KeyValueStore;
class UserNotices;

// The settings in force: what the pages, the tray and the rest of the application read
// and change. Every change is saved at once, wherever it is made, together with the
// login item it switches: a switch the user turned must hold after a restart.
class SettingsController final : public QObject
{
    Q_OBJECT

public:
    // Without settings the stored ones are loaded: the defaults when none are usable,
    // and a stored document that cannot be read at all becomes the notice.
    // The store and the notices must outlive the controller. autostartDirectory: where
    // the login item is written; the session's autostart folder when empty.
    SettingsController(KeyValueStore &store, UserNotices &notices,
        std::optional<AppSettings> settings = std::nullopt, QString autostartDirectory = {},
        QObject *parent = nullptr);

    [[nodiscard]] const AppSettings &settings() const { return m_settings; }
    // Changes the settings and saves them; the same value again changes and saves nothing.
    void setSettings(const AppSettings &settings);
    void setRecordingPaused(bool paused);

    // Saves the settings and brings the login item in line with them; a failure
    // becomes the notice.
    void persistSettings();

Q_SIGNALS:
    // Only when the value actually changed.
    void settingsChanged();

private:
    UserNotices &m_notices;
    SettingsPersistence m_persistence;
    LoginItemClient m_loginItem;
    AppSettings m_settings;
};
