#pragma once

#include "app/appmodel.h"
#include "app/backendcapabilities.h"
#include "app/pastecontroller.h"
#include "shortcuts/shortcutregistering.h"

#include <QString>

#include <functional>
#include <memory>

class OverlaySurface;
class PortalShortcutsOffer;

// What the environment says about the desktop session Corvel runs in.
struct SessionFacts
{
    // XDG_SESSION_TYPE, WAYLAND_DISPLAY and DISPLAY as set.
    QString sessionType;
    QString waylandDisplay;
    QString display;
    // The Qt platform plugin in use ("xcb", "wayland", …); empty before Qt runs.
    QString qtPlatform;
    // Whether the Wayland compositor lets a client read and write the clipboard
    // without focus (data control), and why not.
    bool waylandDataControl = false;
    QString whyNoWaylandCapture;
    // Whether it draws the title bars of the windows that ask it to.
    bool waylandServerDecorations = false;

    // Asks the Wayland compositor, where there is one, with one round trip.
    [[nodiscard]] static SessionFacts fromEnvironment(const QString &qtPlatform = {});
};

// Which backend serves a session, and why, in one line for the log and for
// `corvel --status`.
struct BackendChoice
{
    enum class Kind { x11, wayland, none };
    Kind kind = Kind::none;
    QString reason;
    // X11 through XWayland in a Wayland session: a key grab there sees only the keys
    // typed into X11 windows.
    bool throughXWayland = false;
};

[[nodiscard]] BackendChoice chooseBackend(const SessionFacts &session);

// Whether the display the chosen backend works on can be opened now (Qt ends the
// process when its display cannot be).
[[nodiscard]] bool displayOpens(const BackendChoice &choice);

// Before the application object exists. Qt 6.4 on Wayland loads its OpenGL buffer
// integration (EGL and the graphics driver, some 30 ms) the first time it paints any
// window, only to learn whether it could draw title bars itself; the first opening of
// the history paid for it. Corvel paints nothing with OpenGL, so where the compositor
// draws title bars Qt is told to leave them to it, and never loads it.
void leaveTitleBarsToTheCompositor(const SessionFacts &session, const BackendChoice &choice);

// The desktop services of the session Corvel runs in, behind the interfaces the rest
// of the application uses. Must outlive everything it makes.
class PlatformBackend
{
public:
    virtual ~PlatformBackend() = default;

    [[nodiscard]] virtual QString name() const = 0;
    [[nodiscard]] virtual BackendCapabilities capabilities() const = 0;
    // More lines for `corvel --status`: what the desktop offers, in its own terms.
    [[nodiscard]] virtual QStringList statusDetails() const { return {}; }
    // How to open the history with the given show-history shortcut where Corvel holds
    // no global hot key, for the welcome window and the settings; empty where it does.
    [[nodiscard]] QString hotKeyInstructions(const Shortcut &showHistory) const;

    [[nodiscard]] virtual std::unique_ptr<ShortcutRegistering> makeShortcutRegistrar() = 0;
    [[nodiscard]] virtual std::unique_ptr<PasteboardReading> makePasteboardReader() = 0;
    [[nodiscard]] virtual PastePlatform makePastePlatform() = 0;
    // The application in front right now, or nothing.
    [[nodiscard]] virtual std::unique_ptr<ApplicationTargeting> currentTarget() = 0;
    // What the windows open now say of their applications, where the desktop lists them.
    [[nodiscard]] virtual QList<ApplicationHints> runningApplications() const { return {}; }
    [[nodiscard]] virtual std::unique_ptr<OverlaySurface> makeOverlaySurface() = 0;

    // Called when the desktop has said late whether it holds the hot key (its portal
    // is asked without waiting): capabilities().globalHotKey may have changed.
    void setHotKeyAnswered(std::function<void()> answered)
    {
        m_hotKeyAnswered = std::move(answered);
    }
    // Waits a little for what the desktop is still asked, for a command that prints
    // the capabilities and ends.
    virtual void waitForAnswers() { }

    // The model's platform parts, made by this backend. Only the running application
    // asks: it prepares what must exist well before the first paste.
    [[nodiscard]] AppModel::Environment environment();
    // One line for the choice and one for each capability missing.
    void logChoice(const BackendChoice &choice) const;

protected:
    // Connects what must exist before the first paste, once the application runs.
    virtual void prepare() { }
    void watchPortal(PortalShortcutsOffer &offer);

private:
    std::function<void()> m_hotKeyAnswered;
};

// The backend for a session. historyDirectory is where the writer finds the images of
// the history.
[[nodiscard]] std::unique_ptr<PlatformBackend> makePlatformBackend(
    const BackendChoice &choice, const QString &historyDirectory);

// What `corvel --status` prints: the backend and why, what it can do, where the
// history is and how the history is opened.
[[nodiscard]] QString statusReport(const BackendChoice &choice, const PlatformBackend *backend,
    const QString &historyDirectory, const Shortcut &showHistory);

// The line that binds the show-history shortcut in a sway configuration.
[[nodiscard]] QString swayBinding(const Shortcut &showHistory);
