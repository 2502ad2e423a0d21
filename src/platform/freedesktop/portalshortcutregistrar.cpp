#include "platform/freedesktop/portalshortcutregistrar.h"

#include "platform/freedesktop/desktopkeybindings.h"
#include "shortcuts/shortcutslog.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSet>
#include <QTimer>

namespace {

// One element of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

QString description(ShortcutAction action)
{
    if (action == ShortcutAction::showHistory)
        return QCoreApplication::translate("PortalShortcutRegistrar", "打开剪贴板历史");
    return noticeName(action);
}

QList<PortalShortcut> shortcutsOf(const QVariant &value)
{
    if (!value.isValid())
        return {};
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<PortalShortcut>>(value.value<QDBusArgument>());
    return value.value<QList<PortalShortcut>>();
}

// The session or request a portal answer names; portals send it as a path or a string.
QString pathOf(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

// Waits for the Response of one portal request, then answers once and goes.
class PortalResponse final : public QObject
{
    Q_OBJECT
public:
    using Answered = std::function<void(uint response, const QVariantMap &results)>;

    // A quiet one logs no failure: the registrar said already that the session is lost.
    PortalResponse(
        QDBusConnection bus, QString service, Answered answered, bool quiet, QObject *parent)
        : QObject(parent)
        , m_bus(std::move(bus))
        , m_service(std::move(service))
        , m_answered(std::move(answered))
        , m_quiet(quiet)
    { }

    ~PortalResponse() override { stopListening(); }

    // Listens at path before the call goes out: the answer may come before the reply.
    void listen(const QString &path)
    {
        if (path == m_path)
            return;
        stopListening();
        m_path = path;
        m_bus.connect(m_service, m_path, requestInterface, QStringLiteral("Response"), this,
            SLOT(respond(uint, QVariantMap)));
    }

    // The call itself failed: no request exists, nothing will answer.
    void fail(const QString &why)
    {
        if (!m_quiet)
            qCWarning(corvelShortcuts, "The GlobalShortcuts portal refused a request: %s",
                qUtf8Printable(why));
        respond(2, {});
    }

public Q_SLOTS:
    void respond(uint response, const QVariantMap &results)
    {
        if (!m_answered)
            return;
        stopListening();
        const Answered answered = std::exchange(m_answered, nullptr);
        deleteLater();
        answered(response, results);
    }

private:
    void stopListening()
    {
        if (!m_path.isEmpty())
            m_bus.disconnect(m_service, m_path, requestInterface, QStringLiteral("Response"), this,
                SLOT(respond(uint, QVariantMap)));
        m_path.clear();
    }

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    Answered m_answered;
    bool m_quiet;
};

PortalShortcutRegistrar::PortalShortcutRegistrar(QObject *parent)
    : PortalShortcutRegistrar(QDBusConnection::sessionBus(), Portal {}, parent)
{ }

PortalShortcutRegistrar::PortalShortcutRegistrar(
    QDBusConnection bus, Portal portal, QObject *parent)
    : ShortcutRegistering(parent)
    , m_bus(std::move(bus))
    , m_portal(std::move(portal))
    , m_retryDelay(m_portal.firstRetry)
{
    registerTypes();
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PortalShortcutRegistrar::synchronise);
    // A portal that restarts has forgotten the session; its signals come from the new
    // owner of the name.
    auto *watcher = new QDBusServiceWatcher(
        m_portal.service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        &PortalShortcutRegistrar::handleOwnerChanged);
    m_bus.connect(m_portal.service, desktopPath, shortcutsInterface, QStringLiteral("Activated"),
        this, SLOT(handleActivated(QDBusMessage)));
    m_bus.connect(m_portal.service, desktopPath, shortcutsInterface,
        QStringLiteral("ShortcutsChanged"), this, SLOT(handleShortcutsChanged(QDBusMessage)));
}

PortalShortcutRegistrar::~PortalShortcutRegistrar()
{
    if (!m_session.isEmpty())
        closeSession();
}

void PortalShortcutRegistrar::registerShortcut(
    const Shortcut &shortcut, ShortcutAction action, Registered registered)
{
    m_held.removeIf([&shortcut](const auto &held) { return held.first == shortcut; });
    m_held.append({shortcut, action});
    m_wanted.insert(action, shortcut);
    if (const auto bound = m_bound.constFind(action);
        bound != m_bound.cend() && bound.value() == shortcut) {
        if (registered)
            registered(true);
        return;
    }
    m_waiting.append({shortcut, action, std::move(registered)});
    // Someone waits for this answer: asked now, not after a lost session's back-off.
    m_retry.stop();
    scheduleSynchronise();
}

void PortalShortcutRegistrar::unregisterShortcut(const Shortcut &shortcut)
{
    if (std::none_of(m_held.cbegin(), m_held.cend(),
            [&shortcut](const auto &held) { return held.first == shortcut; }))
        return;
    release(shortcut);
    // Released before the portal answered: nothing is left registered.
    QList<Registered> refused;
    for (qsizetype index = m_waiting.size() - 1; index >= 0; --index) {
        if (m_waiting[index].shortcut == shortcut)
            refused.append(m_waiting.takeAt(index).registered);
    }
    scheduleSynchronise();
    for (const Registered &registered : std::as_const(refused)) {
        if (registered)
            registered(false);
    }
}

std::optional<Shortcut> PortalShortcutRegistrar::latestHeld(ShortcutAction action) const
{
    for (auto it = m_held.crbegin(); it != m_held.crend(); ++it) {
        if (it->second == action)
            return it->first;
    }
    return std::nullopt;
}

void PortalShortcutRegistrar::release(const Shortcut &shortcut)
{
    const auto held = std::find_if(m_held.cbegin(), m_held.cend(),
        [&shortcut](const auto &held) { return held.first == shortcut; });
    if (held == m_held.cend())
        return;
    const ShortcutAction action = held->second;
    m_held.erase(held);
    // The key in force is the latest the user chose that is still held.
    if (m_wanted.value(action) == shortcut) {
        if (const std::optional<Shortcut> latest = latestHeld(action))
            m_wanted.insert(action, *latest);
        else
            m_wanted.remove(action);
    }
}

void PortalShortcutRegistrar::scheduleSynchronise()
{
    // What start-up registers and releases in one go (the default, then the stored
    // shortcut) reaches the portal as one request: a rebinding would make Plasma 5.27
    // open its shortcut settings.
    if (m_synchroniseScheduled)
        return;
    m_synchroniseScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_synchroniseScheduled = false;
        synchronise();
    });
}

void PortalShortcutRegistrar::synchronise()
{
    // One request at a time; the answer synchronises again. A lost session waits for
    // its back-off.
    if (m_wanted.isEmpty()) {
        m_retry.stop();
        if (!m_session.isEmpty() && !m_busy)
            closeSession();
        return;
    }
    if (m_busy || m_retry.isActive())
        return;
    if (m_session.isEmpty())
        createSession();
    else if (m_wanted != m_bound)
        bindShortcuts();
}

void PortalShortcutRegistrar::createSession()
{
    m_busy = true;
    const Bindings sent = m_wanted;
    // Plasma 5.27 binds the shortcuts named here and nothing else; others wait for
    // BindShortcuts.
    const QVariantMap options {{QStringLiteral("session_handle_token"), m_portal.sessionToken},
        {QStringLiteral("shortcuts"), shortcutList(sent)}};
    request(QStringLiteral("CreateSession"), {}, options,
        [this, sent](uint response, const QVariantMap &results) {
            m_busy = false;
            if (response == 0) {
                m_session = pathOf(results.value(QStringLiteral("session_handle")));
                if (m_session.isEmpty())
                    m_session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                                    .arg(senderPart(), m_portal.sessionToken);
                m_bus.connect(m_portal.service, m_session, sessionInterface,
                    QStringLiteral("Closed"), this, SLOT(handleSessionClosed()));
                // A session that has bound nothing yet is not a refusal: BindShortcuts
                // follows.
                settle(sent, true, results, false);
            } else {
                settle(sent, false, results, true);
            }
        });
}

void PortalShortcutRegistrar::bindShortcuts()
{
    m_busy = true;
    const Bindings sent = m_wanted;
    request(QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), shortcutList(sent), QString()}, {},
        [this, sent](uint response, const QVariantMap &results) {
            m_busy = false;
            settle(sent, response == 0, results, true);
        });
}

void PortalShortcutRegistrar::closeSession()
{
    m_bus.send(QDBusMessage::createMethodCall(
        m_portal.service, m_session, sessionInterface, QStringLiteral("Close")));
    forgetSession();
}

void PortalShortcutRegistrar::forgetSession()
{
    if (!m_session.isEmpty())
        m_bus.disconnect(m_portal.service, m_session, sessionInterface, QStringLiteral("Closed"),
            this, SLOT(handleSessionClosed()));
    m_session.clear();
    m_bound.clear();
    if (!m_triggers.isEmpty()) {
        m_triggers.clear();
        Q_EMIT triggersChanged();
    }
}

void PortalShortcutRegistrar::loseSession(const char *why)
{
    forgetSession();
    if (m_wanted.isEmpty())
        return;
    // A session that served a while was no refusal: the next loss starts waiting afresh.
    if (m_boundFor.isValid() && m_boundFor.elapsed() > 60'000)
        m_retryDelay = m_portal.firstRetry;
    m_boundFor.invalidate();
    if (!m_lost)
        qCWarning(corvelShortcuts, "%s: the hot key's session is opened again", why);
    m_lost = true;
    retryLater();
}

void PortalShortcutRegistrar::retryLater()
{
    if (!m_lost)
        qCWarning(corvelShortcuts,
            "The GlobalShortcuts portal did not bind the hot key; it is asked again later");
    m_lost = true;
    m_retry.start(m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, m_portal.longestRetry);
}

void PortalShortcutRegistrar::request(const QString &method, QList<QVariant> arguments,
    QVariantMap options, std::function<void(uint, const QVariantMap &)> answered)
{
    const QString token = QStringLiteral("corvel%1").arg(++m_requests);
    options.insert(QStringLiteral("handle_token"), token);
    auto *response = new PortalResponse(m_bus, m_portal.service, std::move(answered), m_lost, this);
    response->listen(
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderPart(), token));

    QDBusMessage call
        = QDBusMessage::createMethodCall(m_portal.service, desktopPath, shortcutsInterface, method);
    arguments.append(options);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), response);
    connect(watcher, &QDBusPendingCallWatcher::finished, response,
        [response, method](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *finished;
            if (reply.isError())
                response->fail(method + QStringLiteral(": ") + reply.error().message());
            else
                // Portals older than the predicted path answer at the path they name.
                response->listen(reply.value().path());
        });
}

void PortalShortcutRegistrar::settle(
    const Bindings &sent, bool accepted, const QVariantMap &results, bool conclusive)
{
    // A refusal changed nothing at the desktop: what the session held it still holds.
    if (accepted) {
        readTriggers(results.value(QStringLiteral("shortcuts")));
        m_bound.clear();
        for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
            if (m_triggers.contains(it.key()))
                m_bound.insert(it.key(), it.value());
        }
    }

    // Every answer is given once the state is settled: an answer may register or
    // release again at once.
    QList<std::pair<Registered, bool>> answers;
    // The desktop binds an action, the combination being only its preference: a
    // registration that a later one of the same action superseded before the portal
    // heard of it is held once the action is bound.
    for (qsizetype index = m_waiting.size() - 1; index >= 0; --index) {
        const Waiting &waiting = m_waiting[index];
        const auto bound = m_bound.constFind(waiting.action);
        const bool held = bound != m_bound.cend()
            && (bound.value() == waiting.shortcut
                || m_wanted.value(waiting.action) != waiting.shortcut);
        if (held) {
            answers.append({m_waiting.takeAt(index).registered, true});
        } else if (sent.contains(waiting.action) && conclusive) {
            // Refused: nothing is held for it, and the key in force before stays.
            const Shortcut refused = waiting.shortcut;
            answers.append({m_waiting.takeAt(index).registered, false});
            release(refused);
        }
    }

    if (!m_wanted.isEmpty() && m_wanted == m_bound) {
        if (m_lost)
            qCInfo(corvelShortcuts, "The hot key's GlobalShortcuts session is bound again");
        m_lost = false;
        m_boundFor.start();
    }
    // A combination held before, refused again, is asked for after a wait, not at once.
    bool refusedAgain = false;
    for (auto it = sent.cbegin(); conclusive && it != sent.cend(); ++it) {
        if (m_wanted.value(it.key()) == it.value() && m_bound.value(it.key()) != it.value())
            refusedAgain = true;
    }
    if (refusedAgain)
        retryLater();
    else
        synchronise();
    for (auto it = answers.crbegin(); it != answers.crend(); ++it) {
        if (it->first)
            it->first(it->second);
    }
}

QVariant PortalShortcutRegistrar::shortcutList(const Bindings &bindings) const
{
    QList<PortalShortcut> list;
    for (ShortcutAction action : allShortcutActions) {
        const auto shortcut = bindings.constFind(action);
        if (shortcut == bindings.cend())
            continue;
        QVariantMap properties {{QStringLiteral("description"), description(action)}};
        if (const std::optional<QString> trigger = DesktopKeyBindings::portalTrigger(*shortcut))
            properties.insert(QStringLiteral("preferred_trigger"), *trigger);
        list.append({rawValue(action), properties});
    }
    return QVariant::fromValue(list);
}

void PortalShortcutRegistrar::readTriggers(const QVariant &shortcuts)
{
    QHash<ShortcutAction, QString> triggers;
    for (const PortalShortcut &shortcut : shortcutsOf(shortcuts)) {
        if (const std::optional<ShortcutAction> action = shortcutActionFromRaw(shortcut.id))
            triggers.insert(*action,
                shortcut.properties.value(QStringLiteral("trigger_description")).toString());
    }
    if (triggers == m_triggers)
        return;
    m_triggers = triggers;
    for (auto it = m_triggers.cbegin(); it != m_triggers.cend(); ++it)
        qCInfo(corvelShortcuts, "The desktop binds %s to %s", qUtf8Printable(rawValue(it.key())),
            it.value().isEmpty() ? "no key yet" : qUtf8Printable(it.value()));
    Q_EMIT triggersChanged();
}

QString PortalShortcutRegistrar::senderPart() const
{
    QString sender = m_bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    return sender.replace(u'.', u'_');
}

void PortalShortcutRegistrar::handleActivated(const QDBusMessage &signal)
{
    const QList<QVariant> arguments = signal.arguments();
    if (m_session.isEmpty() || arguments.size() < 2 || pathOf(arguments[0]) != m_session)
        return;
    const std::optional<ShortcutAction> action = shortcutActionFromRaw(arguments[1].toString());
    if (!action || !m_bound.contains(*action))
        return;
    // Delivered after this signal's dispatch has returned, as a key grab's press is.
    const quint32 id = hotKeyIdentifier(*action).id;
    QMetaObject::invokeMethod(
        this, [this, id] { Q_EMIT pressed(id); }, Qt::QueuedConnection);
}

void PortalShortcutRegistrar::handleShortcutsChanged(const QDBusMessage &signal)
{
    const QList<QVariant> arguments = signal.arguments();
    if (m_session.isEmpty() || arguments.size() < 2 || pathOf(arguments[0]) != m_session)
        return;
    readTriggers(arguments[1]);
}

void PortalShortcutRegistrar::handleSessionClosed()
{
    loseSession("The desktop closed the GlobalShortcuts session");
}

void PortalShortcutRegistrar::handleOwnerChanged(
    const QString &, const QString &oldOwner, const QString &newOwner)
{
    // A portal started by our own call is the one answering it.
    if (!oldOwner.isEmpty()) {
        // What the old portal was asked it will never answer; the waiting registrations
        // are sent again with the next request.
        const QList<PortalResponse *> pending
            = findChildren<PortalResponse *>(QString(), Qt::FindDirectChildrenOnly);
        qDeleteAll(pending);
        m_busy = false;
        if (!m_session.isEmpty() || !pending.isEmpty())
            loseSession("The GlobalShortcuts portal restarted");
    }
    // A portal that is back is asked at once.
    if (!newOwner.isEmpty() && m_retry.isActive()) {
        m_retry.stop();
        synchronise();
    }
}

#include "portalshortcutregistrar.moc"
