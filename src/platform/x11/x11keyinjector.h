#pragma once

#include "paste/accessibilitycontrolling.h"

// On X11 any client may post key events once the server offers the XTEST extension;
// there is no permission and no prompt.
class X11KeyInjector final : public AccessibilityControlling
{
public:
    [[nodiscard]] bool isTrusted() const override;
    void requestPermission() override;
    // The chord's modifiers down in order, its key down and up, the modifiers up in
    // reverse, with no delay, the key codes taken from the current keymap: Ctrl+V is
    // Control_L down, V down, V up, Control_L up.
    [[nodiscard]] bool postPasteShortcut(PasteChord chord) override;
};
