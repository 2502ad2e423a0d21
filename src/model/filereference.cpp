/*
 * Converts file references to and from JSON, singly or as a list. The list functions apply the
 * single-file ones to each element and leave the text form to JsonReader. Any failure ends the
 * decoding and is returned as it came.
 */
#include "model/filereference.h"

#include "model/jsonreader.h"

QJsonObject FileReference::toJson() const
{
    QJsonObject object {
        {QStringLiteral("path"), path}, {QStringLiteral("displayName"), displayName}};
    // Base64 carries the raw bytes through JSON text and is pure ASCII, so the Latin-1 conversion
    // loses nothing. Without bookmark data the key is left out, which fromJson() reads as absent.
    if (bookmarkData)
        object.insert(
            QStringLiteral("bookmarkData"), QString::fromLatin1(bookmarkData->toBase64()));
    return object;
}

Result<FileReference> FileReference::fromJson(const QJsonValue &value)
{
    const auto object = JsonReader::object(value, QLatin1StringView("file reference"));
    if (!object)
        return std::unexpected(object.error());
    const auto path = JsonReader::string(*object, QLatin1StringView("path"));
    if (!path)
        return std::unexpected(path.error());
    const auto displayName = JsonReader::string(*object, QLatin1StringView("displayName"));
    if (!displayName)
        return std::unexpected(displayName.error());
    const auto bookmark = JsonReader::optionalBase64(*object, QLatin1StringView("bookmarkData"));
    if (!bookmark)
        return std::unexpected(bookmark.error());
    return FileReference {*path, *displayName, *bookmark};
}

QByteArray FileReference::encodeList(const QList<FileReference> &files)
{
    QJsonArray array;
    for (const FileReference &file : files)
        array.append(file.toJson());
    return JsonReader::compact(array);
}

Result<QList<FileReference>> FileReference::decodeList(const QByteArray &json)
{
    const auto document = JsonReader::parse(json);
    if (!document)
        return std::unexpected(document.error());
    // Valid JSON is not enough: a document holding a single object is refused here.
    const auto array = JsonReader::array(*document, QLatin1StringView("file list"));
    if (!array)
        return std::unexpected(array.error());
    QList<FileReference> files;
    files.reserve(array->size());
    for (const QJsonValue &element : *array) {
        auto file = FileReference::fromJson(element);
        // One bad element fails the whole list, so a caller never gets a shortened one.
        if (!file)
            return std::unexpected(file.error());
        files.append(std::move(*file));
    }
    return files;
}
