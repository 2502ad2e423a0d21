/*
 * Checks how a Shortcut is spelled for the portal, Sway and GNOME, and how a command word is
 * quoted for the shell. The first table gives a shortcut and its three spellings. The second gives
 * a word and its quoted form, which is also run through sh to see that the word comes back.
 */
#include "platform/freedesktop/desktopkeybindings.h"

#include "testregistry.h"

#include <QProcess>
#include <QTest>

Q_DECLARE_METATYPE(Shortcut)

class DesktopKeyBindingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spellsEachDesktopsBinding_data()
    {
        using M = ShortcutModifiers;
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("sway");
        QTest::addColumn<QString>("gnome");
        // Control is expected as the logo key, spelled LOGO, Mod4 or Super, while command becomes
        // Ctrl in the rows below.
        QTest::addRow("the default, Shift+Super+V")
            << Shortcut {9, M {M::control, M::shift}} << QStringLiteral("SHIFT+LOGO+v")
            << QStringLiteral("Mod4+Shift+v") << QStringLiteral("<Shift><Super>v");
        // 15 is 1 + 2 + 4 + 8, the four modifier bits together. Sway's spelling starts with the
        // logo key, whereas the other two put it last, so the order belongs to each format.
        QTest::addRow("every modifier")
            << Shortcut {40, ShortcutModifiers(15)} << QStringLiteral("CTRL+ALT+SHIFT+LOGO+k")
            << QStringLiteral("Mod4+Ctrl+Mod1+Shift+k")
            << QStringLiteral("<Control><Alt><Shift><Super>k");
        QTest::addRow("punctuation by its symbol name")
            << Shortcut {43, M {M::command}} << QStringLiteral("CTRL+comma")
            << QStringLiteral("Ctrl+comma") << QStringLiteral("<Control>comma");
        QTest::addRow("an arrow") << Shortcut {123, M {M::control}} << QStringLiteral("LOGO+Left")
                                  << QStringLiteral("Mod4+Left") << QStringLiteral("<Super>Left");
        QTest::addRow("no modifier") << Shortcut {18, M {}} << QStringLiteral("1")
                                     << QStringLiteral("1") << QStringLiteral("1");
        // Bits without a key are not spelled.
        QTest::addRow("unknown modifier bits")
            << Shortcut {9, ShortcutModifiers(0x100 | M::option)} << QStringLiteral("ALT+v")
            << QStringLiteral("Mod1+v") << QStringLiteral("<Alt>v");
        // The three empty columns mean no spelling at all; the modifier must not come out as a
        // lone LOGO or Mod4.
        QTest::addRow("a key without a name")
            << Shortcut {36, M {M::control}} << QString() << QString() << QString();
    }

    void spellsEachDesktopsBinding()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(QString, portal);
        QFETCH(QString, sway);
        QFETCH(QString, gnome);
        // An empty column is turned into an unset optional, so a function that returned an empty
        // text instead would fail.
        const auto expected = [](const QString &text) {
            return text.isEmpty() ? std::optional<QString>() : std::optional(text);
        };
        QCOMPARE(DesktopKeyBindings::portalTrigger(shortcut), expected(portal));
        QCOMPARE(DesktopKeyBindings::swayKeys(shortcut), expected(sway));
        QCOMPARE(DesktopKeyBindings::gnomeAccelerator(shortcut), expected(gnome));
    }

    void quotesWordsForTheShell_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("quoted");
        QTest::addRow("installed")
            << QStringLiteral("/usr/bin/corvel") << QStringLiteral("/usr/bin/corvel");
        QTest::addRow("a space") << QStringLiteral("/home/a b/corvel")
                                 << QStringLiteral("'/home/a b/corvel'");
        // Nothing can be escaped inside single quotes, so the quoting stops, adds \' and starts
        // again: '/tmp/it', then \', then 's/corvel'.
        QTest::addRow("a quote") << QStringLiteral("/tmp/it's/corvel")
                                 << QStringLiteral("'/tmp/it'\\''s/corvel'");
        // Single quotes keep the shell from expanding $HOME, which double quotes would not.
        QTest::addRow("a dollar") << QStringLiteral("/tmp/$HOME/corvel")
                                  << QStringLiteral("'/tmp/$HOME/corvel'");
    }

    void quotesWordsForTheShell()
    {
        QFETCH(QString, word);
        QFETCH(QString, quoted);
        QCOMPARE(DesktopKeyBindings::shellWord(word), quoted);
        // The shell reads it back as the one word it was.
        QProcess shell;
        // printf %s adds no newline and runs separate words together: an unquoted /home/a b/corvel
        // would print as /home/ab/corvel and fail the comparison.
        shell.start(
            QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + quoted});
        QVERIFY(shell.waitForFinished());
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), word);
    }
};

CORVEL_TEST(DesktopKeyBindingsTest);
#include "desktopkeybindingstest.moc"
