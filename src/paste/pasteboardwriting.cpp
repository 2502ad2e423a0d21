/*
 * Predicts a fingerprint only for plain-text writes, by hashing the plain form as a text payload.
 */
#include "paste/pasteboardwriting.h"

#include "model/fingerprint.h"
#include "paste/plaintextrepresentation.h"

std::optional<QString> PasteboardWriting::writtenFingerprint(
    const ClipboardPayload &payload, bool plainText) const
{
    if (!plainText)
        return std::nullopt;
    return payloadFingerprint(ClipboardPayload::text(plainTextRepresentation(payload)));
}
