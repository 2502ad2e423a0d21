#include "platform/x11/x11clipboardwriter.h"

#include "capture/clipboardformats.h"
#include "model/fingerprint.h"
#include "paste/plaintextrepresentation.h"
#include "persistence/historylocation.h"
#include "persistence/imagefilestore.h"
#include "platform/x11/qtxcbconnection.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

std::unique_ptr<QMimeData> textData(const QString &text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// A link with its text and its text/uri-list line byte for byte as copied. QMimeData
// turns a uri-list it is given, by setUrls or setData alike, into QUrls and encodes
// them again when asked, which would re-spell the link; so the list is served here.
class LinkMimeData final : public QMimeData
{
public:
    explicit LinkMimeData(const QString &link)
        : m_uriList(link.toUtf8() + "\r\n")
    {
        setText(link);
    }

    [[nodiscard]] QStringList formats() const override
    {
        return QMimeData::formats() << uriListFormat();
    }

protected:
    [[nodiscard]] QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == uriListFormat())
            return m_uriList;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    static QString uriListFormat() { return QStringLiteral("text/uri-list"); }

    QByteArray m_uriList;
};

// Nautilus and the file managers that follow it read a copy (not a cut) from this.
QByteArray gnomeCopiedFiles(const QList<QUrl> &urls)
{
    QByteArray list("copy");
    for (const QUrl &url : urls)
        list += '\n' + url.toEncoded();
    return list;
}

} // namespace

X11ClipboardWriter::X11ClipboardWriter(
    QClipboard *clipboard, std::optional<QString> applicationSupportDirectory)
    : m_clipboard(clipboard)
    , m_applicationSupportDirectory(applicationSupportDirectory.value_or(defaultHistoryDirectory()))
{ }

bool X11ClipboardWriter::write(const ClipboardPayload &payload, bool plainText)
{
    std::unique_ptr<QMimeData> data
        = plainText ? textData(plainTextRepresentation(payload)) : mimeData(payload);
    if (!data)
        return false;
    m_clipboard->setMimeData(data.release(), QClipboard::Clipboard);
    // Qt does not report a refused ownership (a stale timestamp, say); ask the server.
    if (xcb_connection_t *connection = x11::qtConnection())
        return x11::ownsSelection(connection, x11::internAtom(connection, "CLIPBOARD"));
    return m_clipboard->ownsClipboard();
}

bool X11ClipboardWriter::writePrimary(const ClipboardPayload &payload, bool plainText)
{
    std::unique_ptr<QMimeData> data
        = plainText ? textData(plainTextRepresentation(payload)) : mimeData(payload);
    if (!data || !m_clipboard->supportsSelection())
        return false;
    m_clipboard->setMimeData(data.release(), QClipboard::Selection);
    if (xcb_connection_t *connection = x11::qtConnection())
        return x11::ownsSelection(connection, XCB_ATOM_PRIMARY);
    return m_clipboard->ownsSelection();
}

std::unique_ptr<QMimeData> X11ClipboardWriter::mimeData(const ClipboardPayload &payload) const
{
    switch (payload.kind()) {
    case ClipboardPayload::Kind::text:
        return textData(*payload.textValue());
    case ClipboardPayload::Kind::url: {
        // Editors take the text, browsers and file managers the link.
        return std::make_unique<LinkMimeData>(payload.urlValue()->string());
    }
    case ClipboardPayload::Kind::image:
        return imageData(*payload.imageValue());
    case ClipboardPayload::Kind::files: {
        QList<QUrl> urls;
        for (const FileReference &file : *payload.filesValue()) {
            if (!QFileInfo::exists(file.path))
                return nullptr;
            urls.append(QUrl::fromLocalFile(file.path));
        }
        auto data = textData(plainTextRepresentation(payload));
        data->setUrls(urls);
        data->setData(QStringLiteral("x-special/gnome-copied-files"), gnomeCopiedFiles(urls));
        return data;
    }
    }
    return nullptr;
}

std::optional<QByteArray> X11ClipboardWriter::imageBytes(const ImageMetadata &image) const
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

std::unique_ptr<QMimeData> X11ClipboardWriter::imageData(const ImageMetadata &image) const
{
    const std::optional<QByteArray> bytes = imageBytes(image);
    m_encoded.reset();
    if (!bytes)
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("image/png"), *bytes);
    return data;
}

std::optional<QString> X11ClipboardWriter::writtenFingerprint(
    const ClipboardPayload &payload, bool plainText) const
{
    if (const ImageMetadata *image = payload.imageValue(); image && !plainText) {
        if (const auto bytes = imageBytes(*image))
            return sha256Hex(*bytes);
        return std::nullopt;
    }
    return PasteboardWriting::writtenFingerprint(payload, plainText);
}
