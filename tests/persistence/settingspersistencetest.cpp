/*
 * Checks how application settings are stored, read back and replaced by defaults when the stored
 * data is damaged, along with the retention table, the onboarding flag and the list of terminal
 * classes. QtTest runs init() before each test function and again before each data row, so every
 * run starts with an empty store in its own temporary directory. The loading tests write raw bytes
 * under settingsKey through m_store, then read them through a SettingsPersistence built on the
 * same store, so the stored format is tested apart from save(). Where a warning is expected, it is
 * announced with ignoreMessage() before the read that causes it.
 */
#include "persistence/settingspersistence.h"

#include "persistence/settingsstore.h"
#include "testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Must equal the key SettingsPersistence reads. With a different key, the documents written here
// would go unseen and the loads would return defaults.
const QString settingsKey = u"Corvel.AppSettings.v1"_s;

// A complete document in which every field differs from its default, so that a
// per-field fallback cannot pass for the defaults as a whole.
QJsonObject changedDocument()
{
    // A new settings field needs an entry here with a value that differs from its default, and the
    // key count in saveWritesTheStoredForm() has to grow with it.
    return QJsonObject {
        {u"launchAtLogin"_s, true},
        {u"soundEnabled"_s, false},
        {u"defaultPasteBehavior"_s, u"copyOnly"_s},
        {u"defaultPlainText"_s, true},
        {u"retention"_s, u"forever"_s},
        {u"hideDuringScreenSharing"_s, false},
        {u"linkPreviewsEnabled"_s, false},
        {u"ignoreSensitiveContent"_s, false},
        {u"ignoreTransientContent"_s, false},
        {u"ignoredBundleIdentifiers"_s, QJsonArray {u"org.keepassxc.KeePassXC"_s}},
        {u"clearHistoryOnQuit"_s, true},
        {u"recordingPaused"_s, true},
    };
}

// The single-line form matters to the tests that store these bytes and later compare them with
// what the store holds.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The private slots are the tests, and a slot ending in _data supplies the rows for the slot of
// the same name without the suffix. Because a class with Q_OBJECT is declared in a .cpp file, the
// .moc include at the end has to stay.
class SettingsPersistenceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The directory comes first because the store's path is built from it.
        m_dir.emplace();
        // A failure here returns from init(), and QtTest then skips the test body, so no test
        // works on a store without a directory.
        QVERIFY(m_dir->isValid());
        m_store.emplace(m_dir->filePath(u"Corvel.conf"_s));
    }

    void emptyStoreLoadsDefaults()
    {
        const SettingsPersistence::Loaded loaded = SettingsPersistence(*m_store).read();
        // Nothing stored is a first start, not a damaged document.
        QVERIFY(!loaded.unreadable);
        const AppSettings settings = loaded.settings;
        // The defaults are spelled out rather than compared with AppSettings(). Other tests use
        // AppSettings() as the expected value and would follow a changed default without failing;
        // this one would not.
        QCOMPARE(settings.launchAtLogin, false);
        QCOMPARE(settings.soundEnabled, true);
        QCOMPARE(settings.defaultPasteBehavior, DefaultPasteBehavior::automatic);
        QCOMPARE(settings.defaultPlainText, false);
        QCOMPARE(settings.retention, HistoryRetention::sevenDays);
        QCOMPARE(settings.hideDuringScreenSharing, true);
        QCOMPARE(settings.linkPreviewsEnabled, true);
        QCOMPARE(settings.ignoreSensitiveContent, true);
        QCOMPARE(settings.ignoreTransientContent, true);
        QVERIFY(settings.ignoredBundleIdentifiers.isEmpty());
        QCOMPARE(settings.clearHistoryOnQuit, false);
        QCOMPARE(settings.recordingPaused, false);
    }

    void changedDocumentLoads()
    {
        QJsonObject document = changedDocument();
        // A key unknown to this code must not stop the known fields from being read.
        document.insert(u"futureOption"_s, QJsonObject {{u"x"_s, 1}});
        QVERIFY(m_store->setData(settingsKey, compact(document)));

        const AppSettings settings = SettingsPersistence(*m_store).load();
        QCOMPARE(settings.launchAtLogin, true);
        QCOMPARE(settings.soundEnabled, false);
        QCOMPARE(settings.defaultPasteBehavior, DefaultPasteBehavior::copyOnly);
        QCOMPARE(settings.defaultPlainText, true);
        QCOMPARE(settings.retention, HistoryRetention::forever);
        QCOMPARE(settings.hideDuringScreenSharing, false);
        QCOMPARE(settings.linkPreviewsEnabled, false);
        QCOMPARE(settings.ignoreSensitiveContent, false);
        QCOMPARE(settings.ignoreTransientContent, false);
        QCOMPARE(settings.ignoredBundleIdentifiers, QSet<QString> {u"org.keepassxc.KeePassXC"_s});
        QCOMPARE(settings.clearHistoryOnQuit, true);
        QCOMPARE(settings.recordingPaused, true);
    }

    // One unreadable field takes its default; every other field keeps what was stored,
    // so that a bad value cannot turn recording back on or empty the ignored list.
    void unreadableFieldTakesItsDefault_data()
    {
        // QtTest builds the rows before init() runs for them, so a row holds plain values and
        // leaves the store to the test body.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is missing

        QTest::addRow("recordingPaused missing") << u"recordingPaused"_s << QJsonValue();
        QTest::addRow("identifiers missing") << u"ignoredBundleIdentifiers"_s << QJsonValue();
        QTest::addRow("sound as text") << u"soundEnabled"_s << QJsonValue(u"yes"_s);
        // A number is not converted: 1 does not count as true.
        QTest::addRow("sound as number") << u"soundEnabled"_s << QJsonValue(1);
        QTest::addRow("launch at login null") << u"launchAtLogin"_s << QJsonValue(QJsonValue::Null);
        QTest::addRow("retention as number") << u"retention"_s << QJsonValue(3);
        QTest::addRow("unknown retention") << u"retention"_s << QJsonValue(u"week"_s);
        // Stored names match by exact case, so "Forever" is as unknown as "week" and gives
        // sevenDays.
        QTest::addRow("retention in other case") << u"retention"_s << QJsonValue(u"Forever"_s);
        QTest::addRow("unknown paste behaviour")
            << u"defaultPasteBehavior"_s << QJsonValue(u"pasteTwice"_s);
        QTest::addRow("paste behaviour in other case")
            << u"defaultPasteBehavior"_s << QJsonValue(u"CopyOnly"_s);
        // A plain string is not taken as a list of one. The whole field falls back to the empty
        // set, unlike an array with some bad entries.
        QTest::addRow("identifiers as text")
            << u"ignoredBundleIdentifiers"_s << QJsonValue(u"org.a.B"_s);
    }

    void unreadableFieldTakesItsDefault()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject document = changedDocument();
        if (value.isUndefined())
            document.remove(key);
        else
            document.insert(key, value);
        // Kept so that the end of the test can show that reading left the stored bytes alone.
        const QByteArray stored = compact(document);
        QVERIFY(m_store->setData(settingsKey, stored));

        // What the document holds with only that field at its default.
        QJsonObject expectedDocument = changedDocument();
        // The default comes from serializing a fresh AppSettings. For "sound as text",
        // soundEnabled becomes true here while the other eleven fields keep their changed values.
        expectedDocument.insert(
            key, QJsonDocument::fromJson(AppSettings().toJson()).object().value(key));
        const AppSettings expected = AppSettings::fromJson(compact(expectedDocument)).value();

        // The text must match exactly, key included, and the test fails if the warning never
        // comes.
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(u"Stored settings that could not be read take their defaults: "_s + key));
        const SettingsPersistence::Loaded loaded = SettingsPersistence(*m_store).read();
        QCOMPARE(loaded.settings, expected);
        // Read in part is read: only a document that cannot be read at all is reported.
        QVERIFY(!loaded.unreadable);
        // Nothing is rewritten until the user changes a setting.
        QCOMPARE(m_store->data(settingsKey), stored);
    }

    void unreadableIdentifiersAreSkippedAndTheOthersKept()
    {
        QJsonObject document = changedDocument();
        // Only the 7 is dropped, since it is not a string; the two strings around it survive.
        document.insert(u"ignoredBundleIdentifiers"_s, QJsonArray {u"org.a.B"_s, 7, u"c"_s});
        QVERIFY(m_store->setData(settingsKey, compact(document)));
        // The warning names the field even though its readable entries are kept.
        QTest::ignoreMessage(QtWarningMsg,
            "Stored settings that could not be read take their defaults: ignoredBundleIdentifiers");
        const AppSettings settings = SettingsPersistence(*m_store).load();
        QCOMPARE(settings.ignoredBundleIdentifiers, (QSet<QString> {u"org.a.B"_s, u"c"_s}));
        QCOMPARE(settings.recordingPaused, true);
    }

    void unusableDocumentLoadsDefaults_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addRow("array document") << QByteArray("[]");
        // Dropping the last byte removes the closing brace. Every field is still there as text,
        // yet none is salvaged once parsing fails.
        QTest::addRow("not JSON") << compact(changedDocument()).chopped(1);
        // A key that is present with an empty value counts as damaged, while an absent key, as in
        // emptyStoreLoadsDefaults(), does not.
        QTest::addRow("empty value") << QByteArray();
    }

    void unusableDocumentLoadsDefaults()
    {
        QFETCH(QByteArray, stored);
        QVERIFY(m_store->setData(settingsKey, stored));
        // The pattern is anchored only at the start, so the rest of the message may vary.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(u"^The stored settings are unusable, the defaults apply"_s));
        const SettingsPersistence::Loaded loaded = SettingsPersistence(*m_store).read();
        QCOMPARE(loaded.settings, AppSettings());
        QVERIFY(loaded.unreadable);
        QCOMPARE(loaded.unreadable->kind(), Error::Kind::invalidJson);
        // The bad value stays until the next save replaces it.
        QCOMPARE(m_store->data(settingsKey), stored);
    }

    // The text is a complete, valid document, but it is stored as a string instead of a byte
    // array, and that alone makes it unusable.
    void textValueLoadsDefaults()
    {
        {
            // The inner scope destroys this QSettings before the read, and its destructor writes
            // pending changes to the file.
            QSettings settings(m_store->fileName(), QSettings::IniFormat);
            settings.setValue(settingsKey, QString::fromUtf8(compact(changedDocument())));
        }
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(u"^The stored settings are unusable, the defaults apply"_s));
        const SettingsPersistence::Loaded loaded = SettingsPersistence(*m_store).read();
        QCOMPARE(loaded.settings, AppSettings());
        QVERIFY(loaded.unreadable);
    }

    void ignoredIdentifiersInAnyOrder_data()
    {
        QTest::addColumn<QStringList>("array");
        QTest::addRow("one order") << QStringList {u"a.A"_s, u"b.B"_s, u"c.C"_s};
        QTest::addRow("another order") << QStringList {u"c.C"_s, u"a.A"_s, u"b.B"_s};
        // Four entries with b.B twice still load as a set of three.
        QTest::addRow("with a duplicate") << QStringList {u"b.B"_s, u"c.C"_s, u"b.B"_s, u"a.A"_s};
    }

    void ignoredIdentifiersInAnyOrder()
    {
        QFETCH(QStringList, array);
        QJsonObject document = changedDocument();
        document.insert(u"ignoredBundleIdentifiers"_s, QJsonArray::fromStringList(array));
        QVERIFY(m_store->setData(settingsKey, compact(document)));
        const QSet<QString> expected {u"a.A"_s, u"b.B"_s, u"c.C"_s};
        QCOMPARE(SettingsPersistence(*m_store).load().ignoredBundleIdentifiers, expected);
    }

    void saveWritesTheStoredForm()
    {
        AppSettings settings;
        settings.defaultPasteBehavior = DefaultPasteBehavior::copyOnly;
        settings.retention = HistoryRetention::oneMonth;
        settings.recordingPaused = true;
        // The non-ASCII identifier has to survive the trip through JSON and the settings file.
        settings.ignoredBundleIdentifiers = {u"a.A"_s, u"org.例子.App"_s, u"c.C"_s};
        SettingsPersistence persistence(*m_store);
        QVERIFY(persistence.save(settings));
        QCOMPARE(persistence.load(), settings);

        // The round trip above would also pass if save() and load() shared the same mistake, so
        // the stored bytes are checked on their own.
        const std::optional<QByteArray> stored = m_store->data(settingsKey);
        QVERIFY(stored);
        QVERIFY(!stored->contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(*stored).object();
        // Fields left at their defaults are written too: soundEnabled was never set here, yet it
        // is stored as true.
        QCOMPARE(object.size(), 12);
        QCOMPARE(object.value("defaultPasteBehavior"_L1), QJsonValue(u"copyOnly"_s));
        QCOMPARE(object.value("retention"_L1), QJsonValue(u"oneMonth"_s));
        QCOMPARE(object.value("recordingPaused"_L1), QJsonValue(true));
        QCOMPARE(object.value("soundEnabled"_L1), QJsonValue(true));
        const QJsonArray identifiers = object.value("ignoredBundleIdentifiers"_L1).toArray();
        // QSet has no fixed order, so the written array is compared as a set.
        QSet<QString> written;
        for (const QJsonValue &identifier : identifiers)
            written.insert(identifier.toString());
        QCOMPARE(written, settings.ignoredBundleIdentifiers);
    }

    void retentionCases_data()
    {
        QTest::addColumn<HistoryRetention>("retention");
        QTest::addColumn<QString>("raw");
        // Ages are in seconds, with -1 standing for no limit. Seven days is 7 * 86400 = 604800.
        QTest::addColumn<qint64>("seconds");
        QTest::addRow("one day") << HistoryRetention::oneDay << u"oneDay"_s << qint64(86400);
        QTest::addRow("seven days")
            << HistoryRetention::sevenDays << u"sevenDays"_s << qint64(604800);
        QTest::addRow("one month is 30 days")
            << HistoryRetention::oneMonth << u"oneMonth"_s << qint64(2592000);
        QTest::addRow("one year is 365 days")
            << HistoryRetention::oneYear << u"oneYear"_s << qint64(31536000);
        QTest::addRow("forever") << HistoryRetention::forever << u"forever"_s << qint64(-1);
    }

    void retentionCases()
    {
        QFETCH(HistoryRetention, retention);
        QFETCH(QString, raw);
        QFETCH(qint64, seconds);
        const std::optional<std::chrono::seconds> age = maximumAge(retention);
        // An empty maximumAge() means the history never expires, which the table can only show as
        // -1.
        QCOMPARE(age ? age->count() : -1, seconds);
        // These names are what the settings document holds. Renaming one would make choices
        // already stored unknown, and they would load as the default.
        QCOMPARE(rawValue(retention), raw);
        QCOMPARE(historyRetentionFromRaw(raw), retention);
    }

    void onboardingAcknowledgement()
    {
        OnboardingStateStore onboarding(*m_store);
        QVERIFY(!onboarding.isAcknowledged());
        QVERIFY(onboarding.acknowledge());
        QVERIFY(onboarding.isAcknowledged());

        // A second store on the same file shows that the flag is kept in the store's data and not
        // just in the first OnboardingStateStore.
        SettingsStore reopened(m_store->fileName());
        QVERIFY(OnboardingStateStore(reopened).isAcknowledged());
        // The flag has its own key: settings are untouched by it.
        QCOMPARE(SettingsPersistence(reopened).load(), AppSettings());
    }

    // Written by hand in the settings file: what is not a list of classes is ignored,
    // and says so, rather than taken for one.
    void terminalClasses_data()
    {
        // The optional separates a key that was never written from one holding unusable bytes;
        // both give an empty list.
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<QStringList>("classes");
        QTest::addRow("nothing stored") << std::optional<QByteArray>() << QStringList();
        QTest::addRow("two classes") << std::optional<QByteArray>(R"(["Eterm", "cool-retro-term"])")
                                     << QStringList {u"Eterm"_s, u"cool-retro-term"_s};
        // Surrounding blanks are trimmed from "  mlterm ", and the empty string, number, null and
        // object are dropped without losing the valid entry.
        QTest::addRow("blanks and others left out")
            << std::optional<QByteArray>(R"(["  mlterm ", "", 3, null, {"a": 1}])")
            << QStringList {u"mlterm"_s};
        QTest::addRow("not a list")
            << std::optional<QByteArray>(R"({"class": "Eterm"})") << QStringList();
        // Bare comma-separated text is not split into names.
        QTest::addRow("not JSON") << std::optional<QByteArray>("Eterm, mlterm") << QStringList();
    }

    void terminalClasses()
    {
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(QStringList, classes);
        if (stored)
            QVERIFY(m_store->setData(u"Corvel.TerminalClasses.v1"_s, *stored));
        // Unlike the ignored identifiers, the classes are compared as a list, so their stored
        // order counts.
        QCOMPARE(loadTerminalClasses(*m_store), classes);
    }

private:
    // Optional so that init() can replace both members for every run. Members are destroyed in
    // reverse order, so the store goes before the directory that holds its file.
    std::optional<QTemporaryDir> m_dir;
    std::optional<SettingsStore> m_store;
};
CORVEL_TEST(SettingsPersistenceTest);
#include "settingspersistencetest.moc"
