#pragma once

#include "paste/accessibilitycontrolling.h"

#include <memory>

class WaylandPasteConnection;

// Posts the paste key through Corvel's virtual keyboard on a wlroots compositor. The
// compositor grants the keyboard to any client: there is no permission and no prompt.
class WaylandKeyInjector final : public AccessibilityControlling
{
public:
    explicit WaylandKeyInjector(std::shared_ptr<WaylandPasteConnection> connection);

    // The virtual keyboard exists.
    [[nodiscard]] bool isTrusted() const override;
    void requestPermission() override;
    // The chord's modifiers down in order, its key down and up, the modifiers up in
    // reverse, with no delay, in the keymap Corvel uploaded.
    [[nodiscard]] bool postPasteShortcut(PasteChord chord) override;

private:
    std::shared_ptr<WaylandPasteConnection> m_connection;
};
