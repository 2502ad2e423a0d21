#pragma once

#include "capture/pasteboardsnapshot.h"

#include <optional>

// The capture pipeline's only contact with the system clipboard.
class PasteboardReading
{
public:
    virtual ~PasteboardReading() = default;

    // Moves whenever another owner takes the clipboard; reading it reads no content.
    [[nodiscard]] virtual qint64 changeCount() const = 0;
    // The content behind the current change count, or nothing when none can be taken.
    [[nodiscard]] virtual std::optional<PasteboardSnapshot> snapshot() = 0;
};
