#pragma once

#include "shortcuts/shortcutregistering.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

// Stands in for the system's hot-key service: refuses the combinations it is told
// to, keeps what it holds, and logs every call in the order made. It answers at
// once, as an X server does, or after answerAfter, as a desktop portal does.
class FakeShortcutRegistrar final : public ShortcutRegistering
{
public:
    void registerShortcut(
        const Shortcut &shortcut, ShortcutAction action, Registered registered) override
    {
        const quint32 id = hotKeyIdentifier(action).id;
        calls.append(QStringLiteral("register %1 as %2").arg(displayString(shortcut)).arg(id));
        auto answer = [this, shortcut, id, registered = std::move(registered)] {
            const bool taken = held.contains(shortcut) || !refused.contains(shortcut);
            if (taken)
                held.insert(shortcut, id);
            if (registered)
                registered(taken);
        };
        if (!answerAfter) {
            answer();
            return;
        }
        QTimer::singleShot(*answerAfter, this, std::move(answer));
    }

    void unregisterShortcut(const Shortcut &shortcut) override
    {
        calls.append(QStringLiteral("unregister %1").arg(displayString(shortcut)));
        held.remove(shortcut);
    }

    void press(quint32 hotKeyId) { Q_EMIT pressed(hotKeyId); }

    QSet<Shortcut> refused;
    // Each held combination with its hot-key id.
    QHash<Shortcut, quint32> held;
    QStringList calls;
    std::optional<std::chrono::milliseconds> answerAfter;
};
