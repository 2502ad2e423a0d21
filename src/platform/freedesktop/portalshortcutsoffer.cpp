/*
 * Finds out once whether a portal on the bus offers GlobalShortcuts and sends hot key
 * registrations to the registrar that fits. PortalShortcutsOffer asks for the version without
 * blocking and emits answered when the reply comes. PortalOrFallbackRegistrar queues registrations
 * and releases until then, creates its registrar in choose() and replays the queue into it. From
 * then on it only forwards.
 */
#include "platform/freedesktop/portalshortcutsoffer.h"

#include "shortcuts/shortcutslog.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

namespace {

// Long enough for a portal started on request; the hot key waits for it, nothing else.
constexpr int answerTimeoutMs = 25'000;

} // namespace

PortalShortcutsOffer::PortalShortcutsOffer(
    QDBusConnection bus, PortalShortcutRegistrar::Portal portal, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_portal(std::move(portal))
{
    // The bus answers these itself, at once, whatever the portal is doing.
    QDBusConnectionInterface *daemon = m_bus.isConnected() ? m_bus.interface() : nullptr;
    // A portal that is not running still counts if the bus can start it; the call below then does
    // so.
    if (!daemon
        || (!daemon->isServiceRegistered(m_portal.service).value()
            && !daemon->activatableServiceNames().value().contains(m_portal.service))) {
        // Known before anyone can connect to answered, so the signal is not emitted on this path;
        // users must look at version() first.
        m_version = 0;
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(m_portal.service,
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *finished;
            // An error, including a timeout, counts as version 0, so those waiting get the
            // fallback instead of waiting on.
            take(reply.isError() ? 0 : reply.value().variant().toUInt());
        });
}

// Spins a nested event loop, so other events are handled meanwhile. On a timeout it returns 0 but
// leaves m_version empty, and a later reply is still taken.
uint PortalShortcutsOffer::waitForVersion(int timeoutMs)
{
    if (!m_version) {
        QEventLoop loop;
        connect(this, &PortalShortcutsOffer::answered, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_version.value_or(0);
}

void PortalShortcutsOffer::take(uint version)
{
    if (m_version)
        return;
    // Stored before the signal, so that slots and waitForVersion() find it set.
    m_version = version;
    qCInfo(corvelShortcuts, "The desktop's portal %s",
        version > 0
            ? qUtf8Printable(QStringLiteral("offers GlobalShortcuts version %1").arg(version))
            : "offers no GlobalShortcuts");
    Q_EMIT answered(version);
}

PortalOrFallbackRegistrar::PortalOrFallbackRegistrar(
    PortalShortcutsOffer &offer, MakeFallback makeFallback, QObject *parent)
    : ShortcutRegistering(parent)
    , m_offer(offer)
    , m_makeFallback(std::move(makeFallback))
{
    if (const std::optional<uint> version = m_offer.version())
        choose(*version);
    else
        connect(
            &m_offer, &PortalShortcutsOffer::answered, this, &PortalOrFallbackRegistrar::choose);
}

void PortalOrFallbackRegistrar::registerShortcut(
    const Shortcut &shortcut, ShortcutAction action, Registered registered)
{
    if (m_chosen)
        m_chosen->registerShortcut(shortcut, action, std::move(registered));
    else
        m_waiting.append(Registration {shortcut, action, std::move(registered)});
}

// A waiting release is queued, not matched against the queue: register A, release A, register B
// stay three entries, and A's callback still reaches the chosen registrar.
void PortalOrFallbackRegistrar::unregisterShortcut(const Shortcut &shortcut)
{
    if (m_chosen)
        m_chosen->unregisterShortcut(shortcut);
    else
        m_waiting.append(shortcut);
}

void PortalOrFallbackRegistrar::choose(uint version)
{
    if (m_chosen)
        return;
    // Version 1 or higher takes the portal, 0 the fallback.
    if (version > 0)
        m_chosen = std::make_unique<PortalShortcutRegistrar>(m_offer.bus(), m_offer.portal());
    else
        m_chosen = m_makeFallback();
    // Connected before the replay, so that no press of a replayed shortcut is missed.
    connect(m_chosen.get(), &ShortcutRegistering::pressed, this, &ShortcutRegistering::pressed);
    // In the order they were made: a release undoes the registration before it.
    QList<Waiting> waitingNow = std::exchange(m_waiting, {});
    for (Waiting &waiting : waitingNow) {
        if (auto *registration = std::get_if<Registration>(&waiting))
            m_chosen->registerShortcut(
                registration->shortcut, registration->action, std::move(registration->registered));
        else
            m_chosen->unregisterShortcut(std::get<Shortcut>(waiting));
    }
}
