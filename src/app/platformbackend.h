#pragma once

#include "app/appmodel.h"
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

    // The model's platform parts, made by this backend.
    [[nodiscard]] AppModel::Environment environment();
};

// The backend for this session. X11 is the only one so far; a Wayland backend is
// chosen here once it exists, and until then Wayland sessions are served through
// XWayland. historyDirectory is where the writer finds the images of the history.
[[nodiscard]] std::unique_ptr<PlatformBackend> makePlatformBackend(const QString &historyDirectory);
