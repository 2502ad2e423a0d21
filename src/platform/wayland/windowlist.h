#pragma once

#include "paste/pastechord.h"
#include "platform/freedesktop/desktopentryindex.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstring>
#include <functional>
#include <optional>
#include <utility>

struct wl_seat;

namespace wayland {

// A client sets its app_id at any length; a long one names no application.
inline QString boundedAppId(const char *id)
{
    const size_t length = ::strnlen(id, size_t(ApplicationHints::longestName) + 1);
    return qsizetype(length) > ApplicationHints::longestName
        ? QString()
        : QString::fromUtf8(id, qsizetype(length));
}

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
    // What the open windows say of their applications: each app_id once, where set.
    [[nodiscard]] virtual QList<ApplicationHints> applications() const = 0;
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

// What both window lists keep: the protocol's handles, each with an entry that has an
// id, an app_id and flags of its state.
template<typename Handle, typename Entry>
[[nodiscard]] Handle *handleWithId(const QHash<Handle *, Entry> &windows, WindowList::Id id)
{
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        if (it->id == id)
            return it.key();
    }
    return nullptr;
}

// The first window whose flag is set, and its app_id.
template<typename Handle, typename Entry>
[[nodiscard]] std::optional<std::pair<WindowList::Id, QString>> firstWith(
    const QHash<Handle *, Entry> &windows, bool Entry::*flag)
{
    for (const Entry &window : windows) {
        if (window.*flag)
            return std::pair(window.id, window.appId.trimmed());
    }
    return std::nullopt;
}

// The app_ids the windows have set, each once.
template<typename Handle, typename Entry>
[[nodiscard]] QList<ApplicationHints> applicationsOf(const QHash<Handle *, Entry> &windows)
{
    QList<ApplicationHints> applications;
    QStringList seen;
    for (const Entry &window : windows) {
        const QString appId = window.appId.trimmed();
        if (appId.isEmpty() || seen.contains(appId))
            continue;
        seen.append(appId);
        ApplicationHints hints;
        hints.appId = appId;
        applications.append(hints);
    }
    return applications;
}

// Whether the window is open and its flag is set.
template<typename Handle, typename Entry>
[[nodiscard]] bool hasFlag(
    const QHash<Handle *, Entry> &windows, WindowList::Id id, bool Entry::*flag)
{
    const auto found = windows.constFind(handleWithId(windows, id));
    return found != windows.cend() && (*found).*flag;
}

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
