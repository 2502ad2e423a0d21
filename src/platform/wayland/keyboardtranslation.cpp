/*
 * Turns the raw key codes a Wayland compositor sends into Qt keys, modifiers and text, using the
 * compositor's own keymap. setKeymap() has to succeed first; until then setModifiers() does
 * nothing and key() returns an empty Key. After that setModifiers() must follow each modifier
 * change, because key() reads the shared xkb state and does not track presses itself.
 * qtKeyForKeysym() needs no state and works on its own.
 */
#include "platform/wayland/keyboardtranslation.h"

#include <QByteArray>
#include <QHash>

#include <xkbcommon/xkbcommon.h>

namespace wayland {

namespace {

// xkb key codes are evdev codes plus 8.
constexpr quint32 evdevOffset = 8;

// Holds the keys whose Qt code cannot be computed from the keysym. Shift+Tab arrives as the keysym
// ISO_Left_Tab, hence Backtab, and keypad keys share the Qt code of their main counterparts.
const QHash<quint32, int> &namedKeys()
{
    static const QHash<quint32, int> keys {
        {XKB_KEY_Escape, Qt::Key_Escape},
        {XKB_KEY_Tab, Qt::Key_Tab},
        {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab},
        {XKB_KEY_BackSpace, Qt::Key_Backspace},
        {XKB_KEY_Return, Qt::Key_Return},
        {XKB_KEY_KP_Enter, Qt::Key_Enter},
        {XKB_KEY_Insert, Qt::Key_Insert},
        {XKB_KEY_KP_Insert, Qt::Key_Insert},
        {XKB_KEY_Delete, Qt::Key_Delete},
        {XKB_KEY_KP_Delete, Qt::Key_Delete},
        {XKB_KEY_Pause, Qt::Key_Pause},
        {XKB_KEY_Print, Qt::Key_Print},
        {XKB_KEY_Home, Qt::Key_Home},
        {XKB_KEY_KP_Home, Qt::Key_Home},
        {XKB_KEY_End, Qt::Key_End},
        {XKB_KEY_KP_End, Qt::Key_End},
        {XKB_KEY_Left, Qt::Key_Left},
        {XKB_KEY_KP_Left, Qt::Key_Left},
        {XKB_KEY_Up, Qt::Key_Up},
        {XKB_KEY_KP_Up, Qt::Key_Up},
        {XKB_KEY_Right, Qt::Key_Right},
        {XKB_KEY_KP_Right, Qt::Key_Right},
        {XKB_KEY_Down, Qt::Key_Down},
        {XKB_KEY_KP_Down, Qt::Key_Down},
        {XKB_KEY_Page_Up, Qt::Key_PageUp},
        {XKB_KEY_KP_Page_Up, Qt::Key_PageUp},
        {XKB_KEY_Page_Down, Qt::Key_PageDown},
        {XKB_KEY_KP_Page_Down, Qt::Key_PageDown},
        {XKB_KEY_Shift_L, Qt::Key_Shift},
        {XKB_KEY_Shift_R, Qt::Key_Shift},
        {XKB_KEY_Control_L, Qt::Key_Control},
        {XKB_KEY_Control_R, Qt::Key_Control},
        {XKB_KEY_Alt_L, Qt::Key_Alt},
        {XKB_KEY_Alt_R, Qt::Key_Alt},
        {XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr},
        {XKB_KEY_Super_L, Qt::Key_Super_L},
        {XKB_KEY_Super_R, Qt::Key_Super_R},
        {XKB_KEY_Meta_L, Qt::Key_Meta},
        {XKB_KEY_Meta_R, Qt::Key_Meta},
        {XKB_KEY_Menu, Qt::Key_Menu},
        {XKB_KEY_Caps_Lock, Qt::Key_CapsLock},
        {XKB_KEY_Num_Lock, Qt::Key_NumLock},
        {XKB_KEY_Scroll_Lock, Qt::Key_ScrollLock},
        {XKB_KEY_KP_Space, Qt::Key_Space},
        {XKB_KEY_KP_Add, Qt::Key_Plus},
        {XKB_KEY_KP_Subtract, Qt::Key_Minus},
        {XKB_KEY_KP_Multiply, Qt::Key_Asterisk},
        {XKB_KEY_KP_Divide, Qt::Key_Slash},
        {XKB_KEY_KP_Decimal, Qt::Key_Period},
        {XKB_KEY_KP_Separator, Qt::Key_Comma},
        {XKB_KEY_KP_Equal, Qt::Key_Equal},
    };
    return keys;
}

} // namespace

int qtKeyForKeysym(quint32 keysym)
{
    // The table comes first because Return, Tab or Escape would otherwise reach the character step
    // below as control characters and yield 0.
    if (const auto named = namedKeys().constFind(keysym); named != namedKeys().constEnd())
        return *named;
    // Both sides number the function keys consecutively, so the distance carries over: F5 is 4
    // past F1 and becomes Key_F1 + 4, which is Key_F5.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return Qt::Key_F1 + int(keysym - XKB_KEY_F1);
    if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9)
        return Qt::Key_0 + int(keysym - XKB_KEY_KP_0);
    // Qt names a printable key by its character, upper-cased ("a" and "A" are Key_A).
    const quint32 character = xkb_keysym_to_utf32(keysym);
    // Also catches keysyms without a character, such as dead keys, for which xkb returns 0. A
    // result of 0 means that Qt has no key for it here.
    if (character < 0x20 || character == 0x7f)
        return 0;
    // For example é, U+00E9, becomes U+00C9, the value of Qt::Key_Eacute.
    return int(QChar::toUpper(char32_t(character)));
}

// The context can be null on failure; setKeymap() reports that, as a constructor has no result.
KeyboardTranslation::KeyboardTranslation()
    : m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
{ }

KeyboardTranslation::~KeyboardTranslation()
{
    // The unref functions accept null, so this also works when no keymap was ever set.
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

// The new keymap and state are built completely before the old ones are released, so after a
// failure the previous keymap keeps working.
Result<void> KeyboardTranslation::setKeymap(const QByteArray &text)
{
    if (!m_context)
        return fail(Error::Kind::windowSystem, QStringLiteral("xkbcommon has no context"));
    xkb_keymap *keymap = xkb_keymap_new_from_buffer(m_context, text.constData(),
        size_t(text.size()), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return fail(
            Error::Kind::windowSystem, QStringLiteral("the compositor's keymap does not compile"));
    xkb_state *state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return fail(Error::Kind::windowSystem, QStringLiteral("no keyboard state for the keymap"));
    }
    // The state holds its own reference to its keymap; m_keymap is kept besides for the repeat
    // query in key(). The new state starts without modifiers, so they have to be set again.
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
    return {};
}

void KeyboardTranslation::setModifiers(
    quint32 depressed, quint32 latched, quint32 locked, quint32 group)
{
    // The masks replace the earlier ones rather than adding to them. Wayland sends one effective
    // group, which goes in as the locked layout, with the depressed and latched layouts at 0.
    if (m_state)
        xkb_state_update_mask(m_state, depressed, latched, locked, 0, 0, group);
}

Qt::KeyboardModifiers KeyboardTranslation::modifiers() const
{
    Qt::KeyboardModifiers modifiers;
    if (!m_state)
        return modifiers;
    const auto active = [this](const char *name) {
        // The call returns -1 when the keymap has no modifier of that name, so only a value above
        // 0 counts as active.
        return xkb_state_mod_name_is_active(m_state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (active(XKB_MOD_NAME_SHIFT))
        modifiers |= Qt::ShiftModifier;
    if (active(XKB_MOD_NAME_CTRL))
        modifiers |= Qt::ControlModifier;
    if (active(XKB_MOD_NAME_ALT))
        modifiers |= Qt::AltModifier;
    if (active(XKB_MOD_NAME_LOGO))
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

KeyboardTranslation::Key KeyboardTranslation::key(quint32 evdevCode) const
{
    Key key;
    if (!m_state)
        return key;
    // For example evdev code 30 is looked up as xkb code 38.
    const xkb_keycode_t code = evdevCode + evdevOffset;
    // Gives no symbol when the key produces none or several at once, and qtKey is then 0.
    key.keysym = xkb_state_key_get_one_sym(m_state, code);
    key.qtKey = qtKeyForKeysym(key.keysym);
    key.modifiers = modifiers();
    // The flag tells a keypad 1 from the one in the main row, since both have Key_1.
    if (key.keysym >= XKB_KEY_KP_Space && key.keysym <= XKB_KEY_KP_9)
        key.modifiers |= Qt::KeypadModifier;
    // Asked without a buffer, xkb returns the length in bytes without the closing NUL. For é that
    // is 2: the buffer gets 3 bytes, and truncating drops the NUL again.
    const int size = xkb_state_key_get_utf8(m_state, code, nullptr, 0);
    if (size > 0) {
        QByteArray utf8(size + 1, '\0');
        xkb_state_key_get_utf8(m_state, code, utf8.data(), size_t(utf8.size()));
        utf8.truncate(size);
        key.text = QString::fromUtf8(utf8);
    }
    // With Ctrl held xkb turns a key into its control character (Ctrl+2 into NUL);
    // the key's own character is what a Ctrl+number pick reads.
    const bool controlCharacter = key.text.size() == 1 && !key.text.at(0).isPrint();
    // Ctrl+C gives U+0003, which is replaced by "c" from the keysym. Ctrl+Escape keeps its text,
    // because the keysym's own character, 0x1b, is a control character as well.
    if ((key.modifiers & Qt::ControlModifier) && controlCharacter) {
        const quint32 character = xkb_keysym_to_utf32(key.keysym);
        if (character >= 0x20 && character != 0x7f)
            key.text = QString::fromUcs4(reinterpret_cast<const char32_t *>(&character), 1);
    }
    // A property of the key in the keymap, independent of the modifiers held; modifier keys
    // typically do not repeat.
    key.repeats = xkb_keymap_key_repeats(m_keymap, code) != 0;
    return key;
}

} // namespace wayland
