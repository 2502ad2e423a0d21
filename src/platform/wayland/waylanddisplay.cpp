#include "platform/wayland/waylanddisplay.h"

#include "platform/wayland/waylandlog.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <wayland-client.h>

Q_LOGGING_CATEGORY(corvelWayland, "corvel.wayland", QtInfoMsg)

namespace wayland {

namespace {

void announced(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    static_cast<QList<Global> *>(data)->append({name, QByteArray(interface), version});
}

void removed(void *data, wl_registry *, uint32_t name)
{
    static_cast<QList<Global> *>(data)->removeIf(
        [name](const Global &global) { return global.name == name; });
}

const wl_registry_listener registryListener {&announced, &removed};

QString socketName(const QString &name)
{
    if (!name.isEmpty())
        return name;
    const QString fromEnvironment = qEnvironmentVariable("WAYLAND_DISPLAY");
    return fromEnvironment.isEmpty() ? QStringLiteral("wayland-0") : fromEnvironment;
}

} // namespace

Result<std::unique_ptr<Display>> Display::open(const QString &name)
{
    const QString socket = socketName(name);
    wl_display *display = wl_display_connect(QFile::encodeName(socket).constData());
    if (!display) {
        return fail(Error::Kind::windowSystem,
            QStringLiteral("cannot connect to the Wayland compositor %1: %2")
                .arg(socket, QString::fromLocal8Bit(std::strerror(errno))));
    }
    std::unique_ptr<Display> result(new Display(display, socket));
    result->m_registry = wl_display_get_registry(display);
    wl_registry_add_listener(result->m_registry, &registryListener, &result->m_globals);
    if (wl_display_roundtrip(display) < 0) {
        return fail(Error::Kind::windowSystem,
            QStringLiteral("the Wayland compositor %1 did not answer: %2")
                .arg(socket, result->failure().value_or(QString())));
    }
    return result;
}

Display::Display(wl_display *display, QString name)
    : m_display(display)
    , m_name(std::move(name))
{ }

Display::~Display()
{
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

std::optional<Global> Display::global(const QByteArray &interface) const
{
    for (const Global &global : m_globals) {
        if (global.interface == interface)
            return global;
    }
    return std::nullopt;
}

void *Display::bind(const wl_interface *interface, quint32 maximumVersion) const
{
    const std::optional<Global> found = global(QByteArray(interface->name));
    if (!found)
        return nullptr;
    return bind(*found, interface, maximumVersion);
}

void *Display::bind(
    const Global &global, const wl_interface *interface, quint32 maximumVersion) const
{
    return wl_registry_bind(
        m_registry, global.name, interface, std::min(global.version, maximumVersion));
}

bool Display::dispatch()
{
    // Events already queued are handled before the socket is read again.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return false;
    }
    // The socket does not block: this takes what has arrived, if anything.
    return wl_display_read_events(m_display) >= 0 && wl_display_dispatch_pending(m_display) >= 0;
}

void Display::nudge()
{
    wl_callback_destroy(wl_display_sync(m_display));
}

Display::Flush Display::flush()
{
    if (wl_display_flush(m_display) >= 0)
        return Flush::done;
    return errno == EAGAIN ? Flush::pending : Flush::failed;
}

std::optional<QString> Display::failure() const
{
    const int error = wl_display_get_error(m_display);
    if (error == 0)
        return std::nullopt;
    if (error != EPROTO)
        return QString::fromLocal8Bit(std::strerror(error));
    const wl_interface *interface = nullptr;
    uint32_t id = 0;
    const uint32_t code = wl_display_get_protocol_error(m_display, &interface, &id);
    return QStringLiteral("protocol error %1 on %2@%3")
        .arg(code)
        .arg(interface ? QString::fromLatin1(interface->name) : QStringLiteral("?"))
        .arg(id);
}

void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace wayland
