#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

// A captured image whose bytes live in the image file store.
struct ImageMetadata
{
    qint64 width = 0;
    qint64 height = 0;
    // Relative to the image store's root; empty until the repository stored the bytes.
    QString relativePath;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Result<ImageMetadata> fromJson(const QJsonValue &value);

    friend bool operator==(const ImageMetadata &, const ImageMetadata &) = default;
};

// The Qt image format that bytes of an image kind Corvel records (PNG, TIFF, BMP, JPEG,
// WebP) are in, told by their signature; empty for anything else. Image bytes come from
// other programs, so only this one decoder may read them, with format detection off:
// left to detect, Qt hands them to every decoder it has until one claims them.
[[nodiscard]] QByteArray recordedImageFormat(QByteArrayView bytes);

// The most memory, in MiB, that decoding one image may take. Qt's own limit (128 MiB)
// refuses a 45-megapixel photo or an 8K screenshot of 16 bits a channel, which would
// then go unrecorded; this one still refuses a small file that claims to be tens of
// thousands of pixels square. Capture and the cards decode off the main thread.
inline constexpr int largestDecodedImageMiB = 512;
