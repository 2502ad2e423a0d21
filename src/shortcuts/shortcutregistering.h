#pragma once

#include "shortcuts/shortcut.h"

#include <QObject>

#include <functional>
#include <optional>

// Identifies a system-wide hot key: the application's signature "CRVL" and the
// action's position in declaration order plus one (show-history is 1).
struct HotKeyIdentifier
{
    quint32 signature = 0;
    quint32 id = 0;

    friend bool operator==(const HotKeyIdentifier &, const HotKeyIdentifier &) = default;
};

inline constexpr quint32 hotKeySignature
    = (quint32('C') << 24) | (quint32('R') << 16) | (quint32('V') << 8) | quint32('L');

[[nodiscard]] HotKeyIdentifier hotKeyIdentifier(ShortcutAction action);
// The action of a hot-key id; absent outside 1 to 5.
[[nodiscard]] std::optional<ShortcutAction> actionForHotKeyId(quint32 id);

// The system's global hot-key service. Registering a combination this registrar
// already holds succeeds without a second registration; unregistering one it does
// not hold does nothing. Some systems answer a registration at once (an X server),
// others by a later message (a desktop portal): the answer comes through a callback.
class ShortcutRegistering : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Called once on the main thread with the system's answer: false when it refuses the
    // combination (another client holds it, or the key has no place on this keyboard),
    // and nothing is then left registered. It may be called before registerShortcut
    // returns.
    using Registered = std::function<void(bool registered)>;

    virtual void registerShortcut(
        const Shortcut &shortcut, ShortcutAction action, Registered registered)
        = 0;
    virtual void unregisterShortcut(const Shortcut &shortcut) = 0;

Q_SIGNALS:
    // A registered hot key was pressed. Emitted from the event loop on the main
    // thread, after the system's dispatch of the key event has returned.
    void pressed(quint32 hotKeyId);
};
