#pragma once

#include "capture/pasteboardsnapshot.h"

#include <functional>
#include <optional>
#include <utility>

// The capture pipeline's only contact with the system clipboard.
class PasteboardReading
{
public:
    virtual ~PasteboardReading() = default;

    // Moves whenever another owner takes the clipboard; reading it reads no content.
    [[nodiscard]] virtual qint64 changeCount() const = 0;
    // The content behind the current change count, or nothing when none can be taken.
    [[nodiscard]] virtual std::optional<PasteboardSnapshot> snapshot() = 0;

    // Called on the reader's thread right after changeCount() moved, so that the new
    // content can be taken at once rather than at the next poll. A reader that cannot
    // tell never calls it. One handler at a time; an empty one removes it.
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

protected:
    void announceChange() const
    {
        if (m_changeHandler)
            m_changeHandler();
    }

private:
    std::function<void()> m_changeHandler;
};
