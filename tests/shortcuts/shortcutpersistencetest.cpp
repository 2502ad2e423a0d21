/*
 * Checks how a map of shortcuts travels to and from one value of the settings store: what loads
 * from valid, partly known and malformed JSON, and what text a save leaves behind. Before each
 * test a new temporary directory and a store inside it are made, so no stored value passes from
 * one test or table row to the next. The load tests put raw bytes under the key and read them
 * through a new ShortcutPersistence; the save tests go the other way and look at the stored bytes.
 */
#include "shortcuts/shortcutpersistence.h"

#include "persistence/settingsstore.h"
#include "testregistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString shortcutsKey = u"Corvel.Shortcuts.v1"_s;

} // namespace

class ShortcutPersistenceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every test function and again before each row of load(). The
    // directory has to come first because the store's path lies in it.
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_store.emplace(m_dir->filePath(u"Corvel.conf"_s));
    }

    void absentValueLoadsEmpty()
    {
        QVERIFY(ShortcutPersistence(*m_store).load().isEmpty());
        {
            // The inner scope matters: QSettings writes pending changes at the latest when it is
            // destroyed, so the value is in the file before the next load.
            QSettings settings(m_store->fileName(), QSettings::IniFormat);
            settings.setValue(shortcutsKey, u"[]"_s);
        }
        QVERIFY(ShortcutPersistence(*m_store).load().isEmpty());
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<ShortcutMap>("expected");

        const ShortcutMap showHistoryOnly {
            {ShortcutAction::showHistory, {9, ShortcutModifiers(9)}}};
        const auto row = [](const char *name, const char *json, const ShortcutMap &expected) {
            QTest::addRow("%s", name) << QByteArray(json) << expected;
        };
        row("one entry", R"([{"action":"showHistory","shortcut":{"keyCode":9,"modifiers":9}}])",
            showHistoryOnly);
        // Names must match exactly: openSettings is dropped, and so is QuickPaste because of its
        // capital Q. Both have well-formed shortcuts, so the name alone decides.
        row("unknown actions dropped, others kept",
            R"([{"action":"openSettings","shortcut":{"keyCode":1,"modifiers":1}},)"
            R"({"action":"showHistory","shortcut":{"keyCode":9,"modifiers":9}},)"
            R"({"action":"QuickPaste","shortcut":{"keyCode":2,"modifiers":1}}])",
            showHistoryOnly);
        row("unknown members ignored",
            R"([{"action":"showHistory","note":1,"shortcut":{"keyCode":9,"modifiers":9,"x":0}}])",
            showHistoryOnly);
        row("two actions",
            R"([{"action":"quickPaste","shortcut":{"keyCode":19,"modifiers":2}},)"
            R"({"action":"plainTextMode","shortcut":{"keyCode":56,"modifiers":0}}])",
            ShortcutMap {{ShortcutAction::quickPaste, {19, ShortcutModifiers(2)}},
                {ShortcutAction::plainTextMode, {56, ShortcutModifiers()}}});
        row("empty array", "[]", {});
        // A malformed entry costs the whole list: the valid showHistory entry before it is not
        // returned either. An unknown action, by contrast, loses only its own entry.
        row("entry lacking shortcut discards the list",
            R"([{"action":"showHistory","shortcut":{"keyCode":9,"modifiers":9}},)"
            R"({"action":"quickPaste"}])",
            {});
        row("entry lacking action",
            R"([{"action":"showHistory","shortcut":{"keyCode":9,"modifiers":9}},)"
            R"({"shortcut":{"keyCode":1,"modifiers":1}}])",
            {});
        row("action not a string",
            R"([{"action":"showHistory","shortcut":{"keyCode":9,"modifiers":9}},)"
            R"({"action":3,"shortcut":{"keyCode":1,"modifiers":1}}])",
            {});
        row("negative keyCode",
            R"([{"action":"showHistory","shortcut":{"keyCode":9,"modifiers":9}},)"
            R"({"action":"quickPaste","shortcut":{"keyCode":-18,"modifiers":1}}])",
            {});
        row("fractional keyCode",
            R"([{"action":"showHistory","shortcut":{"keyCode":9,"modifiers":9}},)"
            R"({"action":"quickPaste","shortcut":{"keyCode":18.5,"modifiers":1}}])",
            {});
        row("shortcut as array", R"([{"action":"showHistory","shortcut":[9,9]}])", {});
        row("entry not an object", R"(["showHistory"])", {});
        row("object instead of array",
            R"({"action":"showHistory","shortcut":{"keyCode":9,"modifiers":9}})", {});
        row("not JSON", "[{\"action\":", {});
    }

    void load()
    {
        QFETCH(QByteArray, stored);
        QFETCH(ShortcutMap, expected);
        QVERIFY(m_store->setData(shortcutsKey, stored));
        QCOMPARE(ShortcutPersistence(*m_store).load(), expected);
        // Loading never rewrites what is stored.
        QCOMPARE(m_store->data(shortcutsKey), stored);
    }

    void saveDefaultsInActionOrder()
    {
        ShortcutPersistence persistence(*m_store);
        QVERIFY(persistence.save(defaultShortcuts()));
        const std::optional<QByteArray> stored = m_store->data(shortcutsKey);
        QVERIFY(stored);
        QVERIFY(!stored->contains('\n'));
        QVERIFY(!stored->contains(' '));

        const QByteArray expected
            = R"([)"
              R"({"action":"nextPinboard","shortcut":{"keyCode":124,"modifiers":1}},)"
              R"({"action":"plainTextMode","shortcut":{"keyCode":56,"modifiers":8}},)"
              R"({"action":"previousPinboard","shortcut":{"keyCode":123,"modifiers":1}},)"
              R"({"action":"quickPaste","shortcut":{"keyCode":18,"modifiers":1}},)"
              R"({"action":"showHistory","shortcut":{"keyCode":9,"modifiers":12}}])";
        // Guards the next comparison: text that fails to parse gives a null document with an empty
        // array, and two null documents would compare equal.
        QCOMPARE(QJsonDocument::fromJson(expected).array().size(), 5);
        // Comparing parsed documents ignores the order of members inside an object but not the
        // order of array entries, which run alphabetically by action name from nextPinboard to
        // showHistory.
        QCOMPARE(QJsonDocument::fromJson(*stored), QJsonDocument::fromJson(expected));
        QCOMPARE(persistence.load(), defaultShortcuts());
    }

    void saveEmptyMap()
    {
        ShortcutPersistence persistence(*m_store);
        QVERIFY(persistence.save(defaultShortcuts()));
        QVERIFY(persistence.save({}));
        // An empty map is stored as an empty array, which replaces the five earlier entries.
        QCOMPARE(m_store->data(shortcutsKey), "[]");
        QVERIFY(persistence.load().isEmpty());
    }

    void saveFailureIsReported()
    {
        // A plain file stands where the store's path needs a directory, so nothing can be created
        // below it, whatever permissions the user has.
        const QString blocker = m_dir->filePath(u"blocker"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        SettingsStore store(blocker + u"/Corvel.conf"_s);
        const Result<void> saved = ShortcutPersistence(store).save(defaultShortcuts());
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind(), Error::Kind::settingsStore);
    }

private:
    // Declared before the store, so it is destroyed after it and the directory is removed last.
    std::optional<QTemporaryDir> m_dir;
    std::optional<SettingsStore> m_store;
};
CORVEL_TEST(ShortcutPersistenceTest);
#include "shortcutpersistencetest.moc"
