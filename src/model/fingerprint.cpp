/*
 * Builds one canonical string per payload and hashes its UTF-8 bytes, so content that is written
 * alike gets the same fingerprint wherever it came from.
 */
#include "model/fingerprint.h"

#include <QCryptographicHash>
#include <QStringList>

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString payloadFingerprint(const ClipboardPayload &payload)
{
    // Separates the kind from the content, so the same characters copied as a text and as a link
    // hash differently.
    static constexpr QChar nul(u'\0');
    QString canonical;
    switch (payload.kind()) {
    case ClipboardPayload::Kind::text: {
        QString text = *payload.textValue();
        // The pair goes first: were lone CRs replaced before it, "a\r\nb" would become "a\n\nb"
        // and no longer match "a\nb".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        canonical = QStringLiteral("text") + nul + text;
        break;
    }
    case ClipboardPayload::Kind::url:
        canonical = QStringLiteral("url") + nul + payload.urlValue()->string();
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
        // The paths keep their order, so the same files listed in another order give another
        // fingerprint.
        canonical = QStringLiteral("files") + nul + paths.join(nul);
        break;
    }
    }
    return sha256Hex(canonical.toUtf8());
}
