#include "model/imagemetadata.h"

#include "model/jsonreader.h"

QJsonObject ImageMetadata::toJson() const
{
    return {{QStringLiteral("width"), width}, {QStringLiteral("height"), height},
        {QStringLiteral("relativePath"), relativePath}};
}

Result<ImageMetadata> ImageMetadata::fromJson(const QJsonValue &value)
{
    const auto object = JsonReader::object(value, QLatin1StringView("image metadata"));
    if (!object)
        return std::unexpected(object.error());
    const auto width = JsonReader::integer(*object, QLatin1StringView("width"));
    if (!width)
        return std::unexpected(width.error());
    const auto height = JsonReader::integer(*object, QLatin1StringView("height"));
    if (!height)
        return std::unexpected(height.error());
    const auto relativePath = JsonReader::string(*object, QLatin1StringView("relativePath"));
    if (!relativePath)
        return std::unexpected(relativePath.error());
    return ImageMetadata {*width, *height, *relativePath};
}
