#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One copied file or folder.
struct FileReference
{
    QString path;
    QString displayName;
    // Opaque bytes that re-open the file; Linux has no such facility, so this
    // stays absent for captures made here but is kept for stored lists.
    std::optional<QByteArray> bookmarkData;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Result<FileReference> fromJson(const QJsonValue &value);

    // The stored form of a file list: a compact JSON array in list order.
    [[nodiscard]] static QByteArray encodeList(const QList<FileReference> &files);
    [[nodiscard]] static Result<QList<FileReference>> decodeList(const QByteArray &json);

    friend bool operator==(const FileReference &, const FileReference &) = default;
};
