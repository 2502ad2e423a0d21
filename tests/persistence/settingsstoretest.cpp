/*
 * Checks a settings store against real INI files in a temporary folder. A value is written through
 * one store and read back, and several tests then copy the file and read the copy through a second
 * store, so that the text on disk is tested too. Other tests start from hand-written text, from a
 * folder path blocked by a regular file, or from redirected environment variables. They all share
 * one temporary folder, which init replaces before each run.
 */
#include "persistence/settingsstore.h"

#include "testregistry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Sets an environment variable for one scope and puts the old value back after it.
class EnvironmentGuard final
{
public:
    // Only the pointer to the name is kept, so the name must outlive the guard; the callers pass
    // literals. The initializers read the old state before the body overwrites it.
    EnvironmentGuard(const char *name, const QByteArray &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        // An unset variable and an empty one both leave m_old empty, so the flag decides between
        // restoring and removing.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, at the end of its own scope.
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// Turns the test locations off for one scope so that the real location rules apply.
class RealLocationsGuard final
{
public:
    RealLocationsGuard() { QStandardPaths::setTestModeEnabled(false); }
    // Test mode goes on without a look at its earlier state, so the guard belongs in a run that
    // has test mode on.
    ~RealLocationsGuard() { QStandardPaths::setTestModeEnabled(true); }
    RealLocationsGuard(const RealLocationsGuard &) = delete;
    RealLocationsGuard &operator=(const RealLocationsGuard &) = delete;
};

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Comparing the count catches a short write. The file is closed on return, so a store can open
    // it straight away.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class SettingsStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Replacing the old QTemporaryDir deletes its folder, so each test and each data row
        // starts with no files.
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
    }

    void binaryValuesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("JSON with INI punctuation")
            << QByteArray("{\"a\":\"x;y=z\\n\",\"b\":[\"[General]\",1],\"c\":\"\\\\\"}");
        // The length must be given: the first byte is NUL, where a constructor without a length
        // would stop.
        QTest::addRow("NUL and high bytes") << QByteArray("\x00\xff\x80\x01\r\n", 6);
        QTest::addRow("UTF-8") << u"{\"id\":\"org.例子.App\"}"_s.toUtf8();
        // Text that looks like the INI format's own type markers must come back as plain bytes.
        QTest::addRow("looks like a Qt value") << QByteArray("@ByteArray(x) @Variant(y)");
        QTest::addRow("long") << QByteArray(100'000, 'v');
    }

    void binaryValuesRoundTrip()
    {
        QFETCH(QByteArray, value);
        const QString fileName = m_dir->filePath(u"Corvel.conf"_s);
        SettingsStore store(fileName);
        QVERIFY(store.setData(u"Corvel.Shortcuts.v1"_s, value));
        QCOMPARE(store.data(u"Corvel.Shortcuts.v1"_s), value);

        // A copy under a new name is parsed from its text, not served from Qt's cache.
        const QString copy = m_dir->filePath(u"copy.conf"_s);
        QVERIFY(QFile::copy(fileName, copy));
        QCOMPARE(SettingsStore(copy).data(u"Corvel.Shortcuts.v1"_s), value);
    }

    void booleansRoundTrip()
    {
        const QString fileName = m_dir->filePath(u"Corvel.conf"_s);
        SettingsStore store(fileName);
        // A key that was never written reads as false.
        QVERIFY(!store.boolean(u"on"_s));
        QVERIFY(store.setBoolean(u"on"_s, true));
        QVERIFY(store.setBoolean(u"off"_s, false));
        QVERIFY(store.boolean(u"on"_s));
        QVERIFY(!store.boolean(u"off"_s));

        const QString copy = m_dir->filePath(u"copy.conf"_s);
        QVERIFY(QFile::copy(fileName, copy));
        SettingsStore reread(copy);
        QVERIFY(reread.boolean(u"on"_s));
        QVERIFY(!reread.boolean(u"off"_s));
        // A boolean is not binary data.
        QCOMPARE(reread.data(u"on"_s), std::nullopt);
    }

    void valuesFromIniText_data()
    {
        // Each row holds one line of INI text and what the three readers return for k. The word
        // true gives a true boolean and @ByteArray gives data; k=1 gives false and no data, yet
        // still counts as present.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("boolean");
        QTest::addColumn<std::optional<QByteArray>>("data");
        QTest::addColumn<bool>("present");

        const std::optional<QByteArray> noData;
        QTest::addRow("true") << QByteArray("k=true") << true << noData << true;
        QTest::addRow("false") << QByteArray("k=false") << false << noData << true;
        QTest::addRow("one") << QByteArray("k=1") << false << noData << true;
        QTest::addRow("yes") << QByteArray("k=yes") << false << noData << true;
        QTest::addRow("text") << QByteArray("k=\"{\\\"a\\\":1}\"") << false << noData << true;
        QTest::addRow("empty") << QByteArray("k=") << false << noData << true;
        QTest::addRow("binary") << QByteArray("k=@ByteArray(true)") << false
                                << std::optional<QByteArray>("true") << true;
        // Keys are case-sensitive, so a line for K leaves k absent.
        QTest::addRow("other key") << QByteArray("K=true") << false << noData << false;
    }

    void valuesFromIniText()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, boolean);
        QFETCH(std::optional<QByteArray>, data);
        QFETCH(bool, present);
        const QString fileName = m_dir->filePath(u"hand-written.conf"_s);
        // Qt's INI format reads keys under [General] without a group prefix, so the line is found
        // as plain k.
        QVERIFY(writeFile(fileName, "[General]\n" + line + '\n'));
        SettingsStore store(fileName);
        QCOMPARE(store.boolean(u"k"_s), boolean);
        QCOMPARE(store.data(u"k"_s), data);
        QCOMPARE(store.contains(u"k"_s), present);
    }

    void unwritableFileFails()
    {
        // Permission bits do not stop root; a regular file where the folder belongs does.
        const QString blocker = m_dir->filePath(u"Corvel"_s);
        QVERIFY(writeFile(blocker, "not a folder"));
        // The constructor reports nothing here; the failure shows in the result of the first
        // write.
        SettingsStore store(blocker + u"/Corvel.conf"_s);

        const Result<void> saved = store.setData(u"Corvel.AppSettings.v1"_s, "{}");
        QVERIFY(!saved);
        QCOMPARE(saved.error().kind(), Error::Kind::settingsStore);
        QVERIFY(saved.error().description().contains(store.fileName()));
        const Result<void> flagged = store.setBoolean(u"Corvel.OnboardingAcknowledged.v1"_s, true);
        QVERIFY(!flagged);
        // Nothing pretends to be stored.
        QCOMPARE(store.data(u"Corvel.AppSettings.v1"_s), std::nullopt);
        QVERIFY(!store.boolean(u"Corvel.OnboardingAcknowledged.v1"_s));
    }

    void saveSucceedsOnceTheFileIsWritableAgain()
    {
        const QString folder = m_dir->filePath(u"Corvel"_s);
        QVERIFY(writeFile(folder, "not a folder"));
        // The same store object lives through the failure and the recovery, so a failed write must
        // not leave it unusable.
        SettingsStore store(folder + u"/Corvel.conf"_s);
        QVERIFY(!store.setData(u"key"_s, "first"));

        // The blocking file has to go first, as mkdir fails while its name is taken.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(store.setData(u"key"_s, "second"));
        QVERIFY(store.setBoolean(u"flag"_s, true));
        QVERIFY(QFile::copy(store.fileName(), m_dir->filePath(u"copy.conf"_s)));
        QCOMPARE(SettingsStore(m_dir->filePath(u"copy.conf"_s)).data(u"key"_s), "second");
    }

    void defaultLocationFollowsXdgConfigHome()
    {
        // All three guards must stand before the store is built, because it settles its path from
        // them. They unwind in reverse order, the environment first and test mode last.
        const RealLocationsGuard realLocations;
        const EnvironmentGuard home("HOME", m_dir->filePath(u"home"_s).toUtf8());
        const EnvironmentGuard config("XDG_CONFIG_HOME", m_dir->filePath(u"config"_s).toUtf8());

        SettingsStore store;
        const QString expected = m_dir->filePath(u"config/Corvel/Corvel.conf"_s);
        QCOMPARE(store.fileName(), expected);
        QVERIFY(store.setBoolean(u"Corvel.OnboardingAcknowledged.v1"_s, true));
        QVERIFY(QFile::exists(expected));
        QVERIFY(SettingsStore(expected).boolean(u"Corvel.OnboardingAcknowledged.v1"_s));
    }

private:
    // Optional so that init can replace the folder; the last one stays until the test object is
    // destroyed.
    std::optional<QTemporaryDir> m_dir;
};
CORVEL_TEST(SettingsStoreTest);
#include "settingsstoretest.moc"
