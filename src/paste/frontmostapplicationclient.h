#pragma once

#include "paste/runningapplicationtarget.h"

#include <memory>

// Which application the user is working in right now.
class FrontmostApplicationClient final
{
public:
    // The active window's application, Corvel's own included; null when no window is
    // active or the window manager does not say.
    [[nodiscard]] std::unique_ptr<RunningApplicationTarget> currentTarget() const;
};
