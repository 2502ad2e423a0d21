#pragma once

#include <QString>
#include <QStringList>

// The keys that paste in the target application. Terminals hand Ctrl+V to the program
// they run (a shell reads it as "insert the next character literally"), so each has a
// chord of its own.
enum class PasteChord {
    ctrlV,
    ctrlShiftV,
    ctrlAltV,
    // Pastes the PRIMARY selection, which every terminal honours: the content goes
    // there too.
    shiftInsert,
};

[[nodiscard]] QString rawValue(PasteChord chord);

// The chord for an application, named by its X11 WM_CLASS (instance and class) or its
// Wayland app_id, matched ignoring case. Known terminals have their own; xterm and any
// class the user lists as a terminal get Shift+Insert; everything else Ctrl+V.
[[nodiscard]] PasteChord pasteChordFor(
    const QStringList &applicationClasses, const QStringList &userTerminals = {});
