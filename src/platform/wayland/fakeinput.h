#pragma once

#include "model/error.h"
#include "platform/wayland/windowlist.h"

#include <QString>
#include <QtGlobal>

#include <memory>

struct org_kde_kwin_fake_input;

namespace wayland {

class Display;

// KWin's fake input: keys by evdev code, read through the keymap of the user's seat.
// KWin offers it only to a client whose desktop entry asks for it (see data/), and
// takes the keys only after the client has said who it is and why.
class FakeInput final : public KeyPoster
{
public:
    // Fails when the compositor does not offer it to this client, or offers a version
    // without keys.
    [[nodiscard]] static Result<std::unique_ptr<FakeInput>> bind(
        const Display &display, const QString &application, const QString &reason);
    ~FakeInput() override;
    FakeInput(const FakeInput &) = delete;
    FakeInput &operator=(const FakeInput &) = delete;

    void press(PasteChord chord) override;
    // One key down or up (an evdev code); the caller flushes.
    void key(quint32 code, bool pressed);

private:
    explicit FakeInput(org_kde_kwin_fake_input *input);

    org_kde_kwin_fake_input *m_input;
};

} // namespace wayland
