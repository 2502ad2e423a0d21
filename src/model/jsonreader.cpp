/*
 * Checks the type of a JSON value before converting it, because Qt's own conversions quietly
 * return a default on a mismatch. The member readers tell a missing member from one of the wrong
 * type, and the optional ones turn missing or null into an empty optional inside a successful
 * result. Failures found here carry the kind invalidJson.
 */
#include "model/jsonreader.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace JsonReader {
namespace {

std::unexpected<Error> wrongType(QLatin1StringView key, QLatin1StringView expected)
{
    return fail(Error::Kind::invalidJson,
        QStringLiteral("\"%1\" is not %2").arg(QString(key), QString(expected)));
}

std::unexpected<Error> missing(QLatin1StringView key)
{
    return fail(Error::Kind::invalidJson, QStringLiteral("\"%1\" is missing").arg(QString(key)));
}

} // namespace

Result<QJsonObject> object(const QJsonValue &value, QLatin1StringView what)
{
    if (!value.isObject())
        return wrongType(what, QLatin1StringView("an object"));
    return value.toObject();
}

Result<QJsonArray> array(const QJsonValue &value, QLatin1StringView what)
{
    // An undefined value lands here too, so a caller that passes object.value(key) for a missing
    // member is told "is not an array", not "is missing".
    if (!value.isArray())
        return wrongType(what, QLatin1StringView("an array"));
    return value.toArray();
}

Result<QString> string(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    // QJsonObject::value() gives Undefined for a missing key; an explicit null is a value and
    // fails the type check below instead.
    if (value.isUndefined())
        return missing(key);
    if (!value.isString())
        return wrongType(key, QLatin1StringView("a string"));
    return value.toString();
}

Result<bool> boolean(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return missing(key);
    if (!value.isBool())
        return wrongType(key, QLatin1StringView("a boolean"));
    return value.toBool();
}

Result<qint64> integer(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return missing(key);
    if (!value.isDouble())
        return wrongType(key, QLatin1StringView("a number"));
    // toInteger() falls back to its argument for fractions and out-of-range values,
    // so two different fallbacks agree only on a real whole number.
    const qint64 exact = value.toInteger(0);
    // For 1.5 the two calls give 0 and 1, so it is refused; for 7 both give 7, and a stored 0
    // gives 0 twice.
    if (exact != value.toInteger(1))
        return wrongType(key, QLatin1StringView("a whole number"));
    return exact;
}

Result<std::optional<QString>> optionalString(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return wrongType(key, QLatin1StringView("a string"));
    return std::optional<QString>(value.toString());
}

Result<std::optional<QByteArray>> optionalBase64(const QJsonObject &object, QLatin1StringView key)
{
    auto text = optionalString(object, key);
    if (!text)
        return std::unexpected(text.error());
    // The outer result says whether reading worked, the inner optional whether there was a value;
    // both must be tested before the text is used.
    if (!text->has_value())
        return std::optional<QByteArray>();
    const QByteArray encoded = (*text)->toUtf8();
    // Qt accepts missing padding; stored values always carry it, so its absence
    // means the text was damaged.
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // "QUI=" passes, while "QUI" decodes but has length 3 and is refused. An empty string passes
    // as present with no bytes, which is not the same as absent.
    if (!decoded || encoded.size() % 4 != 0)
        return wrongType(key, QLatin1StringView("valid Base64"));
    return std::optional<QByteArray>(decoded.decoded);
}

Result<QJsonValue> parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(Error::Kind::invalidJson, error.errorString());
    // Once parsing has succeeded the root is an array or an object, so what is not an array can be
    // taken as an object.
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace JsonReader
