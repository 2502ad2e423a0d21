#pragma once

#include <QStringList>

#include <functional>

// One application that can receive a paste, captured when the overlay opens.
class ApplicationTargeting
{
public:
    // Called once on the main thread: true when the application is in front and ready to
    // receive keys, false when the system refused or it did not come to the front in time.
    using Activated = std::function<void(bool ready)>;

    virtual ~ApplicationTargeting() = default;

    // What the window system calls the application (X11: the WM_CLASS instance and
    // class; Wayland: the app_id), for the keys that paste there.
    [[nodiscard]] virtual QStringList applicationClasses() const { return {}; }
    // True once the application has gone away.
    [[nodiscard]] virtual bool isTerminated() const = 0;
    // Asks the system to bring the application to the front and answers through
    // activated, at once or once the system has done it; the event loop runs meanwhile.
    // A target destroyed before it answers never does. A second request answers the
    // first with false.
    virtual void activate(Activated activated) = 0;
};
