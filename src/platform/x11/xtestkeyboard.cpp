/*
 * Finds key codes in the server's keyboard mapping and sends fake key events through XTEST. A key
 * code found here goes into a list of press and release events, which is then posted as one batch.
 * Posting does not check for the extension itself.
 */
#include "platform/x11/xtestkeyboard.h"

#include "platform/x11/qtxcbconnection.h"

#include <xcb/xtest.h>

#include <vector>

namespace x11 {

bool hasXTest(xcb_connection_t *connection)
{
    // The record belongs to xcb's cache and must not be freed.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_test_id);
    return extension && extension->present;
}

std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t *connection, xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // Both ends are inclusive: codes 8 to 255 make 248 keys.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr));
    if (!reply || reply->keysyms_per_keycode == 0)
        return std::nullopt;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int available = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    const int columns = reply->keysyms_per_keycode;
    // Columns run group 1 level 1, group 1 level 2, group 2 level 1, ...: search
    // column by column so that the plain key of the first group wins.
    for (int column = 0; column < columns; ++column) {
        for (int key = 0; key < count; ++key) {
            // The reply is a flat array with one row per key: with 7 columns, key 2 in column 1 is
            // at index 15.
            const int index = key * columns + column;
            if (index < available && keysyms[index] == keysym)
                return xcb_keycode_t(setup->min_keycode + key);
        }
    }
    return std::nullopt;
}

bool postKeys(xcb_connection_t *connection, std::span<const FakeKey> keys)
{
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(keys.size());
    for (const FakeKey &key : keys) {
        cookies.push_back(
            xcb_test_fake_input_checked(connection, key.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                key.keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0));
    }
    bool accepted = true;
    // A check waits for the server, so it starts only after every event is queued; checking in the
    // loop above would put pauses between the keys. The loop goes on after a failure so that each
    // error is collected and freed.
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            accepted = false;
            std::free(error);
        }
    }
    return accepted;
}

} // namespace x11
