#pragma once

#include "model/clipboarditem.h"
#include "model/error.h"
#include "persistence/pinboard.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <optional>

class QSqlQuery;

// One history item as stored: the payload is spread over a kind string and one
// group of optional fields per kind, so that the store can be read without a
// serialiser; only a file list is kept as JSON. Only the fields of the record's
// own kind are ever present.
struct HistoryRecord
{
    QString fingerprint;
    QUuid id;
    QString kind;
    std::optional<QString> textValue;
    std::optional<QString> urlValue;
    std::optional<qint64> imageWidth;
    std::optional<qint64> imageHeight;
    std::optional<QString> imageRelativePath;
    std::optional<QByteArray> filesData;
    std::optional<QString> sourceBundleIdentifier;
    QString sourceName;
    QDateTime createdAt;
    QDateTime lastUsedAt;

    [[nodiscard]] static Result<HistoryRecord> fromItem(const ClipboardItem &item);

    // A repeated capture: new source, last-used time and payload; the identity,
    // fingerprint and first-capture time stay.
    [[nodiscard]] Result<void> update(const ClipboardItem &item);
    [[nodiscard]] Result<void> setPayload(const ClipboardPayload &payload);

    // Fails with corruptRecord when the fields do not describe a payload of the
    // record's kind, or with the JSON reader's error for a damaged file list.
    [[nodiscard]] Result<ClipboardItem> toItem() const;

    // The columns of the HistoryRecord table, in the order of values() and fromRow():
    // one by one, and as the list a statement names.
    [[nodiscard]] static const QStringList &columnNames();
    [[nodiscard]] static const QString &columns();
    // The fields to bind, in the order of columns().
    [[nodiscard]] QVariantList values() const;
    // A row selected with columns(). Fields the mapping cannot hold (an id that is not
    // a UUID) make the row corrupt, like a payload that does not add up.
    [[nodiscard]] static Result<HistoryRecord> fromRow(const QSqlQuery &query);

    friend bool operator==(const HistoryRecord &, const HistoryRecord &) = default;
};

struct PinboardRecord
{
    QUuid id;
    // Already trimmed by the repository.
    QString name;
    qint64 order = 0;

    [[nodiscard]] Pinboard toPinboard() const { return Pinboard {id, name, order}; }

    friend bool operator==(const PinboardRecord &, const PinboardRecord &) = default;
};

// A membership of an item in a pinboard, by identifiers only: nothing ties it to
// the item or the pinboard, so whoever deletes either deletes its memberships.
struct PinboardItemRecord
{
    QUuid id;
    QUuid pinboardID;
    QUuid itemID;

    friend bool operator==(const PinboardItemRecord &, const PinboardItemRecord &) = default;
};

namespace HistoryKind {
inline constexpr QLatin1StringView text("text");
inline constexpr QLatin1StringView url("url");
inline constexpr QLatin1StringView image("image");
inline constexpr QLatin1StringView files("files");
} // namespace HistoryKind
