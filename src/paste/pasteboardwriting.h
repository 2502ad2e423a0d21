#pragma once

#include "model/clipboardpayload.h"

// The paste path's only way to put content on the system clipboard.
class PasteboardWriting
{
public:
    virtual ~PasteboardWriting() = default;

    // True when the clipboard now holds the content. False when the content is
    // unavailable, in which case the clipboard is exactly as it was, or when the
    // system refused the write.
    [[nodiscard]] virtual bool write(const ClipboardPayload &payload, bool plainText) = 0;
};
