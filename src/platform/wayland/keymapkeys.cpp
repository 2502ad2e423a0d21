/*
 * Searches a keymap backwards, from keysym to key code, for the five keys of the paste chords.
 */
#include "platform/wayland/keymapkeys.h"

#include <xkbcommon/xkbcommon.h>

namespace wayland {

namespace {

// xkb key codes are evdev codes plus 8.
constexpr quint32 evdevOffset = 8;

// Returns 0 when no key matches; xkb code 8 also gives 0, so callers take it as missing.
quint32 keyFor(xkb_keymap *keymap, xkb_keysym_t keysym)
{
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap); ++layout) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
             code <= xkb_keymap_max_keycode(keymap); ++code) {
            const xkb_keysym_t *symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &symbols);
            for (int i = 0; i < count; ++i) {
                // The bound keeps the unsigned subtraction from wrapping; xkb code 55 gives evdev
                // 47.
                if (symbols[i] == keysym && code >= evdevOffset)
                    return code - evdevOffset;
            }
        }
    }
    return 0;
}

} // namespace

std::optional<ChordKeys> ChordKeys::of(xkb_keymap *keymap)
{
    ChordKeys keys;
    keys.control = keyFor(keymap, XKB_KEY_Control_L);
    keys.shift = keyFor(keymap, XKB_KEY_Shift_L);
    keys.alt = keyFor(keymap, XKB_KEY_Alt_L);
    keys.v = keyFor(keymap, XKB_KEY_v);
    keys.insert = keyFor(keymap, XKB_KEY_Insert);
    // One missing key discards the rest, so found codes never mix with the US defaults.
    if (!keys.control || !keys.shift || !keys.alt || !keys.v || !keys.insert)
        return std::nullopt;
    return keys;
}

} // namespace wayland
