#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

// One screen as the overlay's placement sees it.
struct OverlayScreen
{
    // The whole screen, in global coordinates.
    QRect geometry;
    // What is left for windows: less panels and docks.
    QRect availableGeometry;
};

// The tallest the overlay strip gets.
inline constexpr int overlayMaximumHeight = 332;

// Where the overlay goes: along the bottom of the available area of the first screen
// (in the given order) whose whole area holds the pointer, else of the primary
// screen; its full width, at most overlayMaximumHeight high. Nothing without screens.
[[nodiscard]] std::optional<QRect> overlayFrame(
    const QList<OverlayScreen> &screens, QPoint pointer, int primaryIndex = 0);
