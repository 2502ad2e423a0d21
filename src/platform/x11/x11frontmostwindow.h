#pragma once

#include "platform/x11/x11windowtarget.h"

#include <memory>

// Which application the user is working in right now.
class X11FrontmostWindow final
{
public:
    // The active window's application, Corvel's own included; null when no window is
    // active or the window manager does not say.
    [[nodiscard]] std::unique_ptr<X11WindowTarget> currentTarget() const;
};
