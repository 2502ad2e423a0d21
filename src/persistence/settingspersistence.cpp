/*
 * Loads and saves the settings as JSON through the key-value store, falling back to defaults so
 * that loading always yields usable settings.
 */
#include "persistence/settingspersistence.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(corvelSettings, "corvel.settings", QtInfoMsg)

AppSettings SettingsPersistence::load() const
{
    const std::optional<QByteArray> stored = m_store.data(m_key);
    // Nothing stored is normal, as on a first run, so no warning is logged, unlike for a document
    // that cannot be used.
    if (!stored)
        return {};
    QStringList unreadable;
    auto settings = AppSettings::fromJsonByField(*stored, unreadable);
    if (!settings) {
        qCWarning(corvelSettings, "The stored settings are unusable, the defaults apply: %s",
            qUtf8Printable(settings.error().description()));
        return {};
    }
    if (!unreadable.isEmpty())
        qCWarning(corvelSettings, "Stored settings that could not be read take their defaults: %s",
            qUtf8Printable(unreadable.join(QStringLiteral(", "))));
    return *settings;
}

Result<void> SettingsPersistence::save(const AppSettings &settings)
{
    return m_store.setData(m_key, settings.toJson());
}
