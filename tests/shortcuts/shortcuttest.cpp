/*
 * Checks how a keyboard shortcut is stored, shown and read back: the five defaults, the text built
 * from a key code and modifier bits, the lookup from a character to a key code, and the JSON form.
 * Where a slot has a partner ending in _data, the partner fills a table and Qt Test runs the slot
 * once per row, fetching the columns by name. The other slots run once. The slots share no state,
 * so their order does not matter.
 */
#include "shortcuts/shortcut.h"

#include "testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// QCOMPARE picks this overload by argument type to print shortcuts that differ, so key 9 with
// modifiers 12 appears as 9/12. Qt Test releases the result with delete[], hence the copy made by
// qstrdup.
char *toString(const Shortcut &shortcut)
{
    return qstrdup(QByteArray::number(shortcut.keyCode) + '/'
        + QByteArray::number(shortcut.modifiers.rawValue()));
}

class ShortcutTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaults_data()
    {
        QTest::addColumn<ShortcutAction>("action");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("shown");

        // Modifiers 12 is 8 + 4, Shift and Super; key code 9 supplies the V.
        QTest::addRow("show history")
            << ShortcutAction::showHistory << u"showHistory"_s << 9u << 12u << u"Shift+Super+V"_s;
        QTest::addRow("next pinboard")
            << ShortcutAction::nextPinboard << u"nextPinboard"_s << 124u << 1u << u"Ctrl+→"_s;
        QTest::addRow("previous pinboard") << ShortcutAction::previousPinboard
                                           << u"previousPinboard"_s << 123u << 1u << u"Ctrl+←"_s;
        // Key 18 is the 1 key, but its label is the whole range 1…9; key 19 still reads 2.
        QTest::addRow("quick paste")
            << ShortcutAction::quickPaste << u"quickPaste"_s << 18u << 1u << u"Ctrl+1…9"_s;
        // Key 56 adds no label of its own: the text is Shift alone, not Shift+56 as the fallback
        // to the number would give.
        QTest::addRow("plain-text mode")
            << ShortcutAction::plainTextMode << u"plainTextMode"_s << 56u << 8u << u"Shift"_s;
    }

    void defaults()
    {
        QFETCH(ShortcutAction, action);
        QFETCH(QString, raw);
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(QString, shown);
        // The rows cannot notice a sixth default, so the size is pinned too. A new default needs a
        // row above and a new count here.
        QCOMPARE(defaultShortcuts().size(), 5);
        // An action without an entry yields a default-built Shortcut here, which then fails the
        // comparison below.
        const Shortcut shortcut = defaultShortcuts().value(action);
        QCOMPARE(shortcut, (Shortcut {keyCode, ShortcutModifiers(modifiers)}));
        // The leading :: is needed because the slot displayString() hides the free function inside
        // this class.
        QCOMPARE(::displayString(shortcut), shown);
        QCOMPARE(rawValue(action), raw);
        QCOMPARE(shortcutActionFromRaw(raw), action);
    }

    // Raw names match character for character: no change of case, no trimming, and no fallback
    // action for an unknown name.
    void actionFromRawIsExact_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addRow("capitalised") << u"ShowHistory"_s;
        QTest::addRow("lower case") << u"showhistory"_s;
        QTest::addRow("padded") << u" quickPaste"_s;
        QTest::addRow("empty") << u""_s;
        QTest::addRow("case name of another enumeration") << u"sevenDays"_s;
    }

    void actionFromRawIsExact()
    {
        QFETCH(QString, raw);
        QCOMPARE(shortcutActionFromRaw(raw), std::nullopt);
    }

    void displayString_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("shown");

        QTest::addRow("no modifier") << 9u << 0u << u"V"_s;
        // 15 is 1 + 2 + 4 + 8. Super, bit 4, is shown after Shift, bit 8, so the text does not
        // follow the order of the bits.
        QTest::addRow("all four in fixed order") << 9u << 15u << u"Ctrl+Alt+Shift+Super+V"_s;
        QTest::addRow("unknown bits not shown") << 9u << (0x10u | 0x8u) << u"Shift+V"_s;
        QTest::addRow("every bit set") << 9u << 0xFFFFFFFFu << u"Ctrl+Alt+Shift+Super+V"_s;
        QTest::addRow("option and command K") << 40u << 3u << u"Ctrl+Alt+K"_s;
        QTest::addRow("control C") << 8u << 4u << u"Super+C"_s;
        QTest::addRow("punctuation key") << 47u << 1u << u"Ctrl+."_s;
        QTest::addRow("backslash key") << 42u << 0u << u"\\"_s;
        QTest::addRow("2 key") << 19u << 1u << u"Ctrl+2"_s;
        // A key code without a label is shown as its decimal number.
        QTest::addRow("gap in the table") << 10u << 1u << u"Ctrl+10"_s;
        QTest::addRow("return has no label") << 36u << 0u << u"36"_s;
        QTest::addRow("grave accent has no label") << 50u << 8u << u"Shift+50"_s;
        QTest::addRow("largest key code") << 0xFFFFFFFFu << 0u << u"4294967295"_s;
    }

    void displayString()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(QString, shown);
        QCOMPARE(::displayString(Shortcut {keyCode, ShortcutModifiers(modifiers)}), shown);
    }

    // Checks lookup, label and recordability together for each key. In the first run a is 0 and v,
    // the tenth character, is 9; the next run starts at 11, which leaves 10 as a gap.
    void recorderCharacterTable()
    {
        // The ANSI key positions, written out independently of the code's table.
        const std::pair<const char16_t *, quint32> runs[] = {{u"asdfhgzxcv", 0}, {u"bqweryt", 11},
            {u"123465", 18}, {u"=97-80", 24}, {u"]ou[ip", 30}, {u"lj'k;", 37}, {u"\\,/nm.", 42}};
        int count = 0;
        for (const auto &[characters, first] : runs) {
            const QString run = QString::fromUtf16(characters);
            for (qsizetype i = 0; i < run.size(); ++i, ++count) {
                const quint32 code = first + quint32(i);
                QCOMPARE(keyCodeForCharacter(run.at(i)), code);
                const QString label = code == 18 ? u"1…9"_s : run.mid(i, 1).toUpper();
                QCOMPARE(keyLabel(code), label);
                QVERIFY(isRecordableKey(code));
            }
        }
        // 10 + 7 + 6 + 6 + 6 + 5 + 6 characters. The loop alone would accept a run that had lost
        // its end.
        QCOMPARE(count, 46);
        // Capital A has no code, so the case must be lowered before a character is looked up.
        for (const QChar character : u"`A !\t"_s)
            QCOMPARE(keyCodeForCharacter(character), std::nullopt);
        // The arrow keys of the pinboard defaults are recordable although they stand in none of
        // the runs.
        QVERIFY(isRecordableKey(123) && isRecordableKey(124));
        // The gaps of the table, Shift, Return, the up arrow.
        for (quint32 code : {10u, 36u, 56u, 125u, 126u, 0xFFFFFFFFu})
            QVERIFY2(!isRecordableKey(code), qPrintable(QString::number(code)));
    }

    void json_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Null when the object must be refused.
        QTest::addColumn<std::optional<Shortcut>>("shortcut");

        const std::optional<Shortcut> refused;
        const auto row = [](const char *name, const char *json, std::optional<Shortcut> expected) {
            // addRow takes a printf format, so the name is passed as an argument to it.
            QTest::addRow("%s", name) << QByteArray(json) << expected;
        };
        row("default show history", R"({"keyCode":9,"modifiers":12})",
            defaultShortcuts().value(ShortcutAction::showHistory));
        row("unknown member", R"({"keyCode":9,"modifiers":0,"label":"V"})",
            Shortcut {9, ShortcutModifiers()});
        // The largest 32-bit value; a double still holds it exactly, so no bit is lost on the way
        // through JSON.
        row("unknown modifier bits kept", R"({"keyCode":0,"modifiers":4294967295})",
            Shortcut {0, ShortcutModifiers(0xFFFFFFFFu)});
        row("whole number written with exponent", R"({"keyCode":1.24e2,"modifiers":1})",
            Shortcut {124, ShortcutModifiers(1)});
        row("keyCode missing", R"({"modifiers":12})", refused);
        row("modifiers missing", R"({"keyCode":9})", refused);
        row("keyCode as text", R"({"keyCode":"9","modifiers":12})", refused);
        row("modifiers null", R"({"keyCode":9,"modifiers":null})", refused);
        row("modifiers as boolean", R"({"keyCode":9,"modifiers":true})", refused);
        row("negative keyCode", R"({"keyCode":-1,"modifiers":12})", refused);
        row("fractional keyCode", R"({"keyCode":9.5,"modifiers":12})", refused);
        // 2 to the power of 32, one more than a quint32 holds: it has to be refused, not wrapped
        // to 0.
        row("keyCode beyond 32 bits", R"({"keyCode":4294967296,"modifiers":12})", refused);
        row("negative modifiers", R"({"keyCode":9,"modifiers":-8})", refused);
    }

    void json()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<Shortcut>, shortcut);
        const auto decoded = Shortcut::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(decoded.has_value(), shortcut.has_value());
        // A refused row has no value to dereference, so it ends after the kind of error is
        // checked.
        if (!shortcut) {
            QCOMPARE(decoded.error().kind(), Error::Kind::invalidJson);
            return;
        }
        QCOMPARE(*decoded, *shortcut);
        QCOMPARE(Shortcut::fromJson(shortcut->toJson()), *shortcut);
    }

    void encodesTwoNumbers()
    {
        const Shortcut showHistory = defaultShortcuts().value(ShortcutAction::showHistory);
        QCOMPARE(showHistory.toJson(), QJsonObject({{u"keyCode"_s, 9}, {u"modifiers"_s, 12}}));
        // The same two numbers in an array are refused: members are found by name, not by
        // position.
        QCOMPARE(Shortcut::fromJson(QJsonValue(QJsonArray({9, 12}))).has_value(), false);
    }

    void modifiersAreDistinctKeys()
    {
        using M = ShortcutModifiers;
        QHash<Shortcut, int> registered;
        registered.insert({9, M {M::command}}, 1);
        registered.insert({9, M {M::command, M::shift}}, 2);
        // 9 is 1 + 8, command and shift, so this replaces the value 2 and leaves two entries. Hash
        // and equality must depend on the bits alone, not on how the set was built.
        registered.insert({9, M(9)}, 3);
        QCOMPARE(registered.size(), 2);
        QCOMPARE(registered.value({9, M {M::command}}), 1);
        QCOMPARE(registered.value({9, M {M::shift, M::command}}), 3);
    }
};
CORVEL_TEST(ShortcutTest);
#include "shortcuttest.moc"
