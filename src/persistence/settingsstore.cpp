#include "persistence/settingsstore.h"

#include <QMetaType>

SettingsStore::SettingsStore()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Corvel"),
        QStringLiteral("Corvel"))
{ }

SettingsStore::SettingsStore(const QString &fileName)
    : m_settings(fileName, QSettings::IniFormat)
{ }

std::optional<QByteArray> SettingsStore::data(const QString &key) const
{
    const QVariant value = m_settings.value(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

Result<void> SettingsStore::setData(const QString &key, const QByteArray &value)
{
    return write(key, value);
}

bool SettingsStore::boolean(const QString &key) const
{
    const QVariant value = m_settings.value(key);
    // INI files keep no types: a boolean comes back as the text "true".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1StringView("true");
}

Result<void> SettingsStore::setBoolean(const QString &key, bool value)
{
    return write(key, value);
}

Result<void> SettingsStore::write(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
    m_settings.sync();
    switch (m_settings.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return fail(Error::Kind::settingsStore,
            QStringLiteral("%1 cannot be written").arg(m_settings.fileName()));
    case QSettings::FormatError:
        return fail(Error::Kind::settingsStore,
            QStringLiteral("%1 is not a valid settings file").arg(m_settings.fileName()));
    }
    return {};
}
