#pragma once

#include "model/error.h"
#include "platform/wayland/keymapkeys.h"
#include "platform/wayland/windowlist.h"

#include <QString>
#include <QtGlobal>

#include <memory>

struct org_kde_kwin_fake_input;
struct wl_keyboard;
struct wl_seat;

namespace wayland {

class Display;

// KWin's fake input: keys by evdev code, which KWin reads through the keymap of the
// user's seat, so the chords are pressed where that keymap has their keys (a Dvorak
// V is not where a US one is). KWin offers it only to a client whose desktop entry
// asks for it (see data/), and takes the keys only after the client has said who it
// is and why.
class FakeInput final : public KeyPoster
{
public:
    // Fails when the compositor does not offer it to this client, or offers a version
    // without keys. The seat's keyboard tells the keymap, from the next round trip on;
    // without a seat the keys are where a US keyboard has them.
    [[nodiscard]] static Result<std::unique_ptr<FakeInput>> bind(
        const Display &display, wl_seat *seat, const QString &application, const QString &reason);
    ~FakeInput() override;
    FakeInput(const FakeInput &) = delete;
    FakeInput &operator=(const FakeInput &) = delete;

    void press(PasteChord chord) override;
    // One key down or up (an evdev code); the caller flushes.
    void key(quint32 code, bool pressed);

    // The seat's keymap, as its keyboard hands it over; public for the C callback.
    void keymapChanged(int fd, quint32 size);

private:
    explicit FakeInput(org_kde_kwin_fake_input *input);

    org_kde_kwin_fake_input *m_input;
    wl_keyboard *m_keyboard = nullptr;
    ChordKeys m_keys;
};

} // namespace wayland
