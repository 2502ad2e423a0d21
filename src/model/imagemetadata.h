#pragma once

#include "model/error.h"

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
