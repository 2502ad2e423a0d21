#pragma once

#include "model/clipboardpayload.h"

#include <QString>

#include <optional>

// The paste path's only way to put content on the system clipboard.
class PasteboardWriting
{
public:
    virtual ~PasteboardWriting() = default;

    // True when the clipboard now holds the content. False when the content is
    // unavailable, in which case the clipboard is exactly as it was, or when the
    // system refused the write.
    [[nodiscard]] virtual bool write(const ClipboardPayload &payload, bool plainText) = 0;

    // Puts the same content on the PRIMARY selection, which Shift+Insert pastes; false
    // where there is none.
    [[nodiscard]] virtual bool writePrimary(const ClipboardPayload &payload, bool plainText)
    {
        (void)payload;
        (void)plainText;
        return false;
    }

    // The fingerprint that the content write() puts on the clipboard is recorded
    // with when it is read back, where that can differ from the item's own: the
    // plain-text form, an image the writer converts. Nothing when it cannot tell.
    [[nodiscard]] virtual std::optional<QString> writtenFingerprint(
        const ClipboardPayload &payload, bool plainText) const;
};
