#pragma once

#include <QList>
#include <QString>

#include <optional>

// The one translation between the key positions that shortcuts store (the ANSI
// key-code space: 0 is A, 9 is V, 18 is 1, 56 Shift, 123/124 the arrows) and the
// Linux kernel's evdev codes. X keycodes are evdev codes plus 8.
namespace KeyPositions {

[[nodiscard]] std::optional<quint32> evdevCode(quint32 keyCode);
[[nodiscard]] std::optional<quint32> fromEvdevCode(quint32 evdevCode);

[[nodiscard]] std::optional<quint32> xKeycode(quint32 keyCode);
[[nodiscard]] std::optional<quint32> fromXKeycode(quint32 xKeycode);

// The name of the key's symbol in the US layout ("v", "comma", "Left"), as desktops
// that bind keys by symbol spell it.
[[nodiscard]] std::optional<QString> keysymName(quint32 keyCode);

// Every key position the table knows, in ascending order.
[[nodiscard]] QList<quint32> all();

} // namespace KeyPositions
