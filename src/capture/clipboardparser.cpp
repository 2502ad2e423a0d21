#include "capture/clipboardparser.h"

#include "capture/clipboardformats.h"
#include "model/fingerprint.h"

#include <QStringList>

namespace {

FileReference fileReference(const QUrl &url)
{
    // Most entries name a file on this machine: its path and name come straight from
    // the URL, without the copy that stripping a slash makes (a list of 10,000 files is
    // parsed on the main thread).
    if (url.isLocalFile() && url.host().isEmpty()) {
        const QString path = url.toLocalFile();
        if (!path.endsWith(u'/')) {
            QString displayName = path.sliced(path.lastIndexOf(u'/') + 1);
            if (displayName.isEmpty())
                displayName = path;
            return FileReference {path, displayName, std::nullopt};
        }
    }
    // A folder's URL ends in a slash; its name is the last component before it.
    const QUrl stripped = url.adjusted(QUrl::StripTrailingSlash);
    const QString path = stripped.toLocalFile();
    QString displayName = stripped.fileName();
    if (displayName.isEmpty())
        displayName = path;
    // Linux has no bookmarks that re-open a file, so none is made.
    return FileReference {path, displayName, std::nullopt};
}

// Where the host of an absolute URL with an authority begins and ends in its text,
// split by the generic syntax of RFC 3986: the authority follows "://" and ends
// before the first "/", "?" or "#"; the host follows the last "@" and ends at an
// IPv6 literal's bracket or else at the port's colon.
std::pair<qsizetype, qsizetype> hostSpan(const QString &url)
{
    const qsizetype authorityStart = url.indexOf(QLatin1Char(':')) + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size() && !QStringView(u"/?#").contains(url.at(authorityEnd)))
        ++authorityEnd;
    const QStringView authority
        = QStringView(url).sliced(authorityStart, authorityEnd - authorityStart);
    const qsizetype hostStart = authority.lastIndexOf(QLatin1Char('@')) + 1;
    const bool bracketed = authority.indexOf(QLatin1Char('['), hostStart) == hostStart;
    qsizetype hostEnd = bracketed ? authority.indexOf(QLatin1Char(']'), hostStart) + 1
                                  : authority.lastIndexOf(QLatin1Char(':'));
    if (hostEnd < hostStart)
        hostEnd = authority.size();
    return {authorityStart + hostStart, authorityStart + hostEnd};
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
    // Text copied from a document is what was copied (it pastes as text and can be
    // searched); the picture its owner adds only shows it. An image copied from a
    // browser comes with HTML but no text, and stays an image.
    if (snapshot.imageData && snapshot.imageSize
        && !ClipboardFormats::isDocumentText(snapshot.text, snapshot.declaredTypes)) {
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

std::optional<WebLink> ClipboardParser::normalizedWebURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1StringView("http") && scheme != QLatin1StringView("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    // Built from the text, not from QUrl, which would re-spell the rest of the link.
    const auto [hostStart, hostEnd] = hostSpan(trimmed);
    if (hostEnd <= hostStart)
        return std::nullopt;
    const QString normalized = scheme + trimmed.sliced(scheme.size(), hostStart - scheme.size())
        + trimmed.sliced(hostStart, hostEnd - hostStart).toLower() + trimmed.sliced(hostEnd);
    // The text must still name what QUrl read, so that the link shown and stored is
    // the one that is fetched and pasted.
    url.setScheme(scheme);
    if (QUrl(normalized, QUrl::StrictMode) != url)
        return std::nullopt;
    return WebLink::fromString(normalized);
}

QString ClipboardParser::fingerprint(const ParsedClipboard &parsed)
{
    if (parsed.imageData)
        return sha256Hex(*parsed.imageData);
    return payloadFingerprint(parsed.payload);
}
