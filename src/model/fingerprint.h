#pragma once

#include "model/clipboardpayload.h"

#include <QByteArray>
#include <QString>

// How content is recognised when it comes back: a fingerprint is the lower-case
// hexadecimal SHA-256 of the content.

// Lower-case hexadecimal SHA-256 of bytes.
[[nodiscard]] QString sha256Hex(const QByteArray &bytes);

// SHA-256 of the payload's canonical text: its kind, NUL, then its content (a text
// with its line endings made LF, a link as written, an image's size and file, a file
// list's paths).
[[nodiscard]] QString payloadFingerprint(const ClipboardPayload &payload);
