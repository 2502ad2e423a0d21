#pragma once

#include <QtGlobal>

#include <linux/input-event-codes.h>
#include <optional>

struct xkb_keymap;

namespace wayland {

// The evdev codes of the keys the paste chords are made of; where a US keyboard has
// them until a keymap says otherwise.
struct ChordKeys
{
    quint32 control = KEY_LEFTCTRL;
    quint32 shift = KEY_LEFTSHIFT;
    quint32 alt = KEY_LEFTALT;
    quint32 v = KEY_V;
    quint32 insert = KEY_INSERT;

    // Each key of the keymap that gives the keysym on the first level, taken from the
    // first layout that has it; nothing when one is missing.
    [[nodiscard]] static std::optional<ChordKeys> of(xkb_keymap *keymap);
};

} // namespace wayland
