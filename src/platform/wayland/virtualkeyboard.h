#pragma once

#include "model/error.h"
#include "paste/pastechord.h"
#include "platform/wayland/windowlist.h"

#include <QtGlobal>

#include <memory>

struct wl_seat;
struct zwp_virtual_keyboard_v1;

namespace wayland {

class Display;

// A keyboard of Corvel's own on the compositor's seat, with a US keymap it uploads
// itself, so that the key codes of each chord are known whatever layout the user
// types with. Made once at start: a keyboard the compositor has just added loses its
// first press.
class VirtualKeyboard final : public KeyPoster
{
public:
    [[nodiscard]] static Result<std::unique_ptr<VirtualKeyboard>> create(
        const Display &display, wl_seat *seat);
    ~VirtualKeyboard() override;
    VirtualKeyboard(const VirtualKeyboard &) = delete;
    VirtualKeyboard &operator=(const VirtualKeyboard &) = delete;

    void press(PasteChord chord) override;

    // Key codes (evdev) and modifier masks of the uploaded keymap.
    struct Keys
    {
        quint32 control = 0;
        quint32 shift = 0;
        quint32 alt = 0;
        quint32 v = 0;
        quint32 insert = 0;
        quint32 controlMask = 0;
        quint32 shiftMask = 0;
        quint32 altMask = 0;
    };

private:
    VirtualKeyboard(zwp_virtual_keyboard_v1 *keyboard, Keys keys);

    void key(quint32 code, bool pressed);

    zwp_virtual_keyboard_v1 *m_keyboard;
    Keys m_keys;
};

} // namespace wayland
