/*
 * Chooses the key chord for an application from the names the window system gives it, and spells a
 * chord as text. pasteChordFor tries a fixed table of terminals first, then the user's own list,
 * and falls back to Ctrl+V. Nothing here keeps state, so the answer depends on the arguments
 * alone.
 */
#include "paste/pastechord.h"

namespace {

struct KnownTerminal
{
    // Compared whole and without regard to case, so st does not also catch a longer name;
    // st-256color needs its own row.
    const char16_t *applicationClass;
    PasteChord chord;
};

// Each terminal as its X11 class and its Wayland app_id. Measured: every one pastes
// the clipboard with its chord and PRIMARY with Shift+Insert.
constexpr KnownTerminal knownTerminals[] = {
    {u"xfce4-terminal", PasteChord::ctrlShiftV},
    {u"lxterminal", PasteChord::ctrlShiftV},
    {u"gnome-terminal", PasteChord::ctrlShiftV},
    {u"gnome-terminal-server", PasteChord::ctrlShiftV},
    {u"org.gnome.terminal", PasteChord::ctrlShiftV},
    {u"org.gnome.console", PasteChord::ctrlShiftV},
    {u"kgx", PasteChord::ctrlShiftV},
    {u"terminator", PasteChord::ctrlShiftV},
    {u"tilix", PasteChord::ctrlShiftV},
    {u"com.gexperts.tilix", PasteChord::ctrlShiftV},
    {u"qterminal", PasteChord::ctrlShiftV},
    {u"konsole", PasteChord::ctrlShiftV},
    {u"org.kde.konsole", PasteChord::ctrlShiftV},
    {u"kitty", PasteChord::ctrlShiftV},
    {u"alacritty", PasteChord::ctrlShiftV},
    {u"st", PasteChord::ctrlShiftV},
    {u"st-256color", PasteChord::ctrlShiftV},
    {u"foot", PasteChord::ctrlShiftV},
    {u"footclient", PasteChord::ctrlShiftV},
    {u"wezterm", PasteChord::ctrlShiftV},
    {u"org.wezfurlong.wezterm", PasteChord::ctrlShiftV},
    {u"urxvt", PasteChord::ctrlAltV},
    {u"rxvt", PasteChord::ctrlAltV},
    {u"rxvt-unicode", PasteChord::ctrlAltV},
    // No clipboard key by default.
    {u"xterm", PasteChord::shiftInsert},
    {u"uxterm", PasteChord::shiftInsert},
};

} // namespace

QString rawValue(PasteChord chord)
{
    switch (chord) {
    case PasteChord::ctrlV:
        return QStringLiteral("Ctrl+V");
    case PasteChord::ctrlShiftV:
        return QStringLiteral("Ctrl+Shift+V");
    case PasteChord::ctrlAltV:
        return QStringLiteral("Ctrl+Alt+V");
    case PasteChord::shiftInsert:
        return QStringLiteral("Shift+Insert");
    }
    return {};
}

PasteChord pasteChordFor(const QStringList &applicationClasses, const QStringList &userTerminals)
{
    // The first class that matches decides, and for each class the table comes before the user's
    // list: konsole listed by the user still gets Ctrl+Shift+V, not Shift+Insert.
    for (const QString &applicationClass : applicationClasses) {
        // An empty class would otherwise match an empty entry in the user's list and turn Ctrl+V
        // into Shift+Insert.
        if (applicationClass.isEmpty())
            continue;
        for (const KnownTerminal &terminal : knownTerminals) {
            if (applicationClass.compare(
                    QStringView(terminal.applicationClass), Qt::CaseInsensitive)
                == 0)
                return terminal.chord;
        }
        if (userTerminals.contains(applicationClass, Qt::CaseInsensitive))
            return PasteChord::shiftInsert;
    }
    return PasteChord::ctrlV;
}
