#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Strict readers for stored JSON: a member of the wrong type is an error, never a
// silent default, and unknown members are left alone. Errors name the member.
namespace JsonReader {

[[nodiscard]] Result<QJsonObject> object(const QJsonValue &value, QLatin1StringView what);
[[nodiscard]] Result<QJsonArray> array(const QJsonValue &value, QLatin1StringView what);
[[nodiscard]] Result<QString> string(const QJsonObject &object, QLatin1StringView key);
[[nodiscard]] Result<bool> boolean(const QJsonObject &object, QLatin1StringView key);
// A JSON number with no fractional part that fits in 64 bits.
[[nodiscard]] Result<qint64> integer(const QJsonObject &object, QLatin1StringView key);
// Missing or null reads as absent; any other non-string is an error.
[[nodiscard]] Result<std::optional<QString>> optionalString(
    const QJsonObject &object, QLatin1StringView key);
// Standard Base64 with padding; missing or null reads as absent.
[[nodiscard]] Result<std::optional<QByteArray>> optionalBase64(
    const QJsonObject &object, QLatin1StringView key);
// Parses a whole document; text that is not JSON is an error.
[[nodiscard]] Result<QJsonValue> parse(const QByteArray &json);

// Compact UTF-8 text of an object or array.
[[nodiscard]] QByteArray compact(const QJsonObject &object);
[[nodiscard]] QByteArray compact(const QJsonArray &array);

} // namespace JsonReader
