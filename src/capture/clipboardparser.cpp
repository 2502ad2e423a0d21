#include "capture/clipboardparser.h"

#include <QCryptographicHash>
#include <QStringList>

namespace {

FileReference fileReference(const QUrl &url)
{
    // A folder's URL ends in a slash; its name is the last component before it.
    const QUrl stripped = url.adjusted(QUrl::StripTrailingSlash);
    const QString path = stripped.toLocalFile();
    QString displayName = stripped.fileName();
    if (displayName.isEmpty())
        displayName = path;
    // Linux has no bookmarks that re-open a file, so none is made.
    return FileReference {path, displayName, std::nullopt};
}

} // namespace

std::optional<ParsedClipboard> ClipboardParser::parse(const PasteboardSnapshot &snapshot) const
{
    const auto parsed = [&](ClipboardPayload payload, std::optional<QByteArray> imageData = {}) {
        return ParsedClipboard {
            std::move(payload), snapshot.source, snapshot.declaredTypes, std::move(imageData)};
    };

    if (!snapshot.fileURLs.isEmpty()) {
        QList<FileReference> files;
        files.reserve(snapshot.fileURLs.size());
        for (const QUrl &url : snapshot.fileURLs)
            files.append(fileReference(url));
        return parsed(ClipboardPayload::files(std::move(files)));
    }
    if (snapshot.imageData && snapshot.imageSize) {
        const ImageMetadata image {snapshot.imageSize->width, snapshot.imageSize->height, {}};
        return parsed(ClipboardPayload::image(image), snapshot.imageData);
    }
    if (snapshot.urlString) {
        if (auto url = normalizedWebURL(*snapshot.urlString))
            return parsed(ClipboardPayload::url(std::move(*url)));
    }
    if (snapshot.text && !snapshot.text->isEmpty())
        return parsed(ClipboardPayload::text(*snapshot.text));
    return std::nullopt;
}

std::optional<QUrl> ClipboardParser::normalizedWebURL(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1StringView("http") && scheme != QLatin1StringView("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    QUrl normalized = url;
    normalized.setScheme(scheme);
    normalized.setHost(url.host(QUrl::FullyEncoded).toLower(), QUrl::StrictMode);
    if (!normalized.isValid())
        return std::nullopt;
    return normalized;
}

QString ClipboardParser::payloadFingerprint(const ClipboardPayload &payload)
{
    static constexpr QChar nul(u'\0');
    QString canonical;
    switch (payload.kind()) {
    case ClipboardPayload::Kind::text: {
        QString text = *payload.textValue();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        canonical = QStringLiteral("text") + nul + text;
        break;
    }
    case ClipboardPayload::Kind::url:
        canonical = QStringLiteral("url") + nul + urlString(*payload.urlValue());
        break;
    case ClipboardPayload::Kind::image: {
        const ImageMetadata &image = *payload.imageValue();
        canonical = QStringLiteral("image") + nul + QString::number(image.width) + QLatin1Char('x')
            + QString::number(image.height) + nul + image.relativePath;
        break;
    }
    case ClipboardPayload::Kind::files: {
        QStringList paths;
        for (const FileReference &file : *payload.filesValue())
            paths.append(file.path);
        canonical = QStringLiteral("files") + nul + paths.join(nul);
        break;
    }
    }
    return sha256Hex(canonical.toUtf8());
}

QString ClipboardParser::fingerprint(const ParsedClipboard &parsed)
{
    if (parsed.imageData)
        return sha256Hex(*parsed.imageData);
    return payloadFingerprint(parsed.payload);
}

QString ClipboardParser::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
