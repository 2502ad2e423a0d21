#include "persistence/settingsstore.h"

#include <QMetaType>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

// Each operation opens its own QSettings: one keeps the first error it ever met as
// its status, so a long-lived one would report every later save as failed. Qt shares
// the parsed file between them, so this costs no re-reading.

SettingsStore::SettingsStore()
    : SettingsStore(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Corvel/Corvel.conf"))
{ }

SettingsStore::SettingsStore(QString fileName)
    : m_fileName(std::move(fileName))
{ }

bool SettingsStore::contains(const QString &key) const
{
    // A key present in the file always reads as some value, an empty text at least.
    return read(key).isValid();
}

std::optional<QByteArray> SettingsStore::data(const QString &key) const
{
    const QVariant value = read(key);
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
    const QVariant value = read(key);
    // INI files keep no types: read from the file, a boolean comes back as the text
    // "true"; only Qt's in-process copy of a value just written keeps the type.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1StringView("true");
}

Result<void> SettingsStore::setBoolean(const QString &key, bool value)
{
    return write(key, value);
}

QVariant SettingsStore::read(const QString &key) const
{
    return QSettings(m_fileName, QSettings::IniFormat).value(key);
}

Result<void> SettingsStore::write(const QString &key, const QVariant &value)
{
    QSettings settings(m_fileName, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return fail(Error::Kind::settingsStore,
            QStringLiteral("%1 cannot be written").arg(settings.fileName()));
    case QSettings::FormatError:
        return fail(Error::Kind::settingsStore,
            QStringLiteral("%1 is not a valid settings file").arg(settings.fileName()));
    }
    return {};
}
