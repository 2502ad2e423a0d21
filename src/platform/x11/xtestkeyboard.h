#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <span>

// Synthetic key presses through the XTEST extension, as the server's own keyboard.
namespace x11 {

[[nodiscard]] bool hasXTest(xcb_connection_t *connection);

// A key code that produces the keysym in the current keymap, preferring one that
// produces it without Shift in the first group; nothing when no key does.
[[nodiscard]] std::optional<xcb_keycode_t> keycodeForKeysym(
    xcb_connection_t *connection, xcb_keysym_t keysym);

struct FakeKey
{
    xcb_keycode_t keycode;
    bool press;
};

// Posts the events in order with no delay; true when the server accepted every one.
[[nodiscard]] bool postKeys(xcb_connection_t *connection, std::span<const FakeKey> keys);

} // namespace x11
