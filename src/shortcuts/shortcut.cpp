/*
 * Shortcuts are turned here into their stored and displayed forms and back. Actions map to fixed
 * names, which serve both as stored values and as translation sources. Key codes go through one
 * character table, which yields labels, finds the code of a character and decides which keys can
 * be recorded. Codes handled outside that table, such as Shift and the arrows, are named
 * separately.
 */
#include "shortcuts/shortcut.h"

#include "model/jsonreader.h"

#include <QCoreApplication>

namespace {

// Characters of the ANSI key positions the recorder accepts, in key-code order
// from 0; a space marks a code without a character key.
constexpr char16_t characterTable[] = u"asdfhgzxcv bqweryt123465=97-80]ou[ip lj'k;\\,/nm.";
// Less one for the terminating null: 48 entries, codes 0 to 47.
constexpr quint32 characterTableSize = std::size(characterTable) - 1;

constexpr quint32 oneKeyCode = 18;
constexpr quint32 shiftKeyCode = 56;
constexpr quint32 vKeyCode = 9;

// The bound is tested first, so any code can be passed in. Codes 10 and 36 are the gaps and give
// false.
bool isCharacterKey(quint32 keyCode)
{
    return keyCode < characterTableSize && characterTable[keyCode] != u' ';
}

/* TRANSLATOR ShortcutAction

   An action named in the notice about a shortcut that another action already uses.
   The source texts name it by its stored value; translate it as the action's title
   in the keyboard shortcut settings. */
const char *rawName(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::showHistory:
        return QT_TRANSLATE_NOOP("ShortcutAction", "showHistory");
    case ShortcutAction::nextPinboard:
        return QT_TRANSLATE_NOOP("ShortcutAction", "nextPinboard");
    case ShortcutAction::previousPinboard:
        return QT_TRANSLATE_NOOP("ShortcutAction", "previousPinboard");
    case ShortcutAction::quickPaste:
        return QT_TRANSLATE_NOOP("ShortcutAction", "quickPaste");
    case ShortcutAction::plainTextMode:
        return QT_TRANSLATE_NOOP("ShortcutAction", "plainTextMode");
    }
    // Reached only by a value outside the enumeration, whose name is then empty.
    return "";
}

} // namespace

QString rawValue(ShortcutAction action)
{
    return QString::fromLatin1(rawName(action));
}

QString noticeName(ShortcutAction action)
{
    return QCoreApplication::translate("ShortcutAction", rawName(action));
}

std::optional<ShortcutAction> shortcutActionFromRaw(const QString &raw)
{
    // Searching through rawValue() keeps both directions on one list of names.
    for (ShortcutAction action : allShortcutActions) {
        if (rawValue(action) == raw)
            return action;
    }
    return std::nullopt;
}

QJsonObject Shortcut::toJson() const
{
    // qint64 holds every quint32 value, so large codes and unknown modifier bits are written
    // unchanged.
    return {{QStringLiteral("keyCode"), qint64(keyCode)},
        {QStringLiteral("modifiers"), qint64(modifiers.rawValue())}};
}

Result<Shortcut> Shortcut::fromJson(const QJsonValue &value)
{
    const auto object = JsonReader::object(value, QLatin1StringView("shortcut"));
    if (!object)
        return std::unexpected(object.error());
    const auto keyCode = JsonReader::integer(*object, QLatin1StringView("keyCode"));
    if (!keyCode)
        return std::unexpected(keyCode.error());
    const auto modifiers = JsonReader::integer(*object, QLatin1StringView("modifiers"));
    if (!modifiers)
        return std::unexpected(modifiers.error());
    // Checked before the narrowing below, which would wrap: 4294967296 would turn into 0, the A
    // key.
    const auto fitsIn32Bits = [](qint64 value) { return value >= 0 && value <= 0xFFFFFFFFLL; };
    if (!fitsIn32Bits(*keyCode) || !fitsIn32Bits(*modifiers))
        return fail(Error::Kind::invalidJson, QStringLiteral("shortcut number out of range"));
    return Shortcut {quint32(*keyCode), ShortcutModifiers(quint32(*modifiers))};
}

const ShortcutMap &defaultShortcuts()
{
    using M = ShortcutModifiers;
    // Shift+Super+V rather than Ctrl+Shift+V: every Linux terminal pastes with the latter.
    static const ShortcutMap defaults {
        {ShortcutAction::showHistory, {vKeyCode, M {M::control, M::shift}}},
        {ShortcutAction::nextPinboard, {rightArrowKeyCode, M {M::command}}},
        {ShortcutAction::previousPinboard, {leftArrowKeyCode, M {M::command}}},
        {ShortcutAction::quickPaste, {oneKeyCode, M {M::command}}},
        {ShortcutAction::plainTextMode, {shiftKeyCode, M {M::shift}}},
    };
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    return defaults;
}

std::optional<QString> keyLabel(quint32 keyCode)
{
    // These cases come before the table lookup because code 18 is also in the table, where its
    // label would be a plain "1".
    switch (keyCode) {
    case oneKeyCode:
        return QStringLiteral("1…9");
    case shiftKeyCode:
        return QStringLiteral("Shift");
    case leftArrowKeyCode:
        return QStringLiteral("←");
    case rightArrowKeyCode:
        return QStringLiteral("→");
    default:
        break;
    }
    if (isCharacterKey(keyCode))
        return QString(QChar(characterTable[keyCode])).toUpper();
    return std::nullopt;
}

std::optional<quint32> keyCodeForCharacter(QChar character)
{
    // A space marks a gap in the table; without this test the search would return code 10 for it.
    if (character == QLatin1Char(' '))
        return std::nullopt;
    for (quint32 code = 0; code < characterTableSize; ++code) {
        if (characterTable[code] == character.unicode())
            return code;
    }
    return std::nullopt;
}

// Shift has a label but is refused here: its code 56 lies past the table.
bool isRecordableKey(quint32 keyCode)
{
    return isCharacterKey(keyCode) || keyCode == leftArrowKeyCode || keyCode == rightArrowKeyCode;
}

// Modifier bits without a name are not shown though they count in comparisons, so two unequal
// shortcuts can read the same. The default for showHistory, code 9 with shift and control, gives
// "Shift+Super+V".
QString displayString(const Shortcut &shortcut)
{
    using M = ShortcutModifiers;
    QString text;
    // The array order is the printed order, whatever the bit values are.
    const std::pair<M::Member, QLatin1StringView> names[] = {
        {M::command, QLatin1StringView("Ctrl+")},
        {M::option, QLatin1StringView("Alt+")},
        {M::shift, QLatin1StringView("Shift+")},
        {M::control, QLatin1StringView("Super+")},
    };
    for (const auto &[member, name] : names) {
        // The Shift key held as the shortcut itself is written once: "Shift".
        const bool isTheKey = member == M::shift && shortcut.keyCode == shiftKeyCode;
        if (shortcut.modifiers.contains(member) && !isTheKey)
            text += name;
    }
    // A key without a label shows its number: code 36 with command reads "Ctrl+36".
    return text + keyLabel(shortcut.keyCode).value_or(QString::number(shortcut.keyCode));
}
