#pragma once

#include "app/appmodel.h"
#include "app/overlaywindowcontroller.h"
#include "shortcuts/shortcutregistering.h"

#include <QString>

#include <memory>

// The desktop services of the session Corvel runs in, behind the interfaces the rest
// of the application uses. Must outlive everything it makes.
class PlatformBackend
{
public:
    virtual ~PlatformBackend() = default;

    [[nodiscard]] virtual QString name() const = 0;
    [[nodiscard]] virtual std::unique_ptr<ShortcutRegistering> makeShortcutRegistrar() = 0;
    [[nodiscard]] virtual std::unique_ptr<PasteboardReading> makePasteboardReader() = 0;
    [[nodiscard]] virtual AppModel::PastePlatform makePastePlatform() = 0;
    // The application in front right now, or nothing.
    [[nodiscard]] virtual std::unique_ptr<ApplicationTargeting> currentTarget() = 0;
    // How the overlay's panel is shown above everything, on every desktop.
    [[nodiscard]] virtual OverlayWindowController::WindowSystem overlayWindowSystem() = 0;
    // Whether windows can be kept out of screen captures and screen sharing.
    [[nodiscard]] virtual bool canHideFromScreenCapture() const = 0;

    // The model's platform parts, made by this backend.
    [[nodiscard]] AppModel::Environment environment();
};

// The backend for this session. X11 is the only one so far; a Wayland backend is
// chosen here once it exists, and until then Wayland sessions are served through
// XWayland. historyDirectory is where the writer finds the images of the history.
[[nodiscard]] std::unique_ptr<PlatformBackend> makePlatformBackend(const QString &historyDirectory);

// The overlay panel's treatment on X11 (EWMH states and desktop, activation).
[[nodiscard]] OverlayWindowController::WindowSystem x11OverlayWindowSystem();
