#pragma once

#include <optional>

// The keyboard selection of the overlay's card row: which card is selected among
// how many. Moves wrap around at both ends.
struct OverlayNavigation
{
    std::optional<int> selectedIndex;
    int itemCount = 0;

    // Adopts a new number of cards: an empty row has no selection, otherwise the
    // selection is kept where it was, clamped to the last card (the first when none).
    void sync(int count);
    // One card back; the first card and no selection both go to the last.
    void movePrevious();
    // One card forward; the last card goes to the first, no selection to the first.
    void moveNext();

    friend bool operator==(const OverlayNavigation &, const OverlayNavigation &) = default;
};
