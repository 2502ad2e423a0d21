#pragma once

#include "shortcuts/shortcut.h"

#include <QList>

#include <xcb/xcb.h>

// The X modifier bits that stand for Alt, Super and NumLock. Shift, Lock and
// Control have fixed bits; the others depend on the server's modifier mapping.
struct X11ModifierMasks
{
    quint16 alt = XCB_MOD_MASK_1;
    quint16 super = XCB_MOD_MASK_4;
    quint16 numLock = XCB_MOD_MASK_2;

    // The masks of the current mapping; the usual ones when the server does not
    // answer, and no NumLock bit when no modifier holds NumLock.
    [[nodiscard]] static X11ModifierMasks query(xcb_connection_t *connection);

    // `command` is Ctrl, `control` Super, `option` Alt, `shift` Shift; other bits
    // have no key and are left out.
    [[nodiscard]] quint16 forModifiers(ShortcutModifiers modifiers) const;
    // The mask alone, with NumLock, with CapsLock and with both, without repeats.
    [[nodiscard]] QList<quint16> lockVariants(quint16 mask) const;
};
