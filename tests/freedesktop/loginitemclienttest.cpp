/*
 * Checks that starting at login is switched on and off by one desktop entry in the autostart
 * folder. The file is the only state the tests rely on: isEnabled() reads it, setEnabled(true)
 * writes it and setEnabled(false) deletes it. init() gives every test row a fresh temporary
 * folder, so no entry carries over from one row to the next.
 */
#include "platform/freedesktop/loginitemclient.h"

#include "testregistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class LoginItemClientTest : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> m_folder;

    // init() does not create this folder, so setEnabled(true) has to make it itself.
    QString autostart() const { return m_folder->filePath(QStringLiteral("autostart")); }

    void writeEntry(const QByteArray &text)
    {
        QVERIFY(QDir().mkpath(autostart()));
        QFile file(autostart() + QStringLiteral("/org.corvel.Corvel.desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private Q_SLOTS:
    void init()
    {
        // Replacing the value deletes the previous folder with its files before a new one is made.
        m_folder.emplace();
        QVERIFY(m_folder->isValid());
    }

    void enabledFollowsTheEntry_data()
    {
        QTest::addColumn<QByteArray>("entry"); // null: no file
        QTest::addColumn<bool>("enabled");

        QTest::addRow("no entry") << QByteArray() << false;
        QTest::addRow("an entry") << LoginItemClient::entry(QStringLiteral("/usr/bin/corvel"))
                                  << true;
        QTest::addRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nExec=corvel\n"
                                              "Hidden=true\n")
                                << false;
        QTest::addRow("hidden false")
            << QByteArray("[Desktop Entry]\nExec=corvel\nHidden=false\n") << true;
        QTest::addRow("switched off in GNOME")
            << QByteArray("[Desktop Entry]\nExec=corvel\nX-GNOME-Autostart-enabled=false\n")
            << false;
        // Only keys in the [Desktop Entry] group count, so Hidden under an action does not switch
        // the entry off.
        QTest::addRow("Hidden in another group")
            << QByteArray("[Desktop Entry]\nExec=corvel\n[Desktop Action x]\nHidden=true\n")
            << true;
    }

    void enabledFollowsTheEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, enabled);
        if (!entry.isNull())
            writeEntry(entry);
        // The rows run corvel, not /x, so the answer does not depend on which program the entry
        // starts.
        QCOMPARE(LoginItemClient(autostart(), QStringLiteral("/x")).isEnabled(), enabled);
    }

    void enablingWritesAValidEntryThatStartsThisProgram_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::addRow("installed") << "/usr/bin/corvel"
                                   << "/usr/bin/corvel";
        QTest::addRow("built in a folder with spaces") << "/home/u/my work/build/src/corvel"
                                                       << "\"/home/u/my work/build/src/corvel\"";
        // Inside the quotes, a quote or dollar sign gets a backslash, and the file format then
        // doubles that backslash, so the line holds two before each. The percent sign is doubled
        // because a single one starts a field code.
        QTest::addRow("quotes, dollars and a percent") << "/opt/a\"b$c%d/corvel"
                                                       << "\"/opt/a\\\\\"b\\\\$c%%d/corvel\"";
    }

    void enablingWritesAValidEntryThatStartsThisProgram()
    {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        LoginItemClient client(autostart(), executable);
        QVERIFY(client.setEnabled(true));
        QVERIFY(client.isEnabled());
        QFile file(client.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The line breaks on both sides pin the whole line, so extra text around the value fails.
        QVERIFY2(text.contains(QStringLiteral("\nExec=") + exec + u'\n'), qPrintable(text));

        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {client.entryPath()});
        QVERIFY(validate.waitForFinished(10000));
        // The tool can print warnings and still exit with 0, so its output must be empty too.
        QCOMPARE(validate.readAll(), QByteArray());
        QCOMPARE(validate.exitCode(), 0);

        QVERIFY(client.setEnabled(false));
        QVERIFY(!QFile::exists(client.entryPath()));
        QVERIFY(!client.isEnabled());
        // Switching off what is already off is no error.
        QVERIFY(client.setEnabled(false));
    }

    void enablingOverAHiddenEntryEnablesIt()
    {
        // Switching on must replace an existing entry, not just create a missing one; otherwise
        // Hidden=true would stay.
        writeEntry("[Desktop Entry]\nType=Application\nExec=corvel\nHidden=true\n");
        LoginItemClient client(autostart(), QStringLiteral("/usr/bin/corvel"));
        QVERIFY(!client.isEnabled());
        QVERIFY(client.setEnabled(true));
        QVERIFY(client.isEnabled());
    }

    void anAutostartFolderThatIsAFileIsReported()
    {
        // With a plain file in its place the folder cannot be created, which gives setEnabled() a
        // sure failure.
        QFile blocker(autostart());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LoginItemClient client(autostart(), QStringLiteral("/usr/bin/corvel"));
        const auto enabled = client.setEnabled(true);
        QVERIFY(!enabled);
        QCOMPARE(enabled.error().kind(), Error::Kind::fileSystem);
        QVERIFY(enabled.error().description().contains(autostart()));
        QVERIFY(!client.isEnabled());
    }

    void theDefaultsAreTheUsersAutostartFolderAndThisProgram()
    {
        // This client points at the real user's folder, so the test only reads its path and never
        // calls setEnabled().
        const LoginItemClient client;
        QCOMPARE(client.entryPath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + QStringLiteral("/autostart/org.corvel.Corvel.desktop"));
        QVERIFY(LoginItemClient::entry(QCoreApplication::applicationFilePath()).size() > 0);
    }
};

CORVEL_TEST(LoginItemClientTest);
#include "loginitemclienttest.moc"
