#pragma once

#include "paste/pastechord.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

struct wl_seat;

namespace wayland {

// The compositor's list of windows as a paste back needs it: which one is in front,
// whether it is still open, and a way to bring it back. wlroots and KWin each have a
// protocol of their own for it.
class WindowList
{
public:
    virtual ~WindowList() = default;

    // A window as long as it is open; ids are never reused, unlike the protocol handles.
    using Id = quint64;
    // The window in front as last reported, and its app_id (maybe empty).
    [[nodiscard]] virtual std::optional<std::pair<Id, QString>> activated() const = 0;
    [[nodiscard]] virtual bool isOpen(Id id) const = 0;
    // Whether the compositor last reported it in front.
    [[nodiscard]] virtual bool isActivated(Id id) const = 0;
    // Asks the compositor to bring the window to the front on the seat; it may refuse.
    virtual void activate(Id id, wl_seat *seat) const = 0;
    // Called after each change of a window's state or the end of one.
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

protected:
    void notifyChanged() const
    {
        if (m_changed)
            m_changed();
    }

private:
    std::function<void()> m_changed;
};

// Presses keys on the compositor's seat, for whatever has the keyboard focus.
class KeyPoster
{
public:
    virtual ~KeyPoster() = default;
    // Queues one press of the chord: its modifiers down, the key down and up, the
    // modifiers up in reverse; the caller flushes.
    virtual void press(PasteChord chord) = 0;
};

} // namespace wayland
