#pragma once

#include "model/error.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

enum class ShortcutAction {
    showHistory,
    nextPinboard,
    previousPinboard,
    quickPaste,
    plainTextMode
};

// Every action in declaration order.
inline constexpr ShortcutAction allShortcutActions[]
    = {ShortcutAction::showHistory, ShortcutAction::nextPinboard, ShortcutAction::previousPinboard,
        ShortcutAction::quickPaste, ShortcutAction::plainTextMode};

[[nodiscard]] QString rawValue(ShortcutAction action);
// The action as a notice names it: the raw value, or its title in a translation.
[[nodiscard]] QString noticeName(ShortcutAction action);
// Exactly the five raw values, case-sensitive; anything else is absent.
[[nodiscard]] std::optional<ShortcutAction> shortcutActionFromRaw(const QString &raw);

inline size_t qHash(ShortcutAction action, size_t seed = 0)
{
    return qHash(static_cast<int>(action), seed);
}

// A set of modifier keys as a bit mask. Unknown bits are kept as given.
// On Linux `command` is Ctrl and `control` is Super, as Qt maps them.
class ShortcutModifiers final
{
public:
    enum Member : quint32 { command = 1, option = 2, control = 4, shift = 8 };

    constexpr ShortcutModifiers() = default;
    constexpr explicit ShortcutModifiers(quint32 rawValue)
        : m_rawValue(rawValue)
    { }
    constexpr ShortcutModifiers(std::initializer_list<Member> members)
    {
        for (Member member : members)
            m_rawValue |= member;
    }

    [[nodiscard]] constexpr quint32 rawValue() const { return m_rawValue; }
    [[nodiscard]] constexpr bool isEmpty() const { return m_rawValue == 0; }
    [[nodiscard]] constexpr bool contains(Member member) const
    {
        return (m_rawValue & member) == member;
    }
    [[nodiscard]] constexpr bool isSubset(ShortcutModifiers of) const
    {
        return (m_rawValue & ~of.m_rawValue) == 0;
    }
    [[nodiscard]] constexpr bool isDisjoint(ShortcutModifiers with) const
    {
        return (m_rawValue & with.m_rawValue) == 0;
    }
    constexpr void insert(Member member) { m_rawValue |= member; }
    constexpr void remove(Member member) { m_rawValue &= ~quint32(member); }

    friend constexpr ShortcutModifiers operator|(ShortcutModifiers a, ShortcutModifiers b)
    {
        return ShortcutModifiers(a.m_rawValue | b.m_rawValue);
    }
    friend constexpr ShortcutModifiers operator&(ShortcutModifiers a, ShortcutModifiers b)
    {
        return ShortcutModifiers(a.m_rawValue & b.m_rawValue);
    }
    friend constexpr ShortcutModifiers operator^(ShortcutModifiers a, ShortcutModifiers b)
    {
        return ShortcutModifiers(a.m_rawValue ^ b.m_rawValue);
    }
    friend constexpr bool operator==(ShortcutModifiers, ShortcutModifiers) = default;

private:
    quint32 m_rawValue = 0;
};

// A key by its physical position (the ANSI key-code space: 9 is V, 123 and 124 the
// left and right arrows, 18 the 1 key, 56 Shift) plus the modifiers to hold.
struct Shortcut
{
    quint32 keyCode = 0;
    ShortcutModifiers modifiers;

    [[nodiscard]] QJsonObject toJson() const;
    // Both members are required numbers; unknown members are ignored.
    [[nodiscard]] static Result<Shortcut> fromJson(const QJsonValue &value);

    friend bool operator==(const Shortcut &, const Shortcut &) = default;
};

inline size_t qHash(const Shortcut &shortcut, size_t seed = 0)
{
    return qHashMulti(seed, shortcut.keyCode, shortcut.modifiers.rawValue());
}

using ShortcutMap = QHash<ShortcutAction, Shortcut>;

inline constexpr quint32 leftArrowKeyCode = 123;
inline constexpr quint32 rightArrowKeyCode = 124;

// The built-in shortcut of every action.
[[nodiscard]] const ShortcutMap &defaultShortcuts();

// Linux key names: "Ctrl+", "Alt+", "Shift+", "Super+" in that order, then the
// key's label, or its decimal code when it has none.
[[nodiscard]] QString displayString(const Shortcut &shortcut);
// The label of a key position, or nothing for a key without one.
[[nodiscard]] std::optional<QString> keyLabel(quint32 keyCode);
// The key position of a character of the recorder's table (lower case), if any.
[[nodiscard]] std::optional<quint32> keyCodeForCharacter(QChar character);
// The keys a shortcut can be recorded on: those of the character table and the
// left and right arrows.
[[nodiscard]] bool isRecordableKey(quint32 keyCode);
