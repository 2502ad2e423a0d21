#include "capture/clipboardformats.h"

#include "model/imagemetadata.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringDecoder>

#include <algorithm>

namespace ClipboardFormats {

namespace {

const QByteArray passwordManagerHint = QByteArrayLiteral("x-kde-passwordManagerHint");
const QByteArray uriList = QByteArrayLiteral("text/uri-list");
const QByteArray gnomeCopiedFiles = QByteArrayLiteral("x-special/gnome-copied-files");
const QByteArray mozUrl = QByteArrayLiteral("text/x-moz-url");
const QByteArray latin1String = QByteArrayLiteral("STRING");
const QList<QByteArray> utf8Texts {QByteArrayLiteral("UTF8_STRING"),
    QByteArrayLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("text/plain")};

// Requests and replies of the selection protocol, not formats of the content.
const QList<QByteArray> plumbing {QByteArrayLiteral("TARGETS"), QByteArrayLiteral("MULTIPLE"),
    QByteArrayLiteral("TIMESTAMP"), QByteArrayLiteral("SAVE_TARGETS"), QByteArrayLiteral("DELETE"),
    QByteArrayLiteral("INCR")};

QString withoutTerminator(QString text)
{
    // C programs often send the terminating NUL along; it is not part of the text.
    if (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

// The entries of a URI list, comments and blank lines left out.
QStringList uris(const QByteArray &bytes)
{
    QByteArray text = bytes;
    while (text.endsWith('\0'))
        text.chop(1);
    QStringList result;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith('#'))
            result.append(QString::fromUtf8(entry));
    }
    return result;
}

QList<QUrl> fileUrls(const QStringList &entries)
{
    QList<QUrl> result;
    for (const QString &entry : entries) {
        QUrl url(entry, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        // "localhost" is this machine; a file on any other host is no local file,
        // whatever its path would name here.
        if (url.host().compare(u"localhost", Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        else if (!url.host().isEmpty())
            continue;
        // No file's path holds NUL.
        if (url.path().contains(QChar(u'\0')))
            continue;
        result.append(url);
    }
    return result;
}

QString utf16(const QByteArray &bytes)
{
    // Browsers send UTF-16 in their own byte order, sometimes with a byte-order mark.
    const bool marked = bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
    const auto hostOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian
        ? QStringConverter::Utf16LE
        : QStringConverter::Utf16BE;
    QStringDecoder decoder(marked ? QStringConverter::Utf16 : hostOrder);
    return decoder.decode(bytes);
}

// One absolute http or https address and nothing else; the parser decides whether
// it is a link it can keep.
bool isLinkText(const QString &text)
{
    const bool web = text.startsWith(u"http://", Qt::CaseInsensitive)
        || text.startsWith(u"https://", Qt::CaseInsensitive);
    return web && std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

std::optional<QString> textOf(const QHash<QByteArray, QByteArray> &formats)
{
    for (const QByteArray &type : utf8Texts) {
        if (const auto text = formats.find(type); text != formats.cend())
            return withoutTerminator(QString::fromUtf8(*text));
    }
    if (const auto text = formats.find(latin1String); text != formats.cend())
        return withoutTerminator(QString::fromLatin1(*text));
    return std::nullopt;
}

QSet<QString> declaredTypesOf(const QList<QByteArray> &offeredTargets)
{
    QSet<QString> result;
    for (const QByteArray &target : offeredTargets) {
        if (!plumbing.contains(target) && !target.isEmpty())
            result.insert(QString::fromUtf8(target));
    }
    return result;
}

std::optional<PixelSize> decodedSize(const QByteArray &bytes)
{
    const QImage image = decodeRecordedImage(bytes);
    if (image.isNull())
        return std::nullopt;
    return PixelSize {image.width(), image.height()};
}

} // namespace

QImage decodeRecordedImage(const QByteArray &bytes)
{
    const QByteArray format = recordedImageFormat(bytes);
    if (format.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(largestDecodedImageMiB);
    return reader.read();
}

const QList<QByteArray> &imageFormats()
{
    // PNG and TIFF as every owner of images offers them, BMP as GTK owners add it,
    // JPEG and WebP as some browsers and photo tools offer them alone. Qt decodes all
    // five (TIFF and WebP through the image format plugins).
    static const QList<QByteArray> formats {QByteArrayLiteral("image/png"),
        QByteArrayLiteral("image/tiff"), QByteArrayLiteral("image/bmp"),
        QByteArrayLiteral("image/jpeg"), QByteArrayLiteral("image/webp")};
    return formats;
}

bool isDocumentFormat(const QString &declaredType)
{
    // The type without its parameters: office suites add ";windows_formatname=...".
    const QString type = declaredType.section(u';', 0, 0).trimmed().toLower();
    return type == u"text/html" || type == u"text/rtf" || type == u"text/richtext"
        || type.startsWith(u"application/x-openoffice-")
        || type.startsWith(u"application/vnd.oasis.opendocument.");
}

bool isDocumentText(const std::optional<QString> &text, const QSet<QString> &declaredTypes)
{
    if (!text || text->trimmed().isEmpty())
        return false;
    return std::any_of(declaredTypes.cbegin(), declaredTypes.cend(), &isDocumentFormat);
}

bool isStillWanted(const Wanted &wanted, const ClipboardContent &readSoFar)
{
    for (const QByteArray &excluding : wanted.unlessOffered) {
        if (readSoFar.offeredTargets.contains(excluding))
            return false;
    }
    return !wanted.unlessDocumentText
        || !isDocumentText(textOf(readSoFar.formats), declaredTypesOf(readSoFar.offeredTargets));
}

QList<Wanted> wantedTargets()
{
    using namespace std::chrono_literals;
    return {{{passwordManagerHint}, {}, std::nullopt, maximumMarkerBytes}, {{uriList}},
        {{gnomeCopiedFiles}, {uriList}}, {{mozUrl}}, {utf8Texts + QList<QByteArray> {latin1String}},
        {imageFormats(), {}, 5s, maximumImageBytes, true}};
}

PasteboardSnapshot snapshot(const ClipboardContent &content)
{
    PasteboardSnapshot result;
    const auto &formats = content.formats;

    result.declaredTypes = declaredTypesOf(content.offeredTargets);
    if (content.offeredTargets.contains(passwordManagerHint)) {
        // A hint we could not read is taken for a secret: better to miss a copy than
        // to record a password.
        const auto hint = formats.find(passwordManagerHint);
        if (hint == formats.cend() || hint->trimmed() == "secret")
            result.declaredTypes.insert(QStringLiteral("org.nspasteboard.ConcealedType"));
    }

    QStringList uriEntries;
    if (const auto list = formats.find(uriList); list != formats.cend()) {
        uriEntries = uris(*list);
        result.fileURLs = fileUrls(uriEntries);
    }
    if (result.fileURLs.isEmpty()) {
        if (const auto copied = formats.find(gnomeCopiedFiles); copied != formats.cend()) {
            // The first line says "copy" or "cut"; the URIs follow.
            QStringList entries = uris(*copied);
            if (!entries.isEmpty())
                entries.removeFirst();
            result.fileURLs = fileUrls(entries);
        }
    }

    for (const QByteArray &type : imageFormats()) {
        if (const auto image = formats.find(type); image != formats.cend()) {
            result.imageData = *image;
            result.imageSize = decodedSize(*image);
            break;
        }
    }

    for (const QString &entry : std::as_const(uriEntries)) {
        if (QUrl(entry).scheme().compare(u"file", Qt::CaseInsensitive) != 0) {
            result.urlString = entry;
            break;
        }
    }
    if (!result.urlString) {
        if (const auto moz = formats.find(mozUrl); moz != formats.cend()) {
            // The link, a line break, then its title.
            const QString first = withoutTerminator(utf16(*moz)).section(u'\n', 0, 0).trimmed();
            if (!first.isEmpty())
                result.urlString = first;
        }
    }

    result.text = textOf(formats);
    // Browsers offer a copied link, and every address bar its address, as text only.
    if (!result.urlString && result.text) {
        if (const QString link = result.text->trimmed(); isLinkText(link))
            result.urlString = link;
    }
    return result;
}

} // namespace ClipboardFormats
