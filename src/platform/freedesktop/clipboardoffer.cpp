#include "platform/freedesktop/clipboardoffer.h"

#include "capture/clipboardformats.h"
#include "model/fingerprint.h"
#include "paste/plaintextrepresentation.h"
#include "persistence/historylocation.h"
#include "persistence/imagefilestore.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
const QByteArray plainTextType = QByteArrayLiteral("text/plain");

ClipboardOffer textOffer(const QString &text)
{
    return {{{plainTextType, text.toUtf8()}}};
}

} // namespace

std::optional<QByteArray> ClipboardOffer::data(const QByteArray &mimeType) const
{
    for (const auto &[type, bytes] : formats) {
        if (type == mimeType)
            return bytes;
    }
    return std::nullopt;
}

ClipboardOfferBuilder::ClipboardOfferBuilder(std::optional<QString> applicationSupportDirectory)
    : m_applicationSupportDirectory(applicationSupportDirectory.value_or(defaultHistoryDirectory()))
{ }

std::optional<ClipboardOffer> ClipboardOfferBuilder::offer(
    const ClipboardPayload &payload, bool plainText) const
{
    if (plainText)
        return textOffer(plainTextRepresentation(payload));
    switch (payload.kind()) {
    case ClipboardPayload::Kind::text:
        return textOffer(*payload.textValue());
    case ClipboardPayload::Kind::url: {
        // Editors take the text, browsers and file managers the link, byte for byte as
        // copied: a QUrl would re-spell it.
        const QByteArray link = payload.urlValue()->string().toUtf8();
        return ClipboardOffer {{{plainTextType, link}, {"text/uri-list", link + "\r\n"}}};
    }
    case ClipboardPayload::Kind::image: {
        const std::optional<QByteArray> bytes = imageBytes(*payload.imageValue());
        m_encoded.reset();
        if (!bytes)
            return std::nullopt;
        return ClipboardOffer {{{"image/png", *bytes}}};
    }
    case ClipboardPayload::Kind::files: {
        QByteArray uriList;
        // Nautilus and the file managers that follow it read a copy (not a cut) from this.
        QByteArray gnomeCopiedFiles("copy");
        for (const FileReference &file : *payload.filesValue()) {
            if (!QFileInfo::exists(file.path))
                return std::nullopt;
            const QByteArray uri = QUrl::fromLocalFile(file.path).toEncoded();
            uriList += uri + "\r\n";
            gnomeCopiedFiles += '\n' + uri;
        }
        return ClipboardOffer {{{plainTextType, plainTextRepresentation(payload).toUtf8()},
            {"text/uri-list", uriList}, {"x-special/gnome-copied-files", gnomeCopiedFiles}}};
    }
    }
    return std::nullopt;
}

std::optional<QByteArray> ClipboardOfferBuilder::imageBytes(const ImageMetadata &image) const
{
    if (m_encoded && m_encoded->first == image.relativePath)
        return m_encoded->second;
    // Read as the store reads it, so that a damaged record cannot make us read
    // outside the history's images.
    if (m_applicationSupportDirectory.isEmpty())
        return std::nullopt;
    auto read = ImageFileStore(m_applicationSupportDirectory).read(image.relativePath);
    if (!read)
        return std::nullopt;
    QByteArray bytes = std::move(*read);
    const QImage decoded = ClipboardFormats::decodeRecordedImage(bytes);
    if (decoded.isNull())
        return std::nullopt;
    // Captured PNG bytes go back unchanged, so that the echo of this write carries the
    // fingerprint the item was captured with; other stored formats are re-encoded.
    if (!bytes.startsWith(pngSignature)) {
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!decoded.save(&buffer, "PNG"))
            return std::nullopt;
    }
    // Asked for its fingerprint just before the write: encode once for both.
    m_encoded.emplace(image.relativePath, bytes);
    return bytes;
}

std::optional<QString> ClipboardOfferBuilder::imageFingerprint(const ImageMetadata &image) const
{
    if (const auto bytes = imageBytes(image))
        return sha256Hex(*bytes);
    return std::nullopt;
}
