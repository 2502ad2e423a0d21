/*
 * Index arithmetic for a selection that wraps around, kept free of signals and widgets.
 */
#include "app/overlaynavigation.h"

#include <algorithm>

void OverlayNavigation::sync(int count)
{
    if (count <= 0) {
        selectedIndex.reset();
        itemCount = std::max(count, 0);
        return;
    }
    selectedIndex = std::min(count - 1, selectedIndex.value_or(0));
    itemCount = count;
}

void OverlayNavigation::movePrevious()
{
    if (itemCount <= 0)
        return;
    // No selection counts as card 0: with 5 cards, (5 + 0 - 1) % 5 = 4.
    const int current = selectedIndex.value_or(0);
    selectedIndex = ((itemCount + current - 1) % itemCount + itemCount) % itemCount;
}

void OverlayNavigation::moveNext()
{
    if (itemCount <= 0)
        return;
    // Starting from -1 makes no selection land on card 0.
    const int current = selectedIndex.value_or(-1);
    selectedIndex = ((current + 1) % itemCount + itemCount) % itemCount;
}
