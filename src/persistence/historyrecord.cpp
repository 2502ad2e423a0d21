#include "persistence/historyrecord.h"

#include "persistence/sqlsupport.h"

#include <QSqlQuery>

Result<HistoryRecord> HistoryRecord::fromItem(const ClipboardItem &item)
{
    HistoryRecord record;
    record.id = item.id;
    record.fingerprint = item.fingerprint;
    record.sourceBundleIdentifier = item.source.bundleIdentifier;
    record.sourceName = item.source.name;
    record.createdAt = item.createdAt;
    record.lastUsedAt = item.lastUsedAt;
    // Also sets `kind`, which the assignments above leave empty.
    if (auto written = record.setPayload(item.payload); !written)
        return std::unexpected(written.error());
    return record;
}

// The fields left alone are not filled in either: a caller starting from an empty record sets id,
// fingerprint and createdAt itself.
Result<void> HistoryRecord::update(const ClipboardItem &item)
{
    sourceBundleIdentifier = item.source.bundleIdentifier;
    sourceName = item.source.name;
    lastUsedAt = item.lastUsedAt;
    return setPayload(item.payload);
}

Result<void> HistoryRecord::setPayload(const ClipboardPayload &payload)
{
    // Everything is cleared first because the record may have held another kind: a text record
    // given an image would otherwise keep its old textValue beside the new size and path.
    textValue.reset();
    urlValue.reset();
    imageWidth.reset();
    imageHeight.reset();
    imageRelativePath.reset();
    filesData.reset();
    switch (payload.kind()) {
    // Each accessor is dereferenced without a check, which holds only because kind() has just
    // selected the matching case.
    case ClipboardPayload::Kind::text:
        kind = HistoryKind::text;
        textValue = *payload.textValue();
        break;
    case ClipboardPayload::Kind::url:
        kind = HistoryKind::url;
        urlValue = payload.urlValue()->string();
        break;
    case ClipboardPayload::Kind::image: {
        const ImageMetadata &image = *payload.imageValue();
        kind = HistoryKind::image;
        imageWidth = image.width;
        imageHeight = image.height;
        imageRelativePath = image.relativePath;
        break;
    }
    case ClipboardPayload::Kind::files:
        kind = HistoryKind::files;
        // Qt's JSON writer cannot fail on a list of strings, so neither can this.
        filesData = FileReference::encodeList(*payload.filesValue());
        break;
    }
    return {};
}

Result<ClipboardItem> HistoryRecord::toItem() const
{
    std::optional<ClipboardPayload> payload;
    if (kind == HistoryKind::text) {
        // A text record without text becomes an empty text, whereas the other kinds fail when
        // their fields are missing.
        payload = ClipboardPayload::text(textValue.value_or(QString()));
    } else if (kind == HistoryKind::url) {
        if (!urlValue || urlValue->isEmpty())
            return fail(Error::Kind::corruptRecord, QStringLiteral("link record without a link"));
        // The stored string is parsed again, so a link that WebLink no longer accepts makes the
        // record corrupt instead of reaching the item.
        auto link = WebLink::fromString(*urlValue);
        if (!link)
            return fail(Error::Kind::corruptRecord, QStringLiteral("link record with a bad link"));
        payload = ClipboardPayload::url(std::move(*link));
    } else if (kind == HistoryKind::image) {
        if (!imageWidth || !imageHeight || !imageRelativePath)
            return fail(Error::Kind::corruptRecord,
                QStringLiteral("image record without its size or file"));
        payload = ClipboardPayload::image(
            ImageMetadata {*imageWidth, *imageHeight, *imageRelativePath});
    } else if (kind == HistoryKind::files) {
        if (!filesData)
            return fail(
                Error::Kind::corruptRecord, QStringLiteral("file record without its files"));
        auto files = FileReference::decodeList(*filesData);
        if (!files)
            return std::unexpected(files.error());
        payload = ClipboardPayload::files(std::move(*files));
    } else {
        // With this branch every path has either set `payload` or returned, which the dereference
        // below relies on.
        return fail(Error::Kind::corruptRecord, QStringLiteral("unknown record kind"));
    }
    return ClipboardItem {id, std::move(*payload), fingerprint,
        ClipboardSource {sourceBundleIdentifier, sourceName}, createdAt, lastUsedAt};
}

const QStringList &HistoryRecord::columnNames()
{
    static const QStringList names {QStringLiteral("fingerprint"), QStringLiteral("id"),
        QStringLiteral("kind"), QStringLiteral("textValue"), QStringLiteral("urlValue"),
        QStringLiteral("imageWidth"), QStringLiteral("imageHeight"),
        QStringLiteral("imageRelativePath"), QStringLiteral("filesData"),
        QStringLiteral("sourceBundleIdentifier"), QStringLiteral("sourceName"),
        QStringLiteral("createdAt"), QStringLiteral("lastUsedAt")};
    return names;
}

const QString &HistoryRecord::columns()
{
    static const QString list = columnNames().join(QStringLiteral(", "));
    return list;
}

// The fingerprint has to stay first: HistoryRepository::record() drops the first value and appends
// the fingerprint again for the WHERE clause of its update.
QVariantList HistoryRecord::values() const
{
    return {sql::text(fingerprint), sql::uuidText(id), sql::text(kind),
        sql::optionalText(textValue), sql::optionalText(urlValue), sql::optionalInteger(imageWidth),
        sql::optionalInteger(imageHeight), sql::optionalText(imageRelativePath),
        sql::optionalBytes(filesData), sql::optionalText(sourceBundleIdentifier),
        sql::text(sourceName), sql::milliseconds(createdAt), sql::milliseconds(lastUsedAt)};
}

// The indices are positions in columns(): 0 is the fingerprint, 1 the id, 12 the last use. The
// query must already stand on a row. The kind is copied unchecked, since toItem() judges it.
Result<HistoryRecord> HistoryRecord::fromRow(const QSqlQuery &query)
{
    HistoryRecord record;
    const auto parsedID = sql::parseUuid(query.value(1).toString());
    if (!parsedID)
        return fail(Error::Kind::corruptRecord, QStringLiteral("record id is not a UUID"));
    record.id = *parsedID;
    record.fingerprint = query.value(0).toString();
    record.kind = query.value(2).toString();
    record.textValue = sql::storedText(query.value(3));
    record.urlValue = sql::storedText(query.value(4));
    record.imageWidth = sql::storedInteger(query.value(5));
    record.imageHeight = sql::storedInteger(query.value(6));
    record.imageRelativePath = sql::storedText(query.value(7));
    // NULL has to stay apart from an empty value: toByteArray() would turn NULL into an empty
    // array, and toItem() would then see a file list that is present but damaged instead of one
    // that is missing.
    if (const QVariant files = query.value(8); !files.isNull())
        record.filesData = files.toByteArray();
    record.sourceBundleIdentifier = sql::storedText(query.value(9));
    record.sourceName = query.value(10).toString();
    record.createdAt = sql::instant(query.value(11).toLongLong());
    record.lastUsedAt = sql::instant(query.value(12).toLongLong());
    return record;
}
