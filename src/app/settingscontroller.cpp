#include "app/settingscontroller.h"

#include "app/applog.h"
#include "app/usernotices.h"

SettingsController::SettingsController(KeyValueStore &store, UserNotices &notices,
    std::optional<AppSettings> settings, QString autostartDirectory, QObject *parent)
    : QObject(parent)
    , m_notices(notices)
    , m_persistence(store)
    , m_loginItem(std::move(autostartDirectory))
{
    if (settings) {
        m_settings = *settings;
        return;
    }
    SettingsPersistence::Loaded loaded = m_persistence.read();
    m_settings = loaded.settings;
    // Running on the defaults records everything and ignores no application: the
    // user must know. The stored document stays until a setting is changed.
    if (loaded.unreadable)
        m_notices.setUserNotice(tr("设置读取失败：%1").arg(loaded.unreadable->description()));
}

void SettingsController::setSettings(const AppSettings &settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    Q_EMIT settingsChanged();
    persistSettings();
}

void SettingsController::setRecordingPaused(bool paused)
{
    AppSettings changed = m_settings;
    changed.recordingPaused = paused;
    setSettings(changed);
}

void SettingsController::persistSettings()
{
    std::optional<Error> failure;
    if (const auto saved = m_persistence.save(m_settings); !saved)
        failure = saved.error();
    // Brought in line even when the settings file could not be written: the switch
    // says what the user wants now.
    if (m_loginItem.isEnabled() != m_settings.launchAtLogin) {
        if (const auto changed = m_loginItem.setEnabled(m_settings.launchAtLogin);
            !changed && !failure)
            failure = changed.error();
    }
    if (failure) {
        qCWarning(
            corvelApp, "The settings were not saved: %s", qUtf8Printable(failure->description()));
        m_notices.setUserNotice(tr("设置保存失败：%1").arg(failure->description()));
    }
}
