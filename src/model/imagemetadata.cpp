/*
 * Converts image metadata to and from JSON, and separately tells an image's format from its
 * leading bytes. Reading stops at the first member that is missing or of the wrong type and passes
 * that error on.
 */
#include "model/imagemetadata.h"

#include "model/jsonreader.h"

#include <array>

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

QByteArray recordedImageFormat(QByteArrayView bytes)
{
    struct Signature
    {
        QByteArrayView start;
        const char *format;
    };
    // The four TIFF patterns give their length because they contain a NUL, where a view made from
    // a plain literal ends: "MM\0*" would shrink to "MM" and match far too much.
    static constexpr std::array signatures {Signature {"\x89PNG\r\n\x1a\n", "png"},
        Signature {"\xff\xd8\xff", "jpeg"}, Signature {"BM", "bmp"},
        Signature {QByteArrayView("II*\0", 4), "tiff"},
        Signature {QByteArrayView("MM\0*", 4), "tiff"},
        Signature {QByteArrayView("II+\0", 4), "tiff"},
        Signature {QByteArrayView("MM\0+", 4), "tiff"}};
    for (const Signature &signature : signatures) {
        if (bytes.startsWith(signature.start))
            return signature.format;
    }
    // WebP has its mark at bytes 8 to 11, after "RIFF" and a four-byte size. The length test comes
    // first because sliced(8, 4) needs 12 bytes.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP")
        return "webp";
    return {};
}
