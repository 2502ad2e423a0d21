#pragma once

#include "shortcuts/shortcutregistering.h"

#include <QHash>
#include <QSet>
#include <QStringList>

// Stands in for the system's hot-key service: refuses the combinations it is told
// to, keeps what it holds, and logs every call in the order made.
class FakeShortcutRegistrar final : public ShortcutRegistering
{
public:
    bool registerShortcut(const Shortcut &shortcut, ShortcutAction action) override
    {
        const quint32 id = hotKeyIdentifier(action).id;
        calls.append(QStringLiteral("register %1 as %2").arg(displayString(shortcut)).arg(id));
        if (!held.contains(shortcut) && refused.contains(shortcut))
            return false;
        held.insert(shortcut, id);
        return true;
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
};
