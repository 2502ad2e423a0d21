#include "platform/freedesktop/desktopkeybindings.h"

#include "shortcuts/keypositions.h"

#include <QRegularExpression>

namespace {

using M = ShortcutModifiers;

struct Spelling
{
    // Each modifier's name, in the order the desktop's examples write them.
    std::pair<M::Member, QLatin1StringView> modifiers[4];
    QLatin1StringView before;
    QLatin1StringView after;
};

std::optional<QString> spelled(const Shortcut &shortcut, const Spelling &spelling)
{
    const std::optional<QString> key = KeyPositions::keysymName(shortcut.keyCode);
    if (!key)
        return std::nullopt;
    QString text;
    for (const auto &[member, name] : spelling.modifiers) {
        if (shortcut.modifiers.contains(member))
            text += spelling.before + name + spelling.after;
    }
    return text + *key;
}

} // namespace

namespace DesktopKeyBindings {

std::optional<QString> portalTrigger(const Shortcut &shortcut)
{
    static const Spelling spelling {
        {{M::command, QLatin1StringView("CTRL")}, {M::option, QLatin1StringView("ALT")},
            {M::shift, QLatin1StringView("SHIFT")}, {M::control, QLatin1StringView("LOGO")}},
        {}, QLatin1StringView("+")};
    return spelled(shortcut, spelling);
}

std::optional<QString> swayKeys(const Shortcut &shortcut)
{
    static const Spelling spelling {
        {{M::control, QLatin1StringView("Mod4")}, {M::command, QLatin1StringView("Ctrl")},
            {M::option, QLatin1StringView("Mod1")}, {M::shift, QLatin1StringView("Shift")}},
        {}, QLatin1StringView("+")};
    return spelled(shortcut, spelling);
}

std::optional<QString> gnomeAccelerator(const Shortcut &shortcut)
{
    static const Spelling spelling {
        {{M::command, QLatin1StringView("Control")}, {M::option, QLatin1StringView("Alt")},
            {M::shift, QLatin1StringView("Shift")}, {M::control, QLatin1StringView("Super")}},
        QLatin1StringView("<"), QLatin1StringView(">")};
    return spelled(shortcut, spelling);
}

QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace DesktopKeyBindings
