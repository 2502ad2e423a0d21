/*
 * Converts a capture's source to and from JSON and supplies the translated name for an unknown
 * one. Reading stops at the first member that fails and passes its error on.
 */
#include "model/clipboardsource.h"

#include "model/jsonreader.h"

#include <QCoreApplication>

QString ClipboardSource::unknownName()
{
    return QCoreApplication::translate("ClipboardSource", "未知应用");
}

QJsonObject ClipboardSource::toJson() const
{
    QJsonObject object {{QStringLiteral("name"), name}};
    // An absent identifier leaves the key out, which fromJson() reads back as absent; an empty one
    // is still written.
    if (bundleIdentifier)
        object.insert(QStringLiteral("bundleIdentifier"), *bundleIdentifier);
    return object;
}

Result<ClipboardSource> ClipboardSource::fromJson(const QJsonValue &value)
{
    const auto object = JsonReader::object(value, QLatin1StringView("source"));
    if (!object)
        return std::unexpected(object.error());
    const auto bundleIdentifier
        = JsonReader::optionalString(*object, QLatin1StringView("bundleIdentifier"));
    if (!bundleIdentifier)
        return std::unexpected(bundleIdentifier.error());
    const auto name = JsonReader::string(*object, QLatin1StringView("name"));
    if (!name)
        return std::unexpected(name.error());
    return ClipboardSource {*bundleIdentifier, *name};
}
