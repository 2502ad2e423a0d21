#pragma once

#include "model/error.h"
#include "paste/pastechord.h"
#include "platform/wayland/windowlist.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
struct wl_callback;
struct wl_seat;

namespace wayland {
class Display;
} // namespace wayland

// The main thread's connection for pasting back: which window is in front, bringing
// one back to the front, and the keyboard that posts the paste key. On wlroots the
// window list is foreign-toplevel management and the keys go through a virtual
// keyboard; on Plasma they are KDE's window list and KWin's fake input. Made at start,
// so that the keyboard exists well before the first paste. Events are read from the
// event loop; nothing here waits for the compositor.
class WaylandPasteConnection final : public QObject
{
    Q_OBJECT
public:
    // An empty display name means $WAYLAND_DISPLAY.
    explicit WaylandPasteConnection(const QString &displayName = {}, QObject *parent = nullptr);
    ~WaylandPasteConnection() override;

    // Why the toplevels cannot be followed, or the key cannot be posted; absent when
    // both work.
    [[nodiscard]] const std::optional<Error> &error() const { return m_error; }
    [[nodiscard]] bool canActivate() const;
    [[nodiscard]] bool canPostKeys() const;

    using Id = wayland::WindowList::Id;
    // The activated toplevel as last reported, with its app_id; reads what has
    // arrived first.
    [[nodiscard]] std::optional<std::pair<Id, QString>> activated();
    // What the open windows say of their applications; reads what has arrived first.
    [[nodiscard]] QList<ApplicationHints> runningApplications();
    [[nodiscard]] bool isOpen(Id id) const;
    [[nodiscard]] bool isActivated(Id id) const;
    // Asks for the toplevel to be activated; done is called from the event loop once
    // the compositor has handled the request (and sent what it changed).
    void activate(Id id, std::function<void()> done);
    // Posts one press of the chord to whatever has the keyboard focus; false when
    // there is no keyboard or the connection failed.
    [[nodiscard]] bool post(PasteChord chord);

Q_SIGNALS:
    // A toplevel's state changed or one closed.
    void toplevelsChanged();

private:
    void processEvents();
    void flush();
    void lose(const QString &why);

    std::unique_ptr<wayland::Display> m_display;
    wl_seat *m_seat = nullptr;
    std::unique_ptr<wayland::WindowList> m_toplevels;
    std::unique_ptr<wayland::KeyPoster> m_keyboard;
    QSocketNotifier *m_notifier = nullptr;
    std::optional<Error> m_error;

public:
    // Public for the C callback of the sync request.
    struct Pending
    {
        WaylandPasteConnection *connection;
        wl_callback *callback;
        std::function<void()> done;
    };
    void synced(Pending *pending);

private:
    QList<Pending *> m_pending;
};
