#pragma once

#include "shortcuts/shortcut.h"

#include <QString>

#include <optional>

// A shortcut written the way each desktop's own key bindings spell it. Desktops bind
// by key symbol, so the key position is named by its symbol in the US layout. Absent
// for a key that has no symbol name.
namespace DesktopKeyBindings {

// A shortcut as the GlobalShortcuts portal takes its preferred trigger:
// "CTRL+ALT+SHIFT+LOGO+v".
[[nodiscard]] std::optional<QString> portalTrigger(const Shortcut &shortcut);
// The key of a sway bindsym: "Mod4+Ctrl+Mod1+Shift+v".
[[nodiscard]] std::optional<QString> swayKeys(const Shortcut &shortcut);
// A GNOME accelerator, as its keyboard settings store it: "<Control><Alt><Shift><Super>v".
[[nodiscard]] std::optional<QString> gnomeAccelerator(const Shortcut &shortcut);

// The program as a shell command line runs it: quoted only where it needs to be.
[[nodiscard]] QString shellWord(const QString &word);

} // namespace DesktopKeyBindings
