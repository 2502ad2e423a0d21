#pragma once

#include "paste/pastechord.h"

// Permission to post synthetic key events, and the posting of the paste shortcut.
class AccessibilityControlling
{
public:
    virtual ~AccessibilityControlling() = default;

    [[nodiscard]] virtual bool isTrusted() const = 0;
    // Shows the system's permission prompt where there is one.
    virtual void requestPermission() = 0;
    // Posts one press of the paste chord; true when all of its events were posted.
    [[nodiscard]] virtual bool postPasteShortcut(PasteChord chord) = 0;
};
