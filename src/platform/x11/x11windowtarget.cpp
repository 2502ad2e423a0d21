#include "platform/x11/x11windowtarget.h"

#include "platform/x11/ewmhwindows.h"
#include "platform/x11/qtxcbconnection.h"

namespace {

// One round trip to the server each time; the window manager usually answers within
// one or two.
constexpr std::chrono::milliseconds pollInterval {5};

} // namespace

X11WindowTarget::X11WindowTarget(quint32 window, std::optional<quint32> pid, QStringList classes)
    : m_window(window)
    , m_pid(pid)
    , m_classes(std::move(classes))
{
    m_poll.setInterval(pollInterval);
    m_poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_poll, &QTimer::timeout, [this] { check(); });
}

X11WindowTarget::~X11WindowTarget() = default;

bool X11WindowTarget::isTerminated() const
{
    xcb_connection_t *connection = x11::qtConnection();
    if (!connection || !x11::windowExists(connection, m_window))
        return true;
    // Window ids are reused once their client has gone.
    const std::optional<quint32> pid = x11::windowPid(connection, m_window);
    // A process id missing on either side proves nothing, so the target then counts as running;
    // only two known, differing ids mean reuse.
    return m_pid && pid && *pid != *m_pid;
}

void X11WindowTarget::activate(Activated activated)
{
    if (m_activated)
        answer(false);
    m_activated = std::move(activated);
    xcb_connection_t *connection = x11::qtConnection();
    if (!connection) {
        answer(false);
        return;
    }
    x11::requestActivation(connection, m_window);
    m_waited.start();
    check();
}

void X11WindowTarget::check()
{
    xcb_connection_t *connection = x11::qtConnection();
    if (connection && x11::activeWindow(connection) == m_window) {
        answer(true);
        return;
    }
    if (!connection || m_waited.elapsed() >= activationTimeout.count()) {
        answer(false);
        return;
    }
    if (!m_poll.isActive())
        m_poll.start();
}

void X11WindowTarget::answer(bool ready)
{
    m_poll.stop();
    // Taken out first: the answer may start another activation.
    Activated activated = std::exchange(m_activated, {});
    if (activated)
        activated(ready);
}
