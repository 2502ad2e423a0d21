#pragma once

#include "paste/accessibilitycontrolling.h"

#include <memory>

class WaylandPasteConnection;

// Posts the paste key through Corvel's virtual keyboard on a wlroots compositor, which
// grants it to any client, or through KWin's fake input, which KWin grants by the
// desktop entry. Either is there from start or not at all: no permission is asked.
class WaylandKeyInjector final : public AccessibilityControlling
{
public:
    explicit WaylandKeyInjector(std::shared_ptr<WaylandPasteConnection> connection);

    // The keyboard exists.
    [[nodiscard]] bool isTrusted() const override;
    void requestPermission() override;
    // The chord's modifiers down in order, its key down and up, the modifiers up in
    // reverse, with no delay.
    [[nodiscard]] bool postPasteShortcut(PasteChord chord) override;

private:
    std::shared_ptr<WaylandPasteConnection> m_connection;
};
