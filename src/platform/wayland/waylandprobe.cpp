/*
 * Asks the compositor once which globals it advertises and turns the answer into reasons and a
 * status text. run() opens a connection of its own, copies the versions into a plain struct and
 * lets the connection go on return. The other methods read just those fields, so they do not wait
 * for the compositor and do not notice a global that comes or goes later. The why methods return
 * nothing when the feature is there, else a sentence to show, and report() builds on them.
 */
#include "platform/wayland/waylandprobe.h"

#include "platform/wayland/waylanddisplay.h"

namespace {

// Wayland versions start at 1, which leaves 0 free to mean a missing global: 0 gives "not
// offered", 3 gives "version 3".
QString advertised(quint32 version)
{
    return version > 0 ? QStringLiteral("version %1").arg(version) : QStringLiteral("not offered");
}

} // namespace

WaylandProbe WaylandProbe::run(const QString &displayName)
{
    WaylandProbe probe;
    probe.display = displayName.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : displayName;
    // Returned without an error: the empty display is what isWaylandSession() tests, which tells
    // this case from a connection that failed.
    if (probe.display.isEmpty())
        return probe;
    auto opened = wayland::Display::open(probe.display);
    if (!opened) {
        // The display name stays set, so this reads as a Wayland session with an error; the
        // versions stay 0 and seat stays false.
        probe.error = opened.error();
        return probe;
    }
    // Borrowed from opened, which owns the connection until run() returns.
    const wayland::Display &display = **opened;
    const auto version = [&display](const char *interface) {
        const auto global = display.global(QByteArray(interface));
        return global ? global->version : 0u;
    };
    probe.wlrDataControl = version("zwlr_data_control_manager_v1");
    probe.extDataControl = version("ext_data_control_manager_v1");
    probe.foreignToplevel = version("zwlr_foreign_toplevel_manager_v1");
    probe.plasmaWindowManagement = version("org_kde_plasma_window_management");
    probe.virtualKeyboard = version("zwp_virtual_keyboard_manager_v1");
    probe.fakeInput = version("org_kde_kwin_fake_input");
    probe.layerShell = version("zwlr_layer_shell_v1");
    probe.xdgDecoration = version("zxdg_decoration_manager_v1");
    probe.seat = version("wl_seat") > 0;
    return probe;
}

// The tests go from the most basic cause to the most specific, and the first that applies is told.
// After the session and error tests, the conditions are the opposite of hasDataControl(), so the
// two must change together.
std::optional<QString> WaylandProbe::whyNoCapture() const
{
    if (!isWaylandSession())
        return QStringLiteral("not a Wayland session (WAYLAND_DISPLAY is not set)");
    if (error)
        return error->detail();
    if (!seat)
        return QStringLiteral("the compositor offers no seat");
    if (extDataControl == 0 && wlrDataControl == 0)
        return QStringLiteral("the compositor offers no clipboard-manager protocol "
                              "(ext_data_control_manager_v1 or zwlr_data_control_manager_v1)");
    // Here wlrDataControl can only be 1 when it is below 2, since 0 for both was handled above.
    // With extDataControl at 1 the wlr version does not matter.
    if (extDataControl == 0 && wlrDataControl < 2)
        return QStringLiteral("the compositor offers zwlr_data_control_manager_v1 version %1 only; "
                              "version 2 is needed")
            .arg(wlrDataControl);
    return std::nullopt;
}

QStringList WaylandProbe::report() const
{
    // Without a connection there are no versions to list, so the report is a single line.
    if (!isWaylandSession())
        return {QStringLiteral("Wayland: not a Wayland session")};
    if (error)
        return {QStringLiteral("Wayland: %1").arg(error->detail())};
    QStringList lines {QStringLiteral("Wayland: connected to %1").arg(display),
        QStringLiteral("  ext_data_control_manager_v1: %1").arg(advertised(extDataControl)),
        QStringLiteral("  zwlr_data_control_manager_v1: %1").arg(advertised(wlrDataControl)),
        QStringLiteral("  zwlr_foreign_toplevel_manager_v1: %1").arg(advertised(foreignToplevel)),
        QStringLiteral("  org_kde_plasma_window_management: %1")
            .arg(advertised(plasmaWindowManagement)),
        QStringLiteral("  zwp_virtual_keyboard_manager_v1: %1").arg(advertised(virtualKeyboard)),
        QStringLiteral("  org_kde_kwin_fake_input: %1").arg(advertised(fakeInput)),
        QStringLiteral("  zwlr_layer_shell_v1: %1").arg(advertised(layerShell)),
        QStringLiteral("  zxdg_decoration_manager_v1: %1").arg(advertised(xdgDecoration))};
    if (const auto why = whyNoCapture())
        lines.append(QStringLiteral("  clipboard capture: unavailable: %1").arg(*why));
    else
        lines.append(QStringLiteral("  clipboard capture: available"));
    // The same preference as in WaylandPasteConnection: foreign toplevels first, KDE's list where
    // they are absent. The last branch is reached with both versions at 0, so
    // whyNoSourceApplication() has a reason to give there.
    if (hasForeignToplevels())
        lines.append(QStringLiteral("  source application: from the activated toplevel's app_id"));
    else if (plasmaWindowManagement > 0)
        lines.append(QStringLiteral("  source application: from the active window's app_id"));
    else
        lines.append(QStringLiteral("  source application: unknown (%1)")
                         .arg(whyNoSourceApplication().value_or(QString())));
    return lines;
}

std::optional<QString> WaylandProbe::whyNoSourceApplication() const
{
    if (knowsActiveWindow())
        return std::nullopt;
    // KWin hides its window list from clients it has not granted it to.
    return QStringLiteral(
        "the compositor offers no window list: zwlr_foreign_toplevel_manager_v1 on wlroots; "
        "KDE grants org_kde_plasma_window_management to a program whose desktop entry has "
        "its absolute path in Exec and the interface in X-KDE-Wayland-Interfaces");
}

// The window list is tested before the keys, so with both missing only the first reason is told. A
// probe that never connected holds only zeros and gets that reason too, so look at error first.
std::optional<QString> WaylandProbe::whyNoPasteBack() const
{
    // KWin hides both of its protocols from clients it has not granted them to.
    if (!knowsActiveWindow())
        return QStringLiteral(
            "the compositor cannot bring a window back to the front (no foreign-toplevel "
            "management; KDE grants org_kde_plasma_window_management through the desktop "
            "entry): choosing a card copies it, Ctrl+V pastes");
    // Fake input counts from version 4: with virtualKeyboard 0, a fakeInput of 3 gives this reason
    // and 4 does not.
    if (!postsKeys())
        return QStringLiteral(
            "the compositor offers no virtual keyboard (KDE grants org_kde_kwin_fake_input "
            "through the desktop entry): choosing a card copies it, Ctrl+V pastes");
    return std::nullopt;
}
