#include "persistence/settingspersistence.h"

AppSettings SettingsPersistence::load() const
{
    const std::optional<QByteArray> stored = m_store.data(m_key);
    if (!stored)
        return {};
    return AppSettings::fromJson(*stored).value_or(AppSettings {});
}

Result<void> SettingsPersistence::save(const AppSettings &settings)
{
    return m_store.setData(m_key, settings.toJson());
}
