#pragma once

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <optional>

// One shortcut of the portal's a(sa{sv}) lists, as the portal side reads them.
struct FakePortalShortcut
{
    QString id;
    QVariantMap properties;
};

inline QDBusArgument &operator<<(QDBusArgument &argument, const FakePortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, FakePortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

Q_DECLARE_METATYPE(FakePortalShortcut)

// The GlobalShortcuts portal as a desktop offers it, on the real session bus under a
// name of its own (xdg-desktop-portal-kde needs a whole Plasma session). Requests are
// answered through Response signals on request objects, sessions are objects that
// close; every call is kept for the test to read. It answers on a thread of its own,
// as another process would, so that a blocking call of the test's can be answered.
class FakePortal final : public QDBusVirtualObject
{
public:
    enum class Binding {
        // Plasma 5.27: binds the shortcuts CreateSession names; BindShortcuts opens
        // the system settings.
        atCreation,
        // The interface's later versions: CreateSession binds nothing.
        onRequest,
    };

    struct Call
    {
        QString path;
        QString member;
        QList<QVariant> arguments;
    };

    Binding binding = Binding::atCreation;
    uint createResponse = 0;
    uint bindResponse = 0;
    // Whether GlobalShortcuts is there at all (a portal of a desktop without it).
    bool offersShortcuts = true;
    // Sends each Response before the method's reply, as a fast portal may.
    bool answersBeforeReplying = false;
    // Keeps the answer to the question for its version until answerVersion(), as a
    // portal still starting does.
    bool holdsVersion = false;
    // Replies to each request at once but keeps its Response until sendResponses(), as
    // a portal waiting for the user does.
    bool holdsResponses = false;

    // On the session bus under a name of its own, or as the desktop's portal on the bus
    // at busAddress (a bus of the test's own, which the portal's name cannot leave).
    // A portal given the name of one that went is that portal restarted.
    explicit FakePortal(const QString &busAddress = {}, const QString &service = {})
        : m_bus(busAddress.isEmpty()
                ? QDBusConnection::connectToBus(
                    QDBusConnection::SessionBus, QUuid::createUuid().toString())
                : QDBusConnection::connectToBus(busAddress, QUuid::createUuid().toString()))
        , m_service(!service.isEmpty() ? service
                  : busAddress.isEmpty()
                  ? QStringLiteral("org.corvel.test.Portal.p%1.c%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(QUuid::createUuid().toString(QUuid::Id128).left(8))
                  : QStringLiteral("org.freedesktop.portal.Desktop"))
    {
        qDBusRegisterMetaType<FakePortalShortcut>();
        qDBusRegisterMetaType<QList<FakePortalShortcut>>();
    }
    ~FakePortal() override
    {
        if (m_thread.isRunning()) {
            // Undone on the thread that answers, and the object handed back.
            QThread *home = QThread::currentThread();
            QMetaObject::invokeMethod(
                this,
                [this, home] {
                    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
                    m_bus.unregisterService(m_service);
                    moveToThread(home);
                },
                Qt::BlockingQueuedConnection);
            m_thread.quit();
            m_thread.wait();
        }
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    // False without a session bus. Set the behaviour before this.
    [[nodiscard]] bool start()
    {
        if (!m_bus.isConnected())
            return false;
        m_thread.start();
        moveToThread(&m_thread);
        return m_bus.registerService(m_service)
            && m_bus.registerVirtualObject(
                QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::SubPath);
    }

    [[nodiscard]] QList<Call> calls() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    [[nodiscard]] QSet<QString> openSessions() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_openSessions;
    }

    [[nodiscard]] const QString &service() const { return m_service; }

    // What later sessions get, once the portal answers already.
    void setCreateResponse(uint response)
    {
        const QMutexLocker lock(&m_mutex);
        createResponse = response;
    }

    // The GlobalShortcuts methods called, in order.
    [[nodiscard]] QStringList methods() const
    {
        QStringList names;
        for (const Call &call : calls()) {
            if (call.path == u"/org/freedesktop/portal/desktop" && call.member != u"Get")
                names.append(call.member);
        }
        return names;
    }

    [[nodiscard]] std::optional<Call> last(const QString &member) const
    {
        const QList<Call> all = calls();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->member == member)
                return *it;
        }
        return std::nullopt;
    }

    [[nodiscard]] static QList<FakePortalShortcut> shortcutsOf(const QVariant &value)
    {
        return qdbus_cast<QList<FakePortalShortcut>>(value.value<QDBusArgument>());
    }

    [[nodiscard]] static QVariantMap mapOf(const QVariant &value)
    {
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }

    // Answers the version question held back.
    void answerVersion()
    {
        const QMutexLocker lock(&m_mutex);
        holdsVersion = false;
        for (const QDBusMessage &get : std::exchange(m_heldVersionQuestions, {}))
            answerVersionQuestion(get);
    }

    // Sends the Responses held back, and answers later requests at once.
    void sendResponses()
    {
        const QMutexLocker lock(&m_mutex);
        holdsResponses = false;
        for (const QDBusMessage &response : std::exchange(m_heldResponses, {}))
            m_bus.send(response);
    }

    // The desktop saw the user press the shortcut.
    void activate(const QString &session, const QString &shortcutId)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << shortcutId << qulonglong(1234)
               << QVariantMap();
        m_bus.send(signal);
    }

    // The desktop ends the session on its own (the user revoked it).
    void closeSession(const QString &session)
    {
        {
            const QMutexLocker lock(&m_mutex);
            m_openSessions.remove(session);
        }
        m_bus.send(QDBusMessage::createSignal(
            session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed")));
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QMutexLocker lock(&m_mutex);
        m_calls.append({message.path(), message.member(), message.arguments()});
        const QString member = message.member();
        if (message.interface() == u"org.freedesktop.DBus.Properties" && member == u"Get") {
            if (holdsVersion) {
                message.setDelayedReply(true);
                m_heldVersionQuestions.append(message);
            } else {
                answerVersionQuestion(message);
            }
            return true;
        }
        if (message.interface() == u"org.freedesktop.portal.Session" && member == u"Close") {
            m_openSessions.remove(message.path());
            m_bus.send(message.createReply());
            return true;
        }
        if (!offersShortcuts || message.interface() != u"org.freedesktop.portal.GlobalShortcuts") {
            m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            return true;
        }
        if (member == u"CreateSession") {
            const QVariantMap options = mapOf(message.arguments().value(0));
            const QString session = objectPath(QStringLiteral("session"), message,
                options.value(QStringLiteral("session_handle_token")));
            QVariantMap results;
            if (createResponse == 0) {
                m_openSessions.insert(session);
                results.insert(QStringLiteral("session_handle"), session);
                if (binding == Binding::atCreation)
                    results.insert(QStringLiteral("shortcuts"),
                        bound(session, shortcutsOf(options.value(QStringLiteral("shortcuts")))));
            }
            answer(message, options, createResponse, results);
        } else if (member == u"BindShortcuts") {
            const QString session = message.arguments().value(0).value<QDBusObjectPath>().path();
            const QVariantMap options = mapOf(message.arguments().value(3));
            QVariantMap results;
            if (bindResponse == 0 && m_openSessions.contains(session))
                results.insert(QStringLiteral("shortcuts"),
                    bound(session, shortcutsOf(message.arguments().value(1))));
            answer(message, options, m_openSessions.contains(session) ? bindResponse : 2u, results);
        } else {
            m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        }
        return true;
    }

private:
    void answerVersionQuestion(const QDBusMessage &message)
    {
        if (!offersShortcuts
            || message.arguments().value(0).toString() != u"org.freedesktop.portal.GlobalShortcuts")
            m_bus.send(message.createErrorReply(QDBusError::UnknownInterface, {}));
        else
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
    }

    static QString objectPath(
        const QString &kind, const QDBusMessage &message, const QVariant &token)
    {
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3")
            .arg(kind, sender, token.toString());
    }

    // The shortcuts as bound, each with the trigger the desktop chose: the preferred one.
    QVariant bound(const QString &, const QList<FakePortalShortcut> &shortcuts)
    {
        QList<FakePortalShortcut> list;
        for (const FakePortalShortcut &shortcut : shortcuts)
            list.append({shortcut.id,
                {{QStringLiteral("description"),
                     shortcut.properties.value(QStringLiteral("description"))},
                    {QStringLiteral("trigger_description"),
                        shortcut.properties.value(QStringLiteral("preferred_trigger"))}}});
        return QVariant::fromValue(list);
    }

    void answer(const QDBusMessage &message, const QVariantMap &options, uint response,
        const QVariantMap &results)
    {
        const QString request = objectPath(
            QStringLiteral("request"), message, options.value(QStringLiteral("handle_token")));
        QDBusMessage signal = QDBusMessage::createTargetedSignal(message.service(), request,
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        const QDBusMessage reply
            = message.createReply(QVariant::fromValue(QDBusObjectPath(request)));
        if (holdsResponses) {
            m_bus.send(reply);
            m_heldResponses.append(signal);
        } else if (answersBeforeReplying) {
            m_bus.send(signal);
            m_bus.send(reply);
        } else {
            m_bus.send(reply);
            m_bus.send(signal);
        }
    }

    QDBusConnection m_bus;
    QString m_service;
    QThread m_thread;
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    QSet<QString> m_openSessions;
    QList<QDBusMessage> m_heldVersionQuestions;
    QList<QDBusMessage> m_heldResponses;
};
