#pragma once

#include "platform/freedesktop/overlaysurface.h"

// The overlay's panel on X11: EWMH states that keep it above other windows, on every
// desktop and out of taskbars and pagers, and activation asked for as a pager asks,
// which window managers grant without their focus-stealing checks. X11 has no way to
// keep a window out of screen captures.
class X11OverlaySurface final : public OverlaySurface
{
    Q_OBJECT

public:
    using OverlaySurface::OverlaySurface;

    // Only while a compositing manager runs.
    [[nodiscard]] bool showsTranslucency() const override;

protected:
    void prepareWindow(QWidget &panel) override;
    void requestFocus(QWidget &panel) override;
};
