#pragma once

#include "paste/accessibilitycontrolling.h"

// On X11 any client may post key events once the server offers the XTEST extension;
// there is no permission and no prompt.
class X11KeyInjector final : public AccessibilityControlling
{
public:
    [[nodiscard]] bool isTrusted() const override;
    void requestPermission() override;
    // Ctrl+V: Control_L down, V down, V up, Control_L up, with no delay, the key codes
    // taken from the current keymap.
    [[nodiscard]] bool postPasteShortcut() override;
};
