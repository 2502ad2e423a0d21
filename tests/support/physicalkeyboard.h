#pragma once

#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/xtestkeyboard.h"
#include "shortcuts/keypositions.h"

#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

// Presses keys of the test display's keyboard through XTEST, so that the application
// gets real key events carrying the keyboard's own keycodes.
namespace PhysicalKeyboard {

namespace Keysym {
inline constexpr xcb_keysym_t shift = 0xffe1, control = 0xffe3, alt = 0xffe9, super = 0xffeb;
inline constexpr xcb_keysym_t escape = 0xff1b, tab = 0xff09, returnKey = 0xff0d, space = 0x20;
inline constexpr xcb_keysym_t grave = 0x60, f5 = 0xffc2, deleteKey = 0xffff;
inline constexpr xcb_keysym_t up = 0xff52, down = 0xff54;
inline constexpr xcb_keysym_t keypad1 = 0xffb1, keypadAdd = 0xffab, keypadEnter = 0xff8d;
} // namespace Keysym

// The keycode that types the keysym in the current keymap; 0 when none does.
[[nodiscard]] inline xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
{
    return x11::keycodeForKeysym(x11::qtConnection(), keysym).value_or(0);
}

// The keycode of a key position (the ANSI key-code space shortcuts store).
[[nodiscard]] inline xcb_keycode_t keycodeAt(quint32 keyPosition)
{
    return xcb_keycode_t(KeyPositions::xKeycode(keyPosition).value_or(0));
}

// Holds the modifier keysyms in order, presses and releases the key, then lets the
// modifiers go in reverse order. False when a key is missing or the server refused.
[[nodiscard]] inline bool press(xcb_keycode_t key, const QList<xcb_keysym_t> &held = {})
{
    if (key == 0)
        return false;
    std::vector<xcb_keycode_t> modifiers;
    for (xcb_keysym_t keysym : held) {
        modifiers.push_back(keycodeOf(keysym));
        if (modifiers.back() == 0)
            return false;
    }
    std::vector<x11::FakeKey> keys;
    for (xcb_keycode_t modifier : modifiers)
        keys.push_back({modifier, true});
    keys.push_back({key, true});
    keys.push_back({key, false});
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        keys.push_back({*modifier, false});
    return x11::postKeys(x11::qtConnection(), keys);
}

// Puts the display's keyboard layout back to US when it goes, also when a check
// fails half-way.
class LayoutChange final
{
public:
    LayoutChange() = default;
    ~LayoutChange() { (void)set(QStringLiteral("us")); }
    LayoutChange(const LayoutChange &) = delete;
    LayoutChange &operator=(const LayoutChange &) = delete;

    [[nodiscard]] bool set(const QString &layout)
    {
        return QProcess::execute(QStringLiteral("setxkbmap"), {layout}) == 0;
    }
};

} // namespace PhysicalKeyboard

// Notes every key press an object is sent, before the object itself sees it.
class KeyPressLog final : public QObject
{
public:
    struct Press
    {
        int key;
        quint32 nativeScanCode;
        QString text;
    };

    explicit KeyPressLog(QObject *watched) { watched->installEventFilter(this); }

    QList<Press> presses;

    // Presses the key through the X server, as PhysicalKeyboard::press does, and
    // waits until the watched object was sent it.
    [[nodiscard]] bool pressAndWait(xcb_keycode_t key, const QList<xcb_keysym_t> &held = {})
    {
        const qsizetype before = presses.size();
        if (!PhysicalKeyboard::press(key, held))
            return false;
        return QTest::qWaitFor([&] {
            return std::any_of(presses.cbegin() + before, presses.cend(),
                [key](const Press &press) { return press.nativeScanCode == key; });
        });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *press = static_cast<QKeyEvent *>(event);
            presses.append({press->key(), press->nativeScanCode(), press->text()});
        }
        return false;
    }
};
