/*
 * Turns stored bytes into settings and back, and reads the hand-edited list of terminal classes.
 * Neither reader fails outright: a caller gets whatever could be used, with defaults or an empty
 * list for the rest. Only save() writes to the store.
 */
#include "persistence/settingspersistence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(corvelSettings, "corvel.settings", QtInfoMsg)

SettingsPersistence::Loaded SettingsPersistence::read() const
{
    const std::optional<QByteArray> stored = m_store.data(m_key);
    if (!stored) {
        // data() is also empty for a value of another type, so contains() separates a first start,
        // which is no error, from an unusable value.
        if (!m_store.contains(m_key))
            return {};
        // Written by hand as a text, say: not what a save writes.
        Error unusable(Error::Kind::invalidJson, QStringLiteral("not a data value"));
        qCWarning(corvelSettings, "The stored settings are unusable, the defaults apply: %s",
            qUtf8Printable(unusable.description()));
        return {AppSettings {}, std::move(unusable)};
    }
    QStringList unreadable;
    auto settings = AppSettings::fromJsonByField(*stored, unreadable);
    if (!settings) {
        qCWarning(corvelSettings, "The stored settings are unusable, the defaults apply: %s",
            qUtf8Printable(settings.error().description()));
        return {AppSettings {}, settings.error()};
    }
    if (!unreadable.isEmpty())
        qCWarning(corvelSettings, "Stored settings that could not be read take their defaults: %s",
            qUtf8Printable(unreadable.join(QStringLiteral(", "))));
    // Fields that fell back are only logged; the caller sees no error for them.
    return {*settings, std::nullopt};
}

Result<void> SettingsPersistence::save(const AppSettings &settings)
{
    return m_store.setData(m_key, settings.toJson());
}

QStringList loadTerminalClasses(const KeyValueStore &store, const QString &key)
{
    const std::optional<QByteArray> stored = store.data(key);
    // A value that is not binary data also ends here, without a warning.
    if (!stored)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    // Malformed text gives a null document and fails here too; valid JSON such as {"a":1} leaves
    // NoError, hence the separate wording.
    if (!document.isArray()) {
        qCWarning(corvelSettings, "%s is not a list of window classes and is ignored: %s",
            qUtf8Printable(key),
            qUtf8Printable(error.error == QJsonParseError::NoError ? QStringLiteral("not an array")
                                                                   : error.errorString()));
        return {};
    }
    QStringList classes;
    for (const QJsonValue &entry : document.array()) {
        // " term " is kept as "term", while "  " is left out; duplicates stay.
        if (entry.isString() && !entry.toString().trimmed().isEmpty())
            classes.append(entry.toString().trimmed());
        else
            qCWarning(corvelSettings, "An entry of %s that is not a window class is left out",
                qUtf8Printable(key));
    }
    return classes;
}
