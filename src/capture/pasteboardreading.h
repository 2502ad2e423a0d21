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

    // Whether every change is announced through the change handler, so that polling
    // changeCount() is only a safety net.
    [[nodiscard]] virtual bool announcesChanges() const { return false; }

    // Called on the reader's thread right after changeCount() moved, so that the new
    // content can be taken at once rather than at the next poll. A reader that cannot
    // tell never calls it. One handler at a time; an empty one removes it.
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

    // Called on the reader's thread when the application that owned the content behind
    // changeCount has quit, or is quitting and asks for its content to be kept, so that
    // the content can be offered in its place. Never for an owner that gave the
    // clipboard up on purpose, nor once a newer change was seen. A reader that cannot
    // tell never calls it. One handler at a time; an empty one removes it.
    void setOwnerGoneHandler(std::function<void(qint64 changeCount)> handler)
    {
        m_ownerGoneHandler = std::move(handler);
    }
    // The change whose content will be offered when its owner goes, or none. A reader
    // that must answer a quitting owner at once answers from this.
    virtual void setKeptChange(std::optional<qint64> changeCount) { (void)changeCount; }

protected:
    void announceChange() const
    {
        if (m_changeHandler)
            m_changeHandler();
    }
    void announceOwnerGone(qint64 changeCount) const
    {
        if (m_ownerGoneHandler)
            m_ownerGoneHandler(changeCount);
    }

private:
    std::function<void()> m_changeHandler;
    std::function<void(qint64)> m_ownerGoneHandler;
};
