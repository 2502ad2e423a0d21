// A pointer for the Wayland tests, which run the compositor without input devices: a
// virtual pointer that moves to a point of the output and clicks or turns a wheel there.
//
// waylandpointer X Y [left|right|none]    (the output is taken as 1280x800)
// waylandpointer X Y wheel VALUE NOTCHES  (a wheel's turn down; no notches: a motion alone)

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// Both stay null until announced() binds them during the first roundtrip in main(). A missing
// manager ends the program, while a missing seat is passed on as null.
wl_seat *seat = nullptr;
zwlr_virtual_pointer_manager_v1 *manager = nullptr;

// Runs for each global the compositor announces. Both interfaces are bound at version 1, which a
// compositor announcing any version of them accepts.
void announced(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void removed(void *, wl_registry *, uint32_t) { }

// libwayland keeps the pointer to this table and does not copy it, so it has to outlive the
// registry. removed() does nothing but must be there, since libwayland aborts on an event whose
// handler is null.
const wl_registry_listener registryListener {&announced, &removed};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: waylandpointer X Y [left|right|none]\n");
        return 2;
    }
    const unsigned x = unsigned(std::atoi(argv[1]));
    const unsigned y = unsigned(std::atoi(argv[2]));
    const char *button = argc > 3 ? argv[3] : "left";
    const bool wheel = std::strcmp(button, "wheel") == 0;
    // The wheel form reads argv[4] and argv[5], so with the program's name it takes six arguments.
    if (wheel && argc < 6) {
        std::fprintf(stderr, "usage: waylandpointer X Y wheel VALUE NOTCHES\n");
        return 2;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the compositor\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    // The announcements arrive as events. Without waiting for them here, manager would still be
    // null at the check below.
    wl_display_roundtrip(display);
    if (!manager) {
        std::fprintf(stderr, "the compositor offers no virtual pointer\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer
        = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    // Event times only have to advance, so a counter stands in for a clock.
    uint32_t time = 1;
    // The position is sent as a fraction of the extent: 640 100 means half across and an eighth
    // down, whatever the output's scale.
    zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, x, y, 1280, 800);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    // The client under the pointer sees it arrive before the click.
    usleep(100 * 1000);
    // Any word other than right, wheel or none clicks the left button.
    const uint32_t code = std::strcmp(button, "right") == 0 ? BTN_RIGHT : BTN_LEFT;
    if (wheel) {
        const wl_fixed_t value = wl_fixed_from_double(std::atof(argv[4]));
        const int notches = std::atoi(argv[5]);
        zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        // A turn of 15 with 1 notch sends the distance and the step together; 10 with 0 notches
        // sends the distance alone.
        if (notches != 0)
            zwlr_virtual_pointer_v1_axis_discrete(
                pointer, time++, WL_POINTER_AXIS_VERTICAL_SCROLL, value, notches);
        else
            zwlr_virtual_pointer_v1_axis(pointer, time++, WL_POINTER_AXIS_VERTICAL_SCROLL, value);
        zwlr_virtual_pointer_v1_frame(pointer);
    } else if (std::strcmp(button, "none") != 0) {
        zwlr_virtual_pointer_v1_button(pointer, time++, code, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        // The press is handled before the pause starts, so press and release reach the client as
        // two separate moments.
        wl_display_roundtrip(display);
        usleep(30 * 1000);
        zwlr_virtual_pointer_v1_button(pointer, time++, code, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
    }
    // Requests wait in the client's buffer until flushed. This sends them and waits until the
    // compositor has handled them, before the pointer is destroyed.
    wl_display_roundtrip(display);
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    if (seat)
        wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
