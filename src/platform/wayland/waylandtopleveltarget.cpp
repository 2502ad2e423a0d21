/*
 * Brings one toplevel back to the front and reports whether that worked. A stored m_activated
 * means an activation is waiting; the sync answer, changes in the window list and the timer lead
 * to answer(), which clears it. Success needs both the handled request and an activated state, in
 * whichever order they arrive.
 */
#include "platform/wayland/waylandtopleveltarget.h"

#include <QPointer>

WaylandToplevelTarget::WaylandToplevelTarget(std::shared_ptr<WaylandPasteConnection> connection,
    WaylandPasteConnection::Id toplevel, QString appId)
    : m_connection(std::move(connection))
    , m_toplevel(toplevel)
    , m_appId(std::move(appId))
{
    m_timeout.setSingleShot(true);
    // Qt's coarse timers may be off by 5 percent, which is 25 ms of these 500.
    m_timeout.setTimerType(Qt::PreciseTimer);
    m_timeout.setInterval(activationTimeout);
    connect(&m_timeout, &QTimer::timeout, this, [this] { answer(false); });
    connect(m_connection.get(), &WaylandPasteConnection::toplevelsChanged, this,
        &WaylandToplevelTarget::check);
}

WaylandToplevelTarget::~WaylandToplevelTarget() = default;

QStringList WaylandToplevelTarget::applicationClasses() const
{
    return m_appId.isEmpty() ? QStringList() : QStringList {m_appId};
}

bool WaylandToplevelTarget::isTerminated() const
{
    return !m_connection->isOpen(m_toplevel);
}

void WaylandToplevelTarget::activate(Activated activated)
{
    if (m_activated)
        answer(false);
    m_activated = std::move(activated);
    if (isTerminated() || !m_connection->canActivate()) {
        answer(false);
        return;
    }
    // A sync answered after a timeout may have left this set.
    m_handled = false;
    // Tells a late sync answer from the current one: if attempt 1 timed out and attempt 2 is
    // waiting, the callback of 1 finds m_attempt at 2 and returns.
    const quint64 attempt = ++m_attempt;
    m_timeout.start();
    m_connection->activate(m_toplevel, [this, alive = QPointer(this), attempt] {
        if (!alive || attempt != m_attempt)
            return;
        m_handled = true;
        check();
    });
}

void WaylandToplevelTarget::check()
{
    if (!m_activated)
        return;
    if (isTerminated())
        answer(false);
    else if (m_handled && m_connection->isActivated(m_toplevel))
        answer(true);
}

void WaylandToplevelTarget::answer(bool ready)
{
    m_timeout.stop();
    m_handled = false;
    // Taken out first: the answer may start another activation.
    Activated activated = std::exchange(m_activated, {});
    if (activated)
        activated(ready);
}

std::unique_ptr<WaylandToplevelTarget> WaylandToplevelTarget::current(
    const std::shared_ptr<WaylandPasteConnection> &connection)
{
    const auto activated = connection->activated();
    if (!activated)
        return nullptr;
    return std::make_unique<WaylandToplevelTarget>(connection, activated->first, activated->second);
}
