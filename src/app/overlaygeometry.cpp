/*
 * Picks the screen for the overlay strip and anchors the strip to the bottom of its available
 * area.
 */
#include "app/overlaygeometry.h"

#include <algorithm>

std::optional<QRect> overlayFrame(
    const QList<OverlayScreen> &screens, QPoint pointer, int primaryIndex)
{
    const auto under = std::find_if(screens.begin(), screens.end(),
        [pointer](const OverlayScreen &screen) { return screen.geometry.contains(pointer); });
    const OverlayScreen *chosen = nullptr;
    if (under != screens.end())
        chosen = &*under;
    else if (primaryIndex >= 0 && primaryIndex < screens.size())
        chosen = &screens[primaryIndex];
    if (!chosen)
        return std::nullopt;
    const QRect available = chosen->availableGeometry;
    const int height = std::min(available.height(), overlayMaximumHeight);
    // QRect::bottom() is the last row inside, hence the + 1: an area of rows 0 to 1039 gives a top
    // of 1040 - 332 = 708.
    return QRect(available.left(), available.bottom() + 1 - height, available.width(), height);
}
