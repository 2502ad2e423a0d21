#pragma once

#include "shortcuts/shortcutregistering.h"

#include <QHash>
#include <QList>

#include <memory>
#include <optional>

struct xcb_connection_t;

// Global hot keys as passive key grabs on the root window, made on Qt's own X
// connection so that the presses come back through the application's event loop.
// Each combination is grabbed with every NumLock/CapsLock state as well, so the
// hot key works whatever the lock keys say.
class X11ShortcutRegistrar final : public ShortcutRegistering
{
    Q_OBJECT
public:
    // Without an X11 connection (another platform plugin) every registration is
    // refused.
    explicit X11ShortcutRegistrar(QObject *parent = nullptr);
    // Releases every grab this registrar still holds.
    ~X11ShortcutRegistrar() override;

    // The X server answers a grab at once: registered is called before this returns.
    void registerShortcut(
        const Shortcut &shortcut, ShortcutAction action, Registered registered) override;
    void unregisterShortcut(const Shortcut &shortcut) override;
    // Grabs the combination; false when the server refuses it.
    [[nodiscard]] bool grab(const Shortcut &shortcut, ShortcutAction action);

private:
    class PressFilter;

    struct Grab
    {
        HotKeyIdentifier identifier;
        quint8 keycode = 0;
        // The modifiers to hold, without lock bits.
        quint16 mask = 0;
        quint16 numLockMask = 0;
        // Every mask actually grabbed, so that release matches the grab even
        // after the keyboard mapping changed.
        QList<quint16> variants;
    };

    [[nodiscard]] bool handleKeyPress(quint8 keycode, quint16 state, quint32 window, quint32 time);
    void handleKeyRelease(quint8 keycode, quint32 time);
    [[nodiscard]] const Grab *grabOfCombination(quint8 keycode, quint16 mask) const;
    void ungrab(quint8 keycode, const QList<quint16> &variants);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    // Two shortcuts can name the same X combination (bits without a key differ);
    // the combination is grabbed once and released with its last shortcut.
    QHash<Shortcut, Grab> m_grabs;
    std::unique_ptr<PressFilter> m_filter;
    struct Release
    {
        quint8 keycode;
        quint32 time;
    };
    // The last key release, to tell the server's auto-repeat from a new press.
    std::optional<Release> m_lastRelease;
};
