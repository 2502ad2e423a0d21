#include "platform/wayland/wheelsteps.h"

#include <wayland-client-protocol.h>

namespace wayland {

namespace {

// One axis's angle: its 120ths, else its notches, else its motion.
int angleOf(std::optional<int> value120, std::optional<int> discrete, double value)
{
    if (value120)
        return -*value120;
    if (discrete)
        return -*discrete * 120;
    return qRound(-value * 12);
}

} // namespace

WheelSteps wheelSteps(const AxisFrame &frame)
{
    WheelSteps steps;
    steps.angle = QPoint(angleOf(frame.value120X, frame.discreteX, frame.value.x()),
        angleOf(frame.value120Y, frame.discreteY, frame.value.y()));
    // A touchpad moves the content under the fingers by what they moved.
    if (frame.source == WL_POINTER_AXIS_SOURCE_FINGER
        || frame.source == WL_POINTER_AXIS_SOURCE_CONTINUOUS)
        steps.pixels = (-frame.value).toPoint();
    return steps;
}

} // namespace wayland
