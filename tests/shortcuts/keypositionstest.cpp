/*
 * Checks the translations between key positions, evdev codes, X keycodes and keysym names, first
 * against each other and then against the US layout as libxkbcommon compiles it. An unknown code
 * gives an empty optional. The layout test also holds keyCodeForCharacter to the same positions.
 */
#include "shortcuts/keypositions.h"

#include "shortcuts/shortcut.h"
#include "testregistry.h"

#include <QTest>

#include <memory>
#include <xkbcommon/xkbcommon.h>

class KeyPositionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void translatesBothWays()
    {
        const QList<quint32> positions = KeyPositions::all();
        // With an empty list the loop below would pass without checking anything.
        QVERIFY(!positions.isEmpty());
        for (quint32 position : positions) {
            const std::optional<quint32> evdev = KeyPositions::evdevCode(position);
            QVERIFY2(evdev, qPrintable(QString::number(position)));
            QCOMPARE(KeyPositions::fromEvdevCode(*evdev), position);
            // X keycodes are evdev codes plus 8: V is evdev 47 and so X keycode 55.
            QCOMPARE(KeyPositions::xKeycode(position), *evdev + 8);
            QCOMPARE(KeyPositions::fromXKeycode(*evdev + 8), position);
        }
        QCOMPARE(KeyPositions::xKeycode(9), 55u); // V
    }

    void unknownCodesHaveNoTranslation()
    {
        // Return, Space, the ISO extra key, the down arrow: not recordable.
        for (quint32 position : {10u, 36u, 49u, 125u, 0xFFFFFFFFu})
            QCOMPARE(KeyPositions::evdevCode(position), std::nullopt);
        for (quint32 position : {10u, 36u, 125u})
            QCOMPARE(KeyPositions::keysymName(position), std::nullopt);
        // 0 and 7 lie below the offset of 8, where an unsigned subtraction would wrap round; 8 and
        // 255 would be evdev 0 and 247, which have no position.
        for (quint32 xKeycode : {0u, 7u, 8u, 255u})
            QCOMPARE(KeyPositions::fromXKeycode(xKeycode), std::nullopt);
    }

    // The US layout on an evdev keyboard puts at each position the character that
    // the recorder maps to it; every character the recorder knows has a position.
    void matchesTheUsLayout()
    {
        using Context = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;
        using Keymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;
        using State = std::unique_ptr<xkb_state, decltype(&xkb_state_unref)>;
        // The flag keeps XKB environment variables of the machine from changing the layout under
        // test.
        const Context context(
            xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), &xkb_context_unref);
        QVERIFY(context);
        const xkb_rule_names names {"evdev", "pc105", "us", "", ""};
        const Keymap keymap(
            xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
            &xkb_keymap_unref);
        QVERIFY(keymap);
        // A new state has no modifier pressed, so position 9 yields v and not V.
        const State state(xkb_state_new(keymap.get()), &xkb_state_unref);

        // These keys produce no printable character, so they are compared by keysym name instead.
        const QHash<quint32, QByteArray> namedKeys {{56, "Shift_L"}, {123, "Left"}, {124, "Right"}};
        for (quint32 position : KeyPositions::all()) {
            const xkb_keysym_t keysym
                = xkb_state_key_get_one_sym(state.get(), *KeyPositions::xKeycode(position));
            // Desktops that bind keys by symbol take this name.
            char keysymName[64];
            xkb_keysym_get_name(keysym, keysymName, sizeof keysymName);
            QCOMPARE(KeyPositions::keysymName(position), QString::fromLatin1(keysymName));
            if (namedKeys.contains(position)) {
                QCOMPARE(QByteArray(keysymName), namedKeys.value(position));
            } else {
                const QChar character(char16_t(xkb_keysym_to_utf32(keysym)));
                QVERIFY2(keyCodeForCharacter(character) == position,
                    qPrintable(QStringLiteral("%1 at %2").arg(character).arg(position)));
            }
        }

        // The opposite direction: printable ASCII from 0x21 to 0x7e, without the space. Characters
        // the recorder does not know are passed over.
        for (char16_t character = 0x21; character < 0x7f; ++character) {
            if (const std::optional<quint32> position = keyCodeForCharacter(QChar(character)))
                QVERIFY2(KeyPositions::xKeycode(*position), qPrintable(QString(QChar(character))));
        }
    }
};
CORVEL_TEST(KeyPositionsTest);
#include "keypositionstest.moc"
