#pragma once

#include "model/error.h"

#include <QString>
#include <QStringList>

#include <optional>

// What this session's compositor offers Corvel, found once at start: the backend is
// chosen from it and `corvel --status` shows it.
struct WaylandProbe
{
    // The socket asked; empty when the session is not a Wayland session at all.
    QString display;
    // Why no connection could be made; absent once connected.
    std::optional<Error> error;
    // The versions advertised; 0 for a global the compositor lacks.
    quint32 wlrDataControl = 0;
    quint32 extDataControl = 0;
    quint32 foreignToplevel = 0;
    quint32 plasmaWindowManagement = 0;
    quint32 virtualKeyboard = 0;
    quint32 fakeInput = 0;
    quint32 layerShell = 0;
    // The compositor draws the title bars of the windows that ask it to.
    quint32 xdgDecoration = 0;
    bool seat = false;

    // Connects to $WAYLAND_DISPLAY (or the socket named) and lists its globals; an
    // empty name with no WAYLAND_DISPLAY set is no Wayland session.
    [[nodiscard]] static WaylandProbe run(const QString &displayName = {});

    [[nodiscard]] bool isWaylandSession() const { return !display.isEmpty(); }
    // The clipboard can be read and written without focus: the backend can be used.
    [[nodiscard]] bool hasDataControl() const
    {
        return seat && (extDataControl > 0 || wlrDataControl >= 2);
    }
    // The window in front can be activated again (on wlroots desktops).
    [[nodiscard]] bool hasForeignToplevels() const { return foreignToplevel > 0; }
    // The application in front can be told: wlroots' toplevel list, or KDE's window
    // list where the desktop entry got it granted.
    [[nodiscard]] bool knowsActiveWindow() const
    {
        return hasForeignToplevels() || plasmaWindowManagement > 0;
    }
    // A key can be pressed for the window in front: a virtual keyboard on wlroots, or
    // KWin's fake input (with keys) where the desktop entry got it granted.
    [[nodiscard]] bool postsKeys() const { return virtualKeyboard > 0 || fakeInput >= 4; }
    // Why a chosen card cannot be pasted back (copied only); absent when it can.
    [[nodiscard]] std::optional<QString> whyNoPasteBack() const;
    // Why the application a copy came from stays unknown; absent when it is told.
    [[nodiscard]] std::optional<QString> whyNoSourceApplication() const;

    // Why the Wayland backend cannot capture here; absent when it can.
    [[nodiscard]] std::optional<QString> whyNoCapture() const;
    // One line per fact, for `corvel --status`.
    [[nodiscard]] QStringList report() const;
};
