#pragma once

#include <QPoint>
#include <QPointF>

#include <optional>

namespace wayland {

// What one pointer frame of the compositor said about scrolling, axis by axis (x the
// horizontal axis, y the vertical, positive to the right and down).
struct AxisFrame
{
    // The motion in surface units, which compositors scale as they like (libinput's
    // wheels move 15 a notch, others 10).
    QPointF value;
    // Whole notches (seat version 5 to 7) and 120ths of a notch (version 8 on), on the
    // axes that had any.
    std::optional<int> discreteX;
    std::optional<int> discreteY;
    std::optional<int> value120X;
    std::optional<int> value120Y;
    // The device that scrolled (wl_pointer's axis_source), where the seat tells it.
    std::optional<quint32> source;

    [[nodiscard]] bool isEmpty() const
    {
        return value.isNull() && !discreteX && !discreteY && !value120X && !value120Y;
    }
};

// A frame as Qt's wheel events carry it: the angle in eighths of a degree (120 a
// notch, up and left positive, as on X11), and pixels for touchpads and other
// devices that scroll without notches.
struct WheelSteps
{
    QPoint angle;
    QPoint pixels;
};

// Notches count as the seat reports them, whatever the motion in surface units; only
// a frame without them is read from that motion, at 10 units a notch as Qt's own
// Wayland connection reads it.
[[nodiscard]] WheelSteps wheelSteps(const AxisFrame &frame);

} // namespace wayland
