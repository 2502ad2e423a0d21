/*
 * Finds which modifier bits currently stand for Alt, Super and NumLock by joining two server
 * tables: modifier to key codes, and key code to keysyms. query() takes that snapshot,
 * forModifiers() turns a shortcut's modifiers into a mask with it, and lockVariants() widens the
 * mask to the lock key states. A snapshot does not follow later keymap changes, so it has to be
 * queried again.
 */
#include "platform/x11/x11modifiermasks.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace {

constexpr xcb_keysym_t numLockKeysym = 0xff7f;
constexpr xcb_keysym_t altLeftKeysym = 0xffe9;
constexpr xcb_keysym_t altRightKeysym = 0xffea;
constexpr xcb_keysym_t superLeftKeysym = 0xffeb;
constexpr xcb_keysym_t superRightKeysym = 0xffec;

// Mod1 to Mod5; Shift, Lock and Control come first and are never searched.
constexpr int firstModIndex = 3;
constexpr int modifierCount = 8;

// xcb hands over replies allocated with malloc, so they are released with free.
template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

X11ModifierMasks X11ModifierMasks::query(xcb_connection_t *connection)
{
    X11ModifierMasks masks;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_keycode_t minKeycode = setup->min_keycode;
    // Both requests go out before either reply is awaited, which costs one round trip. The count
    // includes both ends: key codes 8 to 255 make 248.
    const auto keyboardCookie
        = xcb_get_keyboard_mapping(connection, minKeycode, setup->max_keycode - minKeycode + 1);
    const auto modifierCookie = xcb_get_modifier_mapping(connection);
    const Reply<xcb_get_keyboard_mapping_reply_t> keyboard(
        xcb_get_keyboard_mapping_reply(connection, keyboardCookie, nullptr), &std::free);
    const Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, modifierCookie, nullptr), &std::free);
    if (!keyboard || !modifiers)
        return masks;

    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    const int keysymCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
    const int keysymsPerKeycode = keyboard->keysyms_per_keycode;
    const auto keycodeProduces = [&](xcb_keycode_t keycode,
                                     std::initializer_list<xcb_keysym_t> wanted) {
        // A key code below the minimum would give a negative index into the table.
        if (keycode < minKeycode)
            return false;
        // The table is flat, one row per key code. With minimum 8 and 7 keysyms per key code, key
        // code 64 covers indexes 392 to 398.
        const int first = (keycode - minKeycode) * keysymsPerKeycode;
        for (int index = first; index < first + keysymsPerKeycode && index < keysymCount; ++index) {
            for (xcb_keysym_t keysym : wanted) {
                if (keysyms[index] == keysym)
                    return true;
            }
        }
        return false;
    };

    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    const auto maskHolding
        = [&](std::initializer_list<xcb_keysym_t> wanted) -> std::optional<quint16> {
        for (int modifier = firstModIndex; modifier < modifierCount; ++modifier) {
            for (int slot = 0; slot < perModifier; ++slot) {
                // Rows follow the order of the modifier bits: with 4 slots each, Mod1 (index 3)
                // starts at 12 and yields the bit 1 << 3 = 8. A key code of 0 marks an unused
                // slot.
                const xcb_keycode_t keycode = keycodes[modifier * perModifier + slot];
                if (keycode != 0 && keycodeProduces(keycode, wanted))
                    return quint16(1u << modifier);
            }
        }
        return std::nullopt;
    };

    // Alt and Super keep their default bit when no modifier holds them. NumLock falls to 0
    // instead, so that a Mod2 with another use is not taken for a lock.
    masks.alt = maskHolding({altLeftKeysym, altRightKeysym}).value_or(masks.alt);
    masks.super = maskHolding({superLeftKeysym, superRightKeysym}).value_or(masks.super);
    masks.numLock = maskHolding({numLockKeysym}).value_or(0);
    return masks;
}

quint16 X11ModifierMasks::forModifiers(ShortcutModifiers modifiers) const
{
    using M = ShortcutModifiers;
    quint16 mask = 0;
    if (modifiers.contains(M::command))
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers.contains(M::control))
        mask |= super;
    if (modifiers.contains(M::option))
        mask |= alt;
    if (modifiers.contains(M::shift))
        mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

QList<quint16> X11ModifierMasks::lockVariants(quint16 mask) const
{
    QList<quint16> variants;
    // For Ctrl (4) with NumLock on Mod2 (16) this gives 4, 20, 6 and 22. Without a NumLock bit the
    // pairs coincide, and the check below leaves 4 and 6.
    for (quint16 locks :
        {quint16(0), numLock, quint16(XCB_MOD_MASK_LOCK), quint16(numLock | XCB_MOD_MASK_LOCK)}) {
        const quint16 variant = mask | locks;
        if (!variants.contains(variant))
            variants.append(variant);
    }
    return variants;
}
