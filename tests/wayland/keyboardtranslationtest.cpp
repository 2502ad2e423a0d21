/*
 * Tests how keysyms and key codes become Qt keys, modifiers and text. One table checks bare
 * keysyms without a keymap; the other compiles real layouts with xkbcommon and passes each through
 * setKeymap(), setModifiers() and key(), in that order. The last two tests keep one translator
 * across several calls, to see what a new modifier state or a refused keymap does to it. The
 * layout tests need xkb's data files on the machine.
 */
#include "platform/wayland/keyboardtranslation.h"

#include "testregistry.h"

#include <QTest>

#include <linux/input-event-codes.h>
#include <memory>
#include <xkbcommon/xkbcommon.h>

using wayland::KeyboardTranslation;

namespace {

// A keymap as a compositor sends it, in xkb's text form.
QByteArray keymapText(const char *layout, const char *options = "")
{
    // With this flag the XKB_DEFAULT_* variables cannot fill in names, so the user's own keyboard
    // settings do not change the keymaps under test.
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names {"evdev", "pc105", layout, "", options};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    // Copies the text before it is freed, as xkb leaves that to the caller. A layout that does not
    // compile gives a null keymap and so an empty result, which the caller has to check; the free
    // and unref calls accept null.
    const QByteArray result(text ? text : "");
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return result;
}

// Modifier masks of the keymaps xkb compiles for evdev: Shift, Lock, Control, Mod1 (Alt).
constexpr quint32 shiftMask = 1u << 0;
// Each mask is one bit at the modifier's index: Control has index 2, so its mask is 4, and
// together with Shift (1) it makes 5. Lock's bit, 2, is left out because no row uses it.
constexpr quint32 controlMask = 1u << 2;
constexpr quint32 altMask = 1u << 3;

} // namespace

// The strip's own keyboard: the keys the compositor reports, with its keymap, become
// the Qt keys and texts that the overlay's key table and search field read.
class KeyboardTranslationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysymsBecomeQtKeys_data()
    {
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<int>("key");
        QTest::addRow("Return") << quint32(XKB_KEY_Return) << int(Qt::Key_Return);
        QTest::addRow("keypad Enter") << quint32(XKB_KEY_KP_Enter) << int(Qt::Key_Enter);
        QTest::addRow("Escape") << quint32(XKB_KEY_Escape) << int(Qt::Key_Escape);
        QTest::addRow("Left") << quint32(XKB_KEY_Left) << int(Qt::Key_Left);
        QTest::addRow("keypad Right") << quint32(XKB_KEY_KP_Right) << int(Qt::Key_Right);
        QTest::addRow("Home") << quint32(XKB_KEY_Home) << int(Qt::Key_Home);
        QTest::addRow("End") << quint32(XKB_KEY_End) << int(Qt::Key_End);
        // xkb reports Shift+Tab as a keysym of its own, and Qt likewise has a separate key for it.
        QTest::addRow("Shift+Tab") << quint32(XKB_KEY_ISO_Left_Tab) << int(Qt::Key_Backtab);
        QTest::addRow("F12") << quint32(XKB_KEY_F12) << int(Qt::Key_F12);
        QTest::addRow("keypad 7") << quint32(XKB_KEY_KP_7) << int(Qt::Key_7);
        QTest::addRow("lower-case letter") << quint32(XKB_KEY_v) << int(Qt::Key_V);
        QTest::addRow("upper-case letter") << quint32(XKB_KEY_V) << int(Qt::Key_V);
        QTest::addRow("digit") << quint32(XKB_KEY_1) << int(Qt::Key_1);
        // Qt names a letter key by its capital: é is U+00E9, but the key is U+00C9. In the same
        // way Cyrillic в, U+0432, becomes 0x412 in the next row.
        QTest::addRow("accented letter") << quint32(XKB_KEY_eacute) << int(0xc9);
        QTest::addRow("Cyrillic letter") << quint32(XKB_KEY_Cyrillic_ve) << int(0x412);
        QTest::addRow("Control") << quint32(XKB_KEY_Control_L) << int(Qt::Key_Control);
        // A keysym that stands for nothing must give 0, not Qt::Key_unknown.
        QTest::addRow("no key") << quint32(XKB_KEY_NoSymbol) << 0;
    }

    // Qt Test runs this once for each row of the slot with the same name plus _data, so the two
    // have to be renamed together.
    void keysymsBecomeQtKeys()
    {
        QFETCH(quint32, keysym);
        QFETCH(int, key);
        QCOMPARE(wayland::qtKeyForKeysym(keysym), key);
    }

    // The codes are evdev's, which xkb numbers 8 higher: KEY_A is 30 here and 38 in the keymap. No
    // row adds the 8, so key() has to take the plain evdev code.
    void keysWithTheCompositorsKeymap_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("qtModifiers");
        QTest::addColumn<QString>("text");
        QTest::addRow("a") << QByteArray("us") << 0u << quint32(KEY_A) << int(Qt::Key_A) << 0
                           << QStringLiteral("a");
        QTest::addRow("Shift+a") << QByteArray("us") << shiftMask << quint32(KEY_A)
                                 << int(Qt::Key_A) << int(Qt::ShiftModifier) << QStringLiteral("A");
        // xkb's own text conversion applies Control and would turn this 2 into a NUL character;
        // the row demands the printable digit.
        QTest::addRow("Ctrl+2 reads as 2")
            << QByteArray("us") << controlMask << quint32(KEY_2) << int(Qt::Key_2)
            << int(Qt::ControlModifier) << QStringLiteral("2");
        QTest::addRow("Ctrl+Return stays a Return")
            << QByteArray("us") << controlMask << quint32(KEY_ENTER) << int(Qt::Key_Return)
            << int(Qt::ControlModifier) << QStringLiteral("\r");
        QTest::addRow("Return") << QByteArray("us") << 0u << quint32(KEY_ENTER)
                                << int(Qt::Key_Return) << 0 << QStringLiteral("\r");
        QTest::addRow("Alt+Left") << QByteArray("us") << altMask << quint32(KEY_LEFT)
                                  << int(Qt::Key_Left) << int(Qt::AltModifier) << QString();
        // The modifier mask is 0 here, so KeypadModifier has to come from the key itself.
        QTest::addRow("keypad Enter")
            << QByteArray("us") << 0u << quint32(KEY_KPENTER) << int(Qt::Key_Enter)
            << int(Qt::KeypadModifier) << QStringLiteral("\r");
        // The layout the user types with, not the key's US label.
        QTest::addRow("German z key") << QByteArray("de") << 0u << quint32(KEY_Y) << int(Qt::Key_Z)
                                      << 0 << QStringLiteral("z");
        QTest::addRow("Russian v position")
            << QByteArray("ru") << 0u << quint32(KEY_D) << 0x412 << 0 << QStringLiteral("в");
        // On a French layout this key gives & alone and 1 with Shift. The key and text are those
        // of the shifted level, and Shift is still reported.
        QTest::addRow("French digit row, Shift")
            << QByteArray("fr") << shiftMask << quint32(KEY_1) << int(Qt::Key_1)
            << int(Qt::ShiftModifier) << QStringLiteral("1");
    }

    void keysWithTheCompositorsKeymap()
    {
        QFETCH(QByteArray, layout);
        QFETCH(quint32, modifiers);
        QFETCH(quint32, code);
        QFETCH(int, key);
        QFETCH(int, qtModifiers);
        QFETCH(QString, text);
        const QByteArray keymap = keymapText(layout.constData());
        QVERIFY2(!keymap.isEmpty(), "xkb cannot compile the keymap (is xkb-data installed?)");
        KeyboardTranslation keyboard;
        QVERIFY(!keyboard.hasKeymap());
        // The keymap goes in before the modifiers, because their bits are numbered by the keymap.
        QVERIFY(keyboard.setKeymap(keymap));
        keyboard.setModifiers(modifiers, 0, 0, 0);
        const KeyboardTranslation::Key translated = keyboard.key(code);
        QCOMPARE(translated.qtKey, key);
        QCOMPARE(int(translated.modifiers), qtModifiers);
        QCOMPARE(translated.text, text);
    }

    void modifiersFollowTheCompositor()
    {
        KeyboardTranslation keyboard;
        QVERIFY(keyboard.setKeymap(keymapText("us")));
        keyboard.setModifiers(controlMask | shiftMask, 0, 0, 0);
        QCOMPARE(keyboard.modifiers(), Qt::ControlModifier | Qt::ShiftModifier);
        // Each call replaces the state instead of adding to it: all zeros must clear the Control
        // and Shift set above.
        keyboard.setModifiers(0, 0, 0, 0);
        QCOMPARE(keyboard.modifiers(), Qt::NoModifier);
        // Arrows repeat while held; modifiers do not.
        QVERIFY(keyboard.key(KEY_RIGHT).repeats);
        QVERIFY(!keyboard.key(KEY_LEFTCTRL).repeats);
    }

    void aKeymapThatDoesNotCompileIsRefused()
    {
        KeyboardTranslation keyboard;
        // A good keymap is loaded first, so that the check at the end can tell a kept keymap from
        // none at all.
        QVERIFY(keyboard.setKeymap(keymapText("us")));
        // The block is never closed and holds no valid section, so xkb's parser rejects it. The
        // result then tests as false and carries the error.
        const auto refused = keyboard.setKeymap("xkb_keymap { not a keymap");
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind(), Error::Kind::windowSystem);
        // The keymap before stays in use.
        QCOMPARE(keyboard.key(KEY_A).text, QStringLiteral("a"));
    }
};

CORVEL_TEST(KeyboardTranslationTest);
#include "keyboardtranslationtest.moc"
