/*
 * Checks which translation is picked for a list of user languages and what the built-in English
 * one does to texts from several layers. chooseTranslation() is tested as a pure function of two
 * lists; the other tests install English on the application and compare card texts, payload
 * labels, errors and notices. The translator and the default locale are state of the whole
 * process, so both are held by guards that put them back at the end of a scope, even when a failed
 * check returns early.
 */
#include "app/interfacelanguage.h"

#include "appmodelfixture.h"
#include "model/clipboardpayload.h"
#include "model/clipboardsource.h"
#include "model/error.h"
#include "shortcuts/shortcut.h"
#include "testregistry.h"
#include "ui/cardtexts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <QTranslator>

#include <memory>

namespace {

// The tests after this one read the source texts again, also when a check fails.
struct TranslatorRemover
{
    // unique_ptr skips its deleter for null, so an install() that returned nothing needs no check
    // here. The translator is taken out of the application before it is deleted.
    void operator()(QTranslator *translator) const
    {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
};
using InstalledTranslator = std::unique_ptr<QTranslator, TranslatorRemover>;

class DefaultLocaleGuard final
{
public:
    // The argument becomes the default in the body, after m_saved has been initialised. Setting it
    // any earlier would make the guard save the new locale.
    explicit DefaultLocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocaleGuard() { QLocale::setDefault(m_saved); }
    DefaultLocaleGuard(const DefaultLocaleGuard &) = delete;
    DefaultLocaleGuard &operator=(const DefaultLocaleGuard &) = delete;

private:
    // A default-constructed QLocale is a copy of the current default, so this member records the
    // old one without an initialiser.
    QLocale m_saved;
};

} // namespace

class InterfaceLanguageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The lists are those QLocale::uiLanguages() gives for LANG, LANGUAGE and friends.
    void chooseTranslation_data()
    {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<QStringList>("translations");
        // Empty for the source texts.
        QTest::addColumn<QString>("expected");

        const QStringList english {QStringLiteral("en")};
        // C and POSIX select the source texts, although English is available as a fallback.
        QTest::addRow("no locale set") << QStringList {QStringLiteral("C")} << english << QString();
        QTest::addRow("POSIX") << QStringList {QStringLiteral("POSIX")} << english << QString();
        QTest::addRow("Chinese") << QStringList {QStringLiteral("zh-CN"),
            QStringLiteral("zh-Hans-CN"), QStringLiteral("zh")}
                                 << english << QString();
        // There is no Chinese translation here, yet the result is the source texts, which are
        // Chinese themselves, and not English.
        QTest::addRow("Chinese of Taiwan")
            << QStringList {QStringLiteral("zh-TW"), QStringLiteral("zh-Hant-TW")} << english
            << QString();
        QTest::addRow("American English") << QStringList {QStringLiteral("en-US"),
            QStringLiteral("en-Latn-US"), QStringLiteral("en")}
                                          << english << QStringLiteral("en");
        QTest::addRow("British English")
            << QStringList {QStringLiteral("en-GB"), QStringLiteral("en")} << english
            << QStringLiteral("en");
        // None of the three entries has a translation or is Chinese, so the choice falls back to
        // English.
        QTest::addRow("German, not translated") << QStringList {QStringLiteral("de-DE"),
            QStringLiteral("de-Latn-DE"), QStringLiteral("de")}
                                                << english << QStringLiteral("en");
        // The untranslated German entries are passed over and zh-CN is reached before the English
        // fallback applies. An untranslated first language does not end the search.
        QTest::addRow("German, then Chinese") << QStringList {QStringLiteral("de"),
            QStringLiteral("de-DE"), QStringLiteral("zh-CN"), QStringLiteral("zh")}
                                              << english << QString();
        QTest::addRow("Chinese, then English") << QStringList {QStringLiteral("zh-CN"),
            QStringLiteral("en-US")} << english << QString();
        // The same two languages as in the row above in reverse order: the user's order decides.
        QTest::addRow("English, then Chinese") << QStringList {QStringLiteral("en-US"),
            QStringLiteral("zh-CN")} << english << QStringLiteral("en");
        QTest::addRow("German, translated")
            << QStringList {QStringLiteral("de-AT"), QStringLiteral("de")}
            << QStringList {QStringLiteral("de"), QStringLiteral("en")} << QStringLiteral("de");
        // The general pt stands before pt_BR among the translations, so the order of that list
        // must not matter. The row also pairs the hyphen of pt-BR with the underscore of pt_BR.
        QTest::addRow("a country's own translation first")
            << QStringList {QStringLiteral("pt-BR"), QStringLiteral("pt")}
            << QStringList {QStringLiteral("en"), QStringLiteral("pt"), QStringLiteral("pt_BR")}
            << QStringLiteral("pt_BR");
        // Without a pt_PT the plain pt is taken, and not the translation for another country.
        QTest::addRow("the language's translation for another country")
            << QStringList {QStringLiteral("pt-PT"), QStringLiteral("pt")}
            << QStringList {QStringLiteral("en"), QStringLiteral("pt"), QStringLiteral("pt_BR")}
            << QStringLiteral("pt");
        // With a zh_TW translation present, Chinese no longer means the source texts for this
        // user.
        QTest::addRow("a Chinese translation of its own")
            << QStringList {QStringLiteral("zh-TW"), QStringLiteral("zh-Hant-TW")}
            << QStringList {QStringLiteral("en"), QStringLiteral("zh_TW")}
            << QStringLiteral("zh_TW");
        QTest::addRow("no language listed") << QStringList() << english << QStringLiteral("en");
    }

    void chooseTranslation()
    {
        QFETCH(QStringList, uiLanguages);
        QFETCH(QStringList, translations);
        QFETCH(QString, expected);
        // An unset optional turns into the empty string below and so matches the rows that expect
        // the source texts.
        const std::optional<QString> chosen
            = InterfaceLanguage::chooseTranslation(uiLanguages, translations);
        QCOMPARE(chosen.value_or(QString()), expected);
    }

    void englishIsBuiltIn()
    {
        QVERIFY(InterfaceLanguage::builtInTranslations().contains(QStringLiteral("en")));
        // A language without a built-in translation gives a null result.
        QVERIFY(!InterfaceLanguage::install(QStringLiteral("xx"), *QCoreApplication::instance()));
    }

    // Counts with the right plural and the locale's digit grouping.
    void englishTranslatesEveryLayer_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("characters");
        QTest::addColumn<QString>("files");
        QTest::addRow("one") << QLocale(QLocale::English, QLocale::UnitedStates) << 1
                             << QStringLiteral("1 character") << QStringLiteral("1 file");
        QTest::addRow("many, American")
            << QLocale(QLocale::English, QLocale::UnitedStates) << 1234
            << QStringLiteral("1,234 characters") << QStringLiteral("1,234 files");
        // The words stay English while the separator follows the default locale: 1234 becomes
        // 1.234 here and 1,234 in the row above.
        QTest::addRow("many, German")
            << QLocale(QLocale::German, QLocale::Germany) << 1234
            << QStringLiteral("1.234 characters") << QStringLiteral("1.234 files");
    }

    void englishTranslatesEveryLayer()
    {
        QFETCH(QLocale, locale);
        QFETCH(int, count);
        QFETCH(QString, characters);
        QFETCH(QString, files);
        // Outlives the inner block, so the last check runs in the same locale but without the
        // translator. For 1234 it expects the digits ungrouped, as QString::number() writes them.
        const DefaultLocaleGuard localeGuard(locale);
        {
            const InstalledTranslator english(
                InterfaceLanguage::install(QStringLiteral("en"), *QCoreApplication::instance()));
            QVERIFY(english);
            QCOMPARE(CardTexts::characterCountText(count), characters);
            // The label counts the references, so the list needs as many entries as the row says,
            // up to 1234. The paths are just names; no files are created.
            QList<FileReference> references;
            for (int index = 0; index < count; ++index)
                references.append(
                    FileReference {QStringLiteral("/tmp/%1.txt").arg(index), {}, std::nullopt});
            QCOMPARE(ClipboardPayload::files(references).kindLabel(), files);
            // Taken once and passed in, so the ages are exactly 60 seconds and 3 days however
            // slowly the test runs.
            const QDateTime now = QDateTime::currentDateTimeUtc();
            QCOMPARE(CardTexts::relativeAge(now.addSecs(-60), now), QStringLiteral("1 min ago"));
            QCOMPARE(CardTexts::relativeAge(now.addDays(-3), now), QStringLiteral("3 days ago"));
            // Only the sentence around the detail is translated; the detail itself passes through
            // unchanged.
            QCOMPARE(Error(Error::Kind::database, QStringLiteral("disk I/O error")).description(),
                QStringLiteral("A database operation failed (disk I/O error)"));
            QCOMPARE(ClipboardSource::unknownName(), QStringLiteral("Unknown application"));
        }
        // Removed again: the source texts are back.
        QCOMPARE(CardTexts::characterCountText(count),
            QString::number(count) + QStringLiteral(" 个字符"));
    }

    // The source texts name the action by its stored value; English by the title of
    // its row in the keyboard shortcut settings.
    void conflictNoticeNamesTheActionAsItsSettingsRow_data()
    {
        QTest::addColumn<ShortcutAction>("action");
        QTest::addColumn<QString>("settingsTitle");
        QTest::addRow("show history")
            << ShortcutAction::showHistory << QStringLiteral("启动 Corvel");
        QTest::addRow("next pinboard")
            << ShortcutAction::nextPinboard << QStringLiteral("显示下一个 Pinboard");
        QTest::addRow("previous pinboard")
            << ShortcutAction::previousPinboard << QStringLiteral("显示上一个 Pinboard");
        QTest::addRow("quick paste") << ShortcutAction::quickPaste << QStringLiteral("快速粘贴");
        QTest::addRow("plain text mode")
            << ShortcutAction::plainTextMode << QStringLiteral("纯文本模式");
    }

    void conflictNoticeNamesTheActionAsItsSettingsRow()
    {
        QFETCH(ShortcutAction, action);
        QFETCH(QString, settingsTitle);
        // Must come before English is installed, as it checks the name in the source texts.
        QCOMPARE(noticeName(action), rawValue(action));
        const InstalledTranslator english(
            InterfaceLanguage::install(QStringLiteral("en"), *QCoreApplication::instance()));
        QVERIFY(english);
        // Looks the title up in the settings view's own translation context, so the notice and the
        // settings row cannot drift apart. The source text is the key and has to match the view's
        // string exactly.
        QCOMPARE(noticeName(action),
            QCoreApplication::translate(
                "ShortcutSettingsView", settingsTitle.toUtf8().constData()));
        // Rules out that both sides above came back untranslated and merely happened to equal the
        // stored value.
        QVERIFY(noticeName(action) != rawValue(action));
    }

    void noticesOfTheModelAreTranslated()
    {
        AppModelFixture f;
        auto model = f.start();
        // Installed after the model has started, so the notice has to be looked up later than that
        // to come out in English.
        const InstalledTranslator english(
            InterfaceLanguage::install(QStringLiteral("en"), *QCoreApplication::instance()));
        QVERIFY(english);
        // Gives the next-pinboard action the default key of show history, which provokes a
        // conflict. The notice then names the action that already has the key, not the one being
        // changed.
        model->updateShortcut(
            ShortcutAction::nextPinboard, defaultShortcuts().value(ShortcutAction::showHistory));
        QCOMPARE(model->userNotice(),
            std::optional(QStringLiteral("This shortcut is already used for “Open Corvel”")));
    }
};

CORVEL_TEST(InterfaceLanguageTest);
#include "interfacelanguagetest.moc"
