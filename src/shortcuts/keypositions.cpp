#include "shortcuts/keypositions.h"

namespace {

struct KeyPosition
{
    quint32 keyCode;
    quint32 evdevCode;
    // The key's symbol in the US layout, as xkbcommon names it.
    const char *keysymName;
};

// Ordered by key code. The evdev codes are those of <linux/input-event-codes.h>.
constexpr KeyPosition table[] = {
    {0, 30, "a"}, // A
    {1, 31, "s"}, // S
    {2, 32, "d"}, // D
    {3, 33, "f"}, // F
    {4, 35, "h"}, // H
    {5, 34, "g"}, // G
    {6, 44, "z"}, // Z
    {7, 45, "x"}, // X
    {8, 46, "c"}, // C
    {9, 47, "v"}, // V
    {11, 48, "b"}, // B
    {12, 16, "q"}, // Q
    {13, 17, "w"}, // W
    {14, 18, "e"}, // E
    {15, 19, "r"}, // R
    {16, 21, "y"}, // Y
    {17, 20, "t"}, // T
    {18, 2, "1"}, // 1
    {19, 3, "2"}, // 2
    {20, 4, "3"}, // 3
    {21, 5, "4"}, // 4
    {22, 7, "6"}, // 6
    {23, 6, "5"}, // 5
    {24, 13, "equal"}, // =
    {25, 10, "9"}, // 9
    {26, 8, "7"}, // 7
    {27, 12, "minus"}, // -
    {28, 9, "8"}, // 8
    {29, 11, "0"}, // 0
    {30, 27, "bracketright"}, // ]
    {31, 24, "o"}, // O
    {32, 22, "u"}, // U
    {33, 26, "bracketleft"}, // [
    {34, 23, "i"}, // I
    {35, 25, "p"}, // P
    {37, 38, "l"}, // L
    {38, 36, "j"}, // J
    {39, 40, "apostrophe"}, // '
    {40, 37, "k"}, // K
    {41, 39, "semicolon"}, // ;
    {42, 43, "backslash"}, // backslash
    {43, 51, "comma"}, // ,
    {44, 53, "slash"}, // /
    {45, 49, "n"}, // N
    {46, 50, "m"}, // M
    {47, 52, "period"}, // .
    {56, 42, "Shift_L"}, // left Shift
    {123, 105, "Left"}, // left arrow
    {124, 106, "Right"}, // right arrow
};

constexpr quint32 xKeycodeOffset = 8;

} // namespace

namespace KeyPositions {

std::optional<quint32> evdevCode(quint32 keyCode)
{
    for (const KeyPosition &entry : table) {
        if (entry.keyCode == keyCode)
            return entry.evdevCode;
    }
    return std::nullopt;
}

std::optional<quint32> fromEvdevCode(quint32 evdevCode)
{
    for (const KeyPosition &entry : table) {
        if (entry.evdevCode == evdevCode)
            return entry.keyCode;
    }
    return std::nullopt;
}

std::optional<quint32> xKeycode(quint32 keyCode)
{
    return evdevCode(keyCode).transform([](quint32 code) { return code + xKeycodeOffset; });
}

std::optional<quint32> fromXKeycode(quint32 xKeycode)
{
    if (xKeycode < xKeycodeOffset)
        return std::nullopt;
    return fromEvdevCode(xKeycode - xKeycodeOffset);
}

std::optional<QString> keysymName(quint32 keyCode)
{
    for (const KeyPosition &entry : table) {
        if (entry.keyCode == keyCode)
            return QString::fromLatin1(entry.keysymName);
    }
    return std::nullopt;
}

QList<quint32> all()
{
    QList<quint32> keyCodes;
    for (const KeyPosition &entry : table)
        keyCodes.append(entry.keyCode);
    return keyCodes;
}

} // namespace KeyPositions
