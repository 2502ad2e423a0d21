#pragma once

#include "shortcuts/shortcutregistering.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class QDBusMessage;

// Global hot keys through the desktop's GlobalShortcuts portal: one portal session
// holds a shortcut per action, with the registered combination as the preferred
// trigger. The desktop keeps the user's own assignment of each shortcut across runs,
// which is why the session token never changes. The portal answers every request by
// a later message, so registrations are answered then. A session the desktop closes,
// or one lost with a restarting portal, is opened again with the same token, waiting
// longer after each refusal.
class PortalShortcutRegistrar final : public ShortcutRegistering
{
    Q_OBJECT
public:
    struct Portal
    {
        // The portal's bus name; tests name a portal of their own.
        QString service = QStringLiteral("org.freedesktop.portal.Desktop");
        // Names the session and, through it, the desktop's record of the bindings.
        QString sessionToken = QStringLiteral("corvel");
        // The wait before opening a lost session again, doubled after each refusal up
        // to the longest.
        std::chrono::milliseconds firstRetry {1000};
        std::chrono::milliseconds longestRetry {std::chrono::minutes(5)};
    };

    explicit PortalShortcutRegistrar(QDBusConnection bus, Portal portal, QObject *parent = nullptr);
    explicit PortalShortcutRegistrar(QObject *parent = nullptr);
    // Closes the session, which releases its keys at the desktop.
    ~PortalShortcutRegistrar() override;

    // Answered once the portal has bound the combination, or refused it.
    void registerShortcut(
        const Shortcut &shortcut, ShortcutAction action, Registered registered) override;
    // The last combination of an action released closes the session, so that the keys
    // reach the focused window again (a shortcut recorder) until the next registration.
    void unregisterShortcut(const Shortcut &shortcut) override;

    // What the desktop says each bound shortcut is triggered by, in its own words
    // (it may differ from the preferred trigger: the user has the last word).
    [[nodiscard]] QString triggerDescription(ShortcutAction action) const
    {
        return m_triggers.value(action);
    }

Q_SIGNALS:
    // The desktop's triggers changed (bound, or reassigned by the user).
    void triggersChanged();

private Q_SLOTS:
    void handleActivated(const QDBusMessage &signal);
    void handleShortcutsChanged(const QDBusMessage &signal);
    void handleSessionClosed();
    void handleOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    using Bindings = QHash<ShortcutAction, Shortcut>;
    struct Waiting
    {
        Shortcut shortcut;
        ShortcutAction action;
        Registered registered;
    };

    void scheduleSynchronise();
    void synchronise();
    void createSession();
    void bindShortcuts();
    void closeSession();
    // Forgets the session the portal no longer has, and opens it again later.
    void loseSession(const char *why);
    void forgetSession();
    void retryLater();
    // Calls a portal method that answers through a Request object's Response signal.
    void request(const QString &method, QList<QVariant> arguments, QVariantMap options,
        std::function<void(uint response, const QVariantMap &results)> answered);
    // Takes the portal's answer to what was sent: the shortcuts its results list are
    // bound. A conclusive answer refuses the rest; another leaves them waiting.
    void settle(const Bindings &sent, bool accepted, const QVariantMap &results, bool conclusive);
    // The latest registered combination of the action still held.
    [[nodiscard]] std::optional<Shortcut> latestHeld(ShortcutAction action) const;
    void release(const Shortcut &shortcut);
    [[nodiscard]] QVariant shortcutList(const Bindings &bindings) const;
    void readTriggers(const QVariant &shortcuts);
    [[nodiscard]] QString senderPart() const;

    QDBusConnection m_bus;
    Portal m_portal;
    // Every combination registered and not yet released, with its action, the latest
    // registered last.
    QList<std::pair<Shortcut, ShortcutAction>> m_held;
    // What the session should hold: the latest held combination of each action.
    Bindings m_wanted;
    // What the session holds as far as the portal has said.
    Bindings m_bound;
    QString m_session;
    bool m_busy = false;
    bool m_synchroniseScheduled = false;
    QList<Waiting> m_waiting;
    QHash<ShortcutAction, QString> m_triggers;
    quint64 m_requests = 0;
    // Waits before a lost session is opened again; the delay doubles while it is refused.
    QTimer m_retry;
    std::chrono::milliseconds m_retryDelay;
    // Since the session was last bound: one that lasted resets the delay.
    QElapsedTimer m_boundFor;
    // Said once per loss, not at every refused attempt.
    bool m_lost = false;
};
