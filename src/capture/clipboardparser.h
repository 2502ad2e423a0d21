#pragma once

#include "capture/pasteboardsnapshot.h"
#include "model/clipboardpayload.h"
#include "model/clipboardsource.h"
#include "model/fingerprint.h"
#include "model/parsedclipboard.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// Turns a snapshot into at most one payload (files, else a decodable image, else a
// web link, else non-empty text) and computes the fingerprints by which repeated
// content and the echo of our own paste are recognised. Text that is not blank, offered
// with a document's format, goes before an image: the image is a picture of the text.
class ClipboardParser final
{
public:
    [[nodiscard]] std::optional<ParsedClipboard> parse(const PasteboardSnapshot &snapshot) const;

    // An absolute http or https link with a host, scheme and host in lower case and
    // everything else as written; nothing for anything else.
    [[nodiscard]] static std::optional<WebLink> normalizedWebURL(const QString &text);
    // SHA-256 of the payload's canonical text: its kind, NUL, then its content.
    [[nodiscard]] static QString payloadFingerprint(const ClipboardPayload &payload)
    {
        return ::payloadFingerprint(payload);
    }
    // A fresh image is identified by its raw bytes, everything else by its payload.
    [[nodiscard]] static QString fingerprint(const ParsedClipboard &parsed);
    // Lower-case hexadecimal SHA-256 of bytes.
    [[nodiscard]] static QString sha256Hex(const QByteArray &bytes) { return ::sha256Hex(bytes); }
};
