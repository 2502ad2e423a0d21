#include "shortcuts/keypositions.h"

namespace {

struct KeyPosition
{
    quint32 keyCode;
    quint32 evdevCode;
};

// Ordered by key code. The evdev codes are those of <linux/input-event-codes.h>.
constexpr KeyPosition table[] = {
    {0, 30}, // A
    {1, 31}, // S
    {2, 32}, // D
    {3, 33}, // F
    {4, 35}, // H
    {5, 34}, // G
    {6, 44}, // Z
    {7, 45}, // X
    {8, 46}, // C
    {9, 47}, // V
    {11, 48}, // B
    {12, 16}, // Q
    {13, 17}, // W
    {14, 18}, // E
    {15, 19}, // R
    {16, 21}, // Y
    {17, 20}, // T
    {18, 2}, // 1
    {19, 3}, // 2
    {20, 4}, // 3
    {21, 5}, // 4
    {22, 7}, // 6
    {23, 6}, // 5
    {24, 13}, // =
    {25, 10}, // 9
    {26, 8}, // 7
    {27, 12}, // -
    {28, 9}, // 8
    {29, 11}, // 0
    {30, 27}, // ]
    {31, 24}, // O
    {32, 22}, // U
    {33, 26}, // [
    {34, 23}, // I
    {35, 25}, // P
    {37, 38}, // L
    {38, 36}, // J
    {39, 40}, // '
    {40, 37}, // K
    {41, 39}, // ;
    {42, 43}, // backslash
    {43, 51}, // ,
    {44, 53}, // /
    {45, 49}, // N
    {46, 50}, // M
    {47, 52}, // .
    {56, 42}, // left Shift
    {123, 105}, // left arrow
    {124, 106}, // right arrow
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

QList<quint32> all()
{
    QList<quint32> keyCodes;
    for (const KeyPosition &entry : table)
        keyCodes.append(entry.keyCode);
    return keyCodes;
}

} // namespace KeyPositions
