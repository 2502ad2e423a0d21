#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct wl_display;
struct wl_interface;
struct wl_registry;

namespace wayland {

// One global object the compositor advertises.
struct Global
{
    quint32 name = 0;
    QByteArray interface;
    quint32 version = 0;
};

// A connection of Corvel's own to the compositor, independent of the one Qt's
// platform plugin may have, with the globals the compositor advertised at connect.
class Display final
{
public:
    // An empty name means $WAYLAND_DISPLAY (or "wayland-0"); an absolute path names
    // the socket itself.
    [[nodiscard]] static Result<std::unique_ptr<Display>> open(const QString &name = {});
    ~Display();
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    [[nodiscard]] wl_display *display() const { return m_display; }
    // The socket's name as given, else as the environment says.
    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] const QList<Global> &globals() const { return m_globals; }
    [[nodiscard]] std::optional<Global> global(const QByteArray &interface) const;

    // Binds the first global of that interface at its version, at most maximumVersion;
    // null when the compositor does not offer it.
    [[nodiscard]] void *bind(const wl_interface *interface, quint32 maximumVersion) const;
    // Binds one of the globals, of which there may be several of an interface (outputs).
    [[nodiscard]] void *bind(
        const Global &global, const wl_interface *interface, quint32 maximumVersion) const;

    // Reads what has arrived, without waiting, and handles every queued event; false
    // once the connection has failed.
    [[nodiscard]] bool dispatch();
    enum class Flush { done, pending, failed };
    // Sends what is queued; `pending` when the socket is full and the rest must wait
    // until it can be written.
    [[nodiscard]] Flush flush();
    // Sends a request whose answer nobody waits for. A compositor that could not queue
    // an event for this client stops sending to it, and drops it only when it next
    // hears from it.
    void nudge();

    // Why the connection failed, once it has; nothing while it works.
    [[nodiscard]] std::optional<QString> failure() const;

private:
    Display(wl_display *display, QString name);

    wl_display *m_display;
    wl_registry *m_registry = nullptr;
    QString m_name;
    QList<Global> m_globals;
};

// Ignores SIGPIPE for the whole process: a reader that closes its end of a pipe must
// cost a failed write, not the process.
void ignoreBrokenPipes();

} // namespace wayland
