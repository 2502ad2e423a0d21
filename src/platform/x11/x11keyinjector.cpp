#include "platform/x11/x11keyinjector.h"

#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/xtestkeyboard.h"

#include <array>

namespace {

constexpr xcb_keysym_t controlLeftKeysym = 0xffe3;
constexpr xcb_keysym_t controlRightKeysym = 0xffe4;
constexpr xcb_keysym_t lowerVKeysym = 0x0076;
// Layouts without a Latin v (Cyrillic ones) still paste with the key in the V
// position, as applications match Ctrl shortcuts by that key too.
constexpr xcb_keycode_t physicalVKeycode = 55;

} // namespace

bool X11KeyInjector::isTrusted() const
{
    xcb_connection_t *connection = x11::qtConnection();
    return connection && x11::hasXTest(connection);
}

void X11KeyInjector::requestPermission() { }

bool X11KeyInjector::postPasteShortcut()
{
    if (!isTrusted())
        return false;
    xcb_connection_t *connection = x11::qtConnection();
    std::optional<xcb_keycode_t> control = x11::keycodeForKeysym(connection, controlLeftKeysym);
    if (!control)
        control = x11::keycodeForKeysym(connection, controlRightKeysym);
    if (!control)
        return false;
    const xcb_keycode_t v
        = x11::keycodeForKeysym(connection, lowerVKeysym).value_or(physicalVKeycode);
    const std::array<x11::FakeKey, 4> keys {{
        {*control, true},
        {v, true},
        {v, false},
        {*control, false},
    }};
    return x11::postKeys(connection, keys);
}
