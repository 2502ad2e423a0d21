/*
 * Turns a paste chord into a list of fake key events and posts them over Qt's connection. The
 * keycodes are looked up on each call, and the whole list is built before anything is sent, so a
 * key the keymap lacks makes the call fail without leaving a modifier pressed.
 */
#include "platform/x11/x11keyinjector.h"

#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/xtestkeyboard.h"

#include <optional>
#include <vector>

namespace {

constexpr xcb_keysym_t controlLeftKeysym = 0xffe3;
constexpr xcb_keysym_t controlRightKeysym = 0xffe4;
constexpr xcb_keysym_t shiftLeftKeysym = 0xffe1;
constexpr xcb_keysym_t shiftRightKeysym = 0xffe2;
constexpr xcb_keysym_t altLeftKeysym = 0xffe9;
constexpr xcb_keysym_t altRightKeysym = 0xffea;
constexpr xcb_keysym_t insertKeysym = 0xff63;
constexpr xcb_keysym_t lowerVKeysym = 0x0076;
// Layouts without a Latin v (Cyrillic ones) still paste with the key in the V
// position, as applications match Ctrl shortcuts by that key too.
constexpr xcb_keycode_t physicalVKeycode = 55;

// The right key serves only when the keymap has no left one. With neither the result is empty,
// which makes the chord fail.
std::optional<xcb_keycode_t> eitherKey(
    xcb_connection_t *connection, xcb_keysym_t left, xcb_keysym_t right)
{
    if (auto keycode = x11::keycodeForKeysym(connection, left))
        return keycode;
    return x11::keycodeForKeysym(connection, right);
}

} // namespace

bool X11KeyInjector::isTrusted() const
{
    xcb_connection_t *connection = x11::qtConnection();
    return connection && x11::hasXTest(connection);
}

void X11KeyInjector::requestPermission() { }

bool X11KeyInjector::postPasteShortcut(PasteChord chord)
{
    // Also rules out a null connection, which the key lookups below rely on.
    if (!isTrusted())
        return false;
    xcb_connection_t *connection = x11::qtConnection();
    std::vector<std::optional<xcb_keycode_t>> modifiers;
    std::optional<xcb_keycode_t> key;
    const auto control
        = [connection] { return eitherKey(connection, controlLeftKeysym, controlRightKeysym); };
    const auto shift
        = [connection] { return eitherKey(connection, shiftLeftKeysym, shiftRightKeysym); };
    // Has a fallback, so unlike Insert or a modifier, V cannot make the chord fail.
    const auto v = [connection] {
        return x11::keycodeForKeysym(connection, lowerVKeysym).value_or(physicalVKeycode);
    };
    switch (chord) {
    case PasteChord::ctrlV:
        modifiers = {control()};
        key = v();
        break;
    case PasteChord::ctrlShiftV:
        modifiers = {control(), shift()};
        key = v();
        break;
    case PasteChord::ctrlAltV:
        modifiers = {control(), eitherKey(connection, altLeftKeysym, altRightKeysym)};
        key = v();
        break;
    case PasteChord::shiftInsert:
        modifiers = {shift()};
        key = x11::keycodeForKeysym(connection, insertKeysym);
        break;
    }
    std::vector<x11::FakeKey> keys;
    for (const auto &modifier : modifiers) {
        if (!modifier)
            return false;
        keys.push_back({*modifier, true});
    }
    if (!key)
        return false;
    keys.push_back({*key, true});
    keys.push_back({*key, false});
    // The loop above returned if a modifier was missing, so each can be dereferenced here.
    // Ctrl+Shift+V ends up as six events: Ctrl down, Shift down, V down, V up, Shift up, Ctrl up.
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        keys.push_back({**modifier, false});
    return x11::postKeys(connection, keys);
}
