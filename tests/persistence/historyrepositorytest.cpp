/*
 * Tests HistoryRepository against real SQLite databases in a temporary folder, one fresh folder
 * and history for each test run. Most tests record captures through the repository with fixed
 * times, then compare its listing, its pinboards and the files in the Images folder with what they
 * expect. Where the repository's own interface cannot show or cause something, a second connection
 * edits the tables, plants rows or installs triggers that refuse writes. Tests that change or
 * compare the database file first close the repository, so that its pending log is folded into the
 * file. Later sections cover failures: what a refused write, a full disk, a lock or a killed
 * process may leave behind.
 */
#include "persistence/historyrepository.h"

#include "capture/clipboardparser.h"
#include "filetestsupport.h"
#include "scopedfilesizelimit.h"
#include "testregistry.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Needed for HistoryRetention to be used as a column type in purgeCutsOffExactly_data and fetched
// again with QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(HistoryRetention)

#define VERIFY_OK(result)                                                                          \
    do {                                                                                           \
        const auto &checked_ = (result);                                                           \
        QVERIFY2(checked_.has_value(),                                                             \
            qPrintable(checked_ ? QString() : checked_.error().description()));                    \
    } while (false)

#define VERIFY_FAILS(result, errorKind)                                                            \
    do {                                                                                           \
        const auto &checked_ = (result);                                                           \
        QVERIFY2(!checked_.has_value(), "succeeded where it should fail");                         \
        QCOMPARE(checked_.error().kind(), errorKind);                                              \
    } while (false)

namespace {

// A fixed moment in UTC, from which tests derive times by adding or subtracting. Ages and orders
// therefore do not depend on the clock or the time zone of the machine.
const QDateTime baseTime = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// The default source of the captures below, with both an identifier and a name.
const ClipboardSource editor {
    QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
// Has a name but no identifier, so that recording with it after editor shows whether an old
// identifier is cleared.
const ClipboardSource terminal {std::nullopt, QStringLiteral("Terminal")};

// The last field holds image bytes and is absent for text. The repository is given the fingerprint
// separately, so this builds only the capture.
ParsedClipboard textCapture(const QString &text, const ClipboardSource &source = editor)
{
    return ParsedClipboard {ClipboardPayload::text(text), source, {}, std::nullopt};
}

// The bytes need not be a real image: they are stored as given and the size is always stated as 32
// by 16. The path in the metadata starts empty, since the repository chooses the file when it
// records.
ParsedClipboard imageCapture(const QByteArray &bytes, const ClipboardSource &source = editor)
{
    return ParsedClipboard {ClipboardPayload::image(ImageMetadata {32, 16, {}}), source, {}, bytes};
}

// The paths need not exist. The display name is cut from the path text alone, so "/tmp/a b.png"
// gives "a b.png" without touching the disk, and the order of the paths is kept.
ParsedClipboard filesCapture(const QStringList &paths, const ClipboardSource &source = editor)
{
    QList<FileReference> files;
    for (const QString &path : paths)
        files.append(FileReference {path, QFileInfo(path).fileName(), std::nullopt});
    return ParsedClipboard {ClipboardPayload::files(files), source, {}, std::nullopt};
}

// Gives the raw bytes for comparing a file before and after a refused opening. A file that cannot
// be opened yields an empty array, the same as an empty file.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A second, independent connection to the same file: how tests look at and
// damage what the repository stored, as another process could.
class SqlFile final
{
public:
    // Qt keeps connections in a global table by name, so each object makes a unique name. Several
    // can then be open in one test, beside the repository's own connection. SQLite creates a file
    // that does not exist yet, which the tests of foreign databases use.
    explicit SqlFile(const QString &path)
        : m_name(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_database.setDatabaseName(path);
        m_database.open();
    }
    // The order matters: Qt requires that no QSqlDatabase copy still refers to a connection when
    // it is removed, so the member is emptied first. If this is the last connection to a database
    // with a write-ahead log, closing it also moves the log into the main file, which makes the
    // bytes comparable afterwards.
    ~SqlFile()
    {
        m_database.close();
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // A copy would share the connection name, and the first of the two to be destroyed would
    // remove the connection under the other.
    SqlFile(const SqlFile &) = delete;
    SqlFile &operator=(const SqlFile &) = delete;

    // Binds the values by position and runs one statement; the SQLite driver does not accept
    // several in one string, which is why damage is given as lists. Outside an explicit BEGIN each
    // statement commits by itself, so the repository sees the change at its next read. On failure
    // it logs the SQL with the error and returns false.
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(m_database);
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            qWarning() << sql << query.lastError().text();
            return false;
        }
        return true;
    }

    // Returns the first column of the first row, or an invalid QVariant when the statement fails
    // or gives no row.
    QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(m_database);
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec() || !query.next())
            return {};
        return query.value(0);
    }

private:
    QString m_name;
    QSqlDatabase m_database;
};

// A HistoryRecord row with all payload fields absent.
QVariantList rawRow(const QString &kind, const QString &id, qint64 lastUsedAt)
{
    // The values stand in the column order of insertRawRow. The fingerprint is a hash over kind,
    // id and time, so rows that share an id but differ in kind or time still get different
    // fingerprints. A test that needs a row to match a real capture replaces element 0. The time
    // serves as both creation and last use.
    return {QString::fromLatin1(QCryptographicHash::hash(
                (kind + id).toUtf8() + QByteArray::number(lastUsedAt), QCryptographicHash::Sha256)
                                    .toHex()),
        id, kind, QStringLiteral("Raw"), lastUsedAt, lastUsedAt};
}

// Goes past the repository's own checks. Columns not named here stay unset, and tests add a path
// or file list with a following UPDATE.
const QString insertRawRow = QStringLiteral(
    "INSERT INTO HistoryRecord (fingerprint, id, kind, sourceName, createdAt, lastUsedAt)"
    " VALUES (?, ?, ?, ?, ?, ?)");

} // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it. A slot whose
// name ends in _data supplies rows for the slot without that ending, and init and cleanup then run
// once for each row.
class HistoryRepositoryTest : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> m_temporary;
    // Declared after the temporary folder so that it is destroyed first. It is null after a reset
    // until a test opens a history again, and the helpers below use it without checking.
    std::unique_ptr<HistoryRepository> m_repository;

    // Neither of the two levels exists in a new temporary folder, so every opening in init also
    // shows that missing parent folders are created.
    QString directory() const { return m_temporary->filePath(QStringLiteral("data/Corvel")); }
    QString databasePath() const { return directory() + QStringLiteral("/history.sqlite3"); }
    QString imagesPath() const { return directory() + QStringLiteral("/Images"); }

    // Closes the old repository before opening the new one, so what is read afterwards has come
    // from disk and not from memory. On failure the error is logged and m_repository stays null,
    // so callers have to wrap the call in QVERIFY.
    bool reopen()
    {
        m_repository.reset();
        auto opened = HistoryRepository::open(directory());
        if (!opened) {
            qWarning() << opened.error().description();
            return false;
        }
        m_repository = std::move(*opened);
        return true;
    }

    // Computes the fingerprint from the capture and returns the item as the repository reports it,
    // with its id, creation time and image path. On failure it logs the error and returns a
    // default item; tests recognise that by its null id or by the comparisons that follow.
    ClipboardItem recordOrFail(const ParsedClipboard &capture, const QDateTime &at)
    {
        auto item = m_repository->record(capture, ClipboardParser::fingerprint(capture), at);
        if (!item) {
            qWarning() << item.error().description();
            return {};
        }
        return *item;
    }

    // Lists the whole history, most recently used first. An error is logged and becomes an empty
    // list.
    QList<ClipboardItem> items() const
    {
        auto listed = m_repository->fetchItems();
        if (!listed) {
            qWarning() << listed.error().description();
            return {};
        }
        return *listed;
    }

    // Enough where a test only asks which items are left and in what order.
    QList<QUuid> ids() const
    {
        QList<QUuid> result;
        for (const ClipboardItem &item : items())
            result.append(item.id);
        return result;
    }

    // Folds an error into an empty list, without logging it.
    QList<Pinboard> pinboards() const
    {
        return m_repository->fetchPinboards().value_or(QList<Pinboard>());
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test function, so tests can rely on an open,
    // empty history.
    void init()
    {
        m_temporary.emplace();
        QVERIFY(m_temporary->isValid());
        QVERIFY(reopen());
    }
    // The database has to be closed before its folder is deleted.
    void cleanup()
    {
        m_repository.reset();
        m_temporary.reset();
    }

    // Opening and the file itself

    void everythingIsReadableByTheUserAlone()
    {
        // The repository made by init was created under the usual umask, so the test makes its
        // own. With a umask of 0 nothing is masked by the environment, and modes of 0700 and 0600
        // can only come from the repository itself.
        m_repository.reset();
        const ScopedUmask umask(0);
        const QString fresh = m_temporary->filePath(QStringLiteral("fresh/Corvel"));
        const QString database = fresh + QStringLiteral("/history.sqlite3");
        {
            // The scope closes this repository before the modes are changed by hand and the
            // history is opened again.
            auto opened = HistoryRepository::open(fresh);
            VERIFY_OK(opened);
            const ParsedClipboard capture = imageCapture("png bytes");
            VERIFY_OK((*opened)->record(capture, ClipboardParser::fingerprint(capture), baseTime));

            QCOMPARE(fileMode(fresh), mode_t(0700));
            QCOMPARE(fileMode(fresh + QStringLiteral("/Images")), mode_t(0700));
            // SQLite keeps the -wal and -shm files only while a connection is open, so their modes
            // have to be checked before the scope ends.
            for (const QString &suffix :
                {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QCOMPARE(fileMode(database + suffix), mode_t(0600));
            const QStringList images = directoryEntries(fresh + QStringLiteral("/Images"));
            QCOMPARE(images.size(), 1);
            QCOMPARE(fileMode(fresh + QStringLiteral("/Images/") + images.first()), mode_t(0600));
        }

        // Left readable by others (by hand, or by an older build): narrowed on opening.
        QVERIFY(::chmod(QFile::encodeName(fresh).constData(), 0755) == 0);
        // Both modes are widened: the folder to 0755 and the file to 0644. The next opening has to
        // bring them back to 0700 and 0600 and still find the one recorded item.
        QVERIFY(::chmod(QFile::encodeName(database).constData(), 0644) == 0);
        auto reopened = HistoryRepository::open(fresh);
        VERIFY_OK(reopened);
        QCOMPARE(fileMode(fresh), mode_t(0700));
        QCOMPARE(fileMode(database), mode_t(0600));
        QCOMPARE((*reopened)->fetchItems().value().size(), 1);
    }

    // Restricting only ever takes permissions away; a history that cannot be written
    // is reported rather than used for a session that records nothing.
    void aReadOnlyHistoryIsReportedAndKeepsItsMode()
    {
        recordOrFail(textCapture(QStringLiteral("kept")), baseTime);
        m_repository.reset();
        // The owner may only read now. Opening has to fail with a reason that names the cause, and
        // the mode has to stay 0400: taking permissions away must not turn into adding the missing
        // write bit.
        QVERIFY(::chmod(QFile::encodeName(databasePath()).constData(), 0400) == 0);
        auto opened = HistoryRepository::open(directory());
        QVERIFY(!opened);
        QCOMPARE(opened.error().kind(), Error::Kind::fileSystem);
        QVERIFY2(opened.error().detail().contains(QStringLiteral("read-only")),
            qPrintable(opened.error().detail()));
        QCOMPARE(fileMode(databasePath()), mode_t(0400));

        // Here the owner may write and the group may read. Only the group's bit goes, so 0640
        // becomes 0600, and the item recorded before the refusal is still there.
        QVERIFY(::chmod(QFile::encodeName(databasePath()).constData(), 0640) == 0);
        QVERIFY(reopen());
        QCOMPARE(fileMode(databasePath()), mode_t(0600));
        QCOMPARE(items().size(), 1);
    }

    void reopeningKeepsEverything()
    {
        // One item of each kind, with the awkward cases among them: an empty text, a source
        // without identifier and a path with a space. The times lie one millisecond apart, so both
        // the order and the comparison of times fail if storage rounds to seconds.
        const ClipboardItem text = recordOrFail(textCapture(QString()), baseTime);
        const ClipboardItem link = recordOrFail(
            ParsedClipboard {
                ClipboardPayload::url(
                    WebLink::fromString(QStringLiteral("https://example.org/x?y=1")).value()),
                terminal, {}, std::nullopt},
            baseTime.addMSecs(1));
        const ClipboardItem image = recordOrFail(imageCapture("bytes"), baseTime.addMSecs(2));
        const ClipboardItem files
            = recordOrFail(filesCapture({QStringLiteral("/tmp/a b.png")}), baseTime.addMSecs(3));
        const auto pinboard = m_repository->createPinboard(QStringLiteral("Keep"));
        VERIFY_OK(pinboard);
        VERIFY_OK(m_repository->addItem(link.id, pinboard->id));

        QVERIFY(reopen());
        const QList<ClipboardItem> listed = items();
        QCOMPARE(listed.size(), 4);
        // Newest first, the reverse of the order in which they were recorded.
        const QList<ClipboardItem> expected {files, image, link, text};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(listed[i].id, expected[i].id);
            QVERIFY(listed[i].payload == expected[i].payload);
            QCOMPARE(listed[i].source, expected[i].source);
            QCOMPARE(listed[i].fingerprint, expected[i].fingerprint);
            QCOMPARE(listed[i].createdAt, expected[i].createdAt);
            QCOMPARE(listed[i].lastUsedAt, expected[i].lastUsedAt);
        }
        // Pinboards and memberships have to survive as well, with the same ids, names and orders.
        QCOMPARE(pinboards(), QList<Pinboard> {*pinboard});
        QCOMPARE(m_repository->itemIDs(pinboard->id).value(), QList<QUuid> {link.id});
    }

    void textsComeBackExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("empty") << QString();
        // The line endings are mixed on purpose: any normalising of CR or CRLF, or any trimming,
        // would change this text.
        QTest::addRow("blank with line endings") << QStringLiteral("   \r\n\r \n\t");
        QTest::addRow("scripts and emoji")
            << QStringLiteral("中文 Ελληνικά עברית 😀👩‍👩‍👧");
        // The accent is a separate character, so the text has five code units. Composing it on the
        // way to the database or back would give four, which looks the same on screen.
        QTest::addRow("decomposed accent") << QStringLiteral("cafe\u0301");
        // The text has three characters. Passing it anywhere as a NUL-terminated string would
        // leave only the "a".
        QTest::addRow("embedded NUL") << (QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"));
        // Ten characters repeated 100,000 times make a text of one million characters.
        QTest::addRow("long") << QStringLiteral("0123456789").repeated(100'000);
    }
    void textsComeBackExactly()
    {
        QFETCH(QString, text);
        recordOrFail(textCapture(text), baseTime);
        // Reopening makes the text go through the file before it is compared.
        QVERIFY(reopen());
        const QList<ClipboardItem> listed = items();
        QCOMPARE(listed.size(), 1);
        // Exactly, not merely canonically equivalent as payload equality allows.
        QCOMPARE(*listed[0].payload.textValue(), text);
    }

    void refusesFilesThatAreNotItsOwn_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("statements"); // run on a fresh SQLite file instead

        QTest::addRow("text file") << QByteArray("my notes\n") << QStringList();
        // The name with its closing NUL is the 16-byte mark of an SQLite file, and 4080 more bytes
        // make 4096. The start of the file looks right, so only reading further shows that it is
        // no database.
        QTest::addRow("SQLite header, garbage after")
            << QByteArray("SQLite format 3").append('\0').append(QByteArray(4080, 'x'))
            << QStringList();
        QTest::addRow("another application's database")
            << QByteArray()
            << QStringList {QStringLiteral("CREATE TABLE notes (body TEXT)"),
                   QStringLiteral("INSERT INTO notes VALUES ('keep me')")};
        // The table name alone must not be enough to claim a file. This database never set its
        // application id, which SQLite then reports as 0.
        QTest::addRow("same tables, no application id")
            << QByteArray()
            << QStringList {QStringLiteral("CREATE TABLE HistoryRecord (fingerprint TEXT)")};
        // Contains no tables at all, so only the id shows that the file belongs to something else.
        QTest::addRow("other application id")
            << QByteArray() << QStringList {QStringLiteral("PRAGMA application_id = 42")};
    }
    void refusesFilesThatAreNotItsOwn()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, statements);
        m_repository.reset();
        const QString path = m_temporary->filePath(QStringLiteral("other.sqlite3"));
        // Rows give either raw bytes to write or SQL to run. The SQL goes through a connection
        // that closes with its scope, so the file is complete when its bytes are read below.
        if (statements.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        } else {
            SqlFile other(path);
            for (const QString &statement : std::as_const(statements))
                QVERIFY(other.exec(statement));
        }
        // Qt writes these permissions as hexadecimal digits for owner, user, group and others, so
        // 0x6644 is mode 0644. The mode is wider than the repository gives its own files, which is
        // how the check below can tell that a refused file was not narrowed.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));
        const QByteArray before = fileContents(path);

        // This overload takes the path of the database file itself instead of the folder around
        // it.
        const auto opened = HistoryRepository::open(path, std::nullopt);
        VERIFY_FAILS(opened, Error::Kind::incompatibleDatabase);
        QCOMPARE(fileContents(path), before);
        QCOMPARE(fileMode(path), mode_t(0644));
        // A log beside the file would mean that opening had begun to work on the database before
        // it knew whose it was.
        QCOMPARE(
            directoryEntries(m_temporary->path()).contains(QStringLiteral("other.sqlite3-wal")),
            false);
    }

    void refusesANewerSchema()
    {
        m_repository.reset();
        {
            SqlFile file(databasePath());
            // The file is an intact history in all but its version number. Its reported version
            // alone has to stop the opening.
            QVERIFY(file.exec(QStringLiteral("PRAGMA user_version = 2")));
        }
        // Read after the second connection has closed, so the raised version is already in the
        // main file and any later difference comes from the refused opening.
        const QByteArray before = fileContents(databasePath());
        const auto opened = HistoryRepository::open(directory());
        VERIFY_FAILS(opened, Error::Kind::incompatibleDatabase);
        // The error kind is the same as for a foreign file, so the detail text is what tells the
        // two cases apart.
        QVERIFY(opened.error().detail().contains(QStringLiteral("newer")));
        QCOMPARE(fileContents(databasePath()), before);
    }

    // A file that lost part of its schema is never opened as if it were whole: what
    // can be made again without losing anything is, and the log says so; anything
    // else refuses the whole file and leaves it as it was.
    void damagedSchemaIsRepairedOrRefused_data()
    {
        QTest::addColumn<QStringList>("damage");
        // Empty when the file is refused.
        QTest::addColumn<QString>("logged");
        // Each pinboard as name=members after the repair; the refusal's reason otherwise.
        QTest::addColumn<QStringList>("expected");

        // The pinboards keep their names, but which items they held was stored only in the lost
        // table, so both come back with no members.
        QTest::addRow("membership table missing")
            << QStringList {QStringLiteral("DROP TABLE PinboardItemRecord")}
            << QStringLiteral("lost its table PinboardItemRecord: it was made again, empty")
            << QStringList {QStringLiteral("Work=0"), QStringLiteral("Home=0")};
        // The memberships still carry the ids of the pinboards, so the pinboards are rebuilt from
        // them. Work had one member and Home had two, hence 1=1 and 2=2. Their names went with the
        // table, so they get numbered replacements.
        QTest::addRow("pinboard table missing")
            << QStringList {QStringLiteral("DROP TABLE PinboardRecord")}
            << QStringLiteral("lost its table PinboardRecord: it was made again, with 2 pinboards")
            << QStringList {
                   QStringLiteral("恢复的 Pinboard 1=1"), QStringLiteral("恢复的 Pinboard 2=2")};
        // With the memberships gone too, no pinboard ids are left to rebuild from, so the table is
        // made again empty.
        QTest::addRow("both pinboard tables missing")
            << QStringList {QStringLiteral("DROP TABLE PinboardRecord"),
                   QStringLiteral("DROP TABLE PinboardItemRecord")}
            << QStringLiteral("lost its table PinboardRecord: it was made again, empty")
            << QStringList();
        // The items existed only in this table. Making it again empty would pass off a lost
        // history as a new one, so the file is refused.
        QTest::addRow("history table missing")
            << QStringList {QStringLiteral("DROP TABLE HistoryRecord")} << QString()
            << QStringList {QStringLiteral("no table HistoryRecord")};
        // The name is still in the schema, so a check that looked only for the name would accept
        // it.
        QTest::addRow("history table replaced by a view")
            << QStringList {QStringLiteral("DROP TABLE HistoryRecord"),
                   QStringLiteral("CREATE VIEW HistoryRecord AS SELECT 1 AS fingerprint")}
            << QString()
            << QStringList {QStringLiteral("HistoryRecord in the history is not a table")};
        QTest::addRow("history column missing")
            << QStringList {QStringLiteral(
                   "ALTER TABLE HistoryRecord DROP COLUMN sourceBundleIdentifier")}
            << QString()
            << QStringList {QStringLiteral(
                   "HistoryRecord of the history has no column sourceBundleIdentifier")};
        QTest::addRow("pinboard column missing")
            << QStringList {QStringLiteral("ALTER TABLE PinboardRecord DROP COLUMN name")}
            << QString()
            << QStringList {QStringLiteral("PinboardRecord of the history has no column name")};
        // The table is present under its name but lacks one column, which has to count as damage
        // just as a missing table does.
        QTest::addRow("membership column missing")
            << QStringList {QStringLiteral("DROP TABLE PinboardItemRecord"),
                   QStringLiteral("CREATE TABLE PinboardItemRecord (id TEXT, pinboardID TEXT)")}
            << QString()
            << QStringList {
                   QStringLiteral("PinboardItemRecord of the history has no column itemID")};
    }

    void damagedSchemaIsRepairedOrRefused()
    {
        QFETCH(QStringList, damage);
        QFETCH(QString, logged);
        QFETCH(QStringList, expected);

        // The starting state that the expected lists are counted from: Work holds the first item,
        // Home holds both.
        const ClipboardItem first = recordOrFail(textCapture(QStringLiteral("first")), baseTime);
        const ClipboardItem second
            = recordOrFail(textCapture(QStringLiteral("second")), baseTime.addSecs(1));
        const auto work = m_repository->createPinboard(QStringLiteral("Work"));
        const auto home = m_repository->createPinboard(QStringLiteral("Home"));
        VERIFY_OK(work);
        VERIFY_OK(home);
        VERIFY_OK(m_repository->addItem(first.id, work->id));
        VERIFY_OK(m_repository->addItem(first.id, home->id));
        VERIFY_OK(m_repository->addItem(second.id, home->id));
        // Closing first leaves the second connection alone with the file, so that the damage is
        // complete in the main file when its bytes are read.
        m_repository.reset();
        {
            SqlFile file(databasePath());
            for (const QString &statement : std::as_const(damage))
                QVERIFY(file.exec(statement));
        }
        const QByteArray before = fileContents(databasePath());

        // An empty log text marks the rows where opening has to fail. The single entry in expected
        // is then the reason, and the file has to keep its bytes.
        if (logged.isEmpty()) {
            const auto opened = HistoryRepository::open(directory());
            VERIFY_FAILS(opened, Error::Kind::incompatibleDatabase);
            QVERIFY2(opened.error().detail().contains(expected.value(0)),
                qPrintable(opened.error().detail()));
            QCOMPARE(fileContents(databasePath()), before);
            return;
        }

        // Has to be set up before the opening that logs, and the test fails if the message never
        // comes. A pattern may match part of a message where a plain string has to match all of
        // it, and escaping makes the expected text literal.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logged)));
        QVERIFY(reopen());
        // Whichever pinboard table was lost, the items themselves are untouched and keep their
        // order.
        QCOMPARE(ids(), (QList<QUuid> {second.id, first.id}));
        QStringList boards;
        for (const Pinboard &board : pinboards())
            boards.append(
                QStringLiteral("%1=%2")
                    .arg(board.name)
                    .arg(m_repository->itemIDs(board.id).value_or(QList<QUuid>()).size()));
        QCOMPARE(boards, expected);

        // Repaired for good: the next opening finds the file whole, and everything that
        // goes through the lost tables works again.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("lost its table")));
        QVERIFY(reopen());
        const auto added = m_repository->createPinboard(QStringLiteral("New"));
        VERIFY_OK(added);
        VERIFY_OK(m_repository->addItem(second.id, added->id));
        QCOMPARE(m_repository->itemIDs(added->id).value(), QList<QUuid> {second.id});
        // Deleting and purging also have to clear memberships, so both would fail if a rebuilt
        // table were unusable. After the deletion only the first item is left; two days old
        // against a limit of one day, it makes the purge return 1.
        VERIFY_OK(m_repository->deleteItem(second.id));
        QCOMPARE(m_repository->purge(HistoryRetention::oneDay, baseTime.addDays(2)).value(), 1);
        QVERIFY(items().isEmpty());
    }

    void refusesAFolderInPlaceOfTheFile()
    {
        m_repository.reset();
        const QString path = m_temporary->filePath(QStringLiteral("folder.sqlite3"));
        // A folder at the database's path gets the same kind of error as a foreign file.
        QVERIFY(QDir().mkpath(path));
        VERIFY_FAILS(
            HistoryRepository::open(path, std::nullopt), Error::Kind::incompatibleDatabase);
    }

    void anEmptyFileBecomesTheHistory()
    {
        m_repository.reset();
        const QString path = m_temporary->filePath(QStringLiteral("empty.sqlite3"));
        QFile file(path);
        // Creates a file of zero bytes. It holds nothing that could belong to another program, so
        // it is taken over, unlike the files refused above.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto opened = HistoryRepository::open(path, std::nullopt);
        VERIFY_OK(opened);
        m_repository = std::move(*opened);
        // recordOrFail returns an item with a null id when recording fails, so this check shows
        // that the taken-over file can be written.
        QVERIFY(!recordOrFail(textCapture(QStringLiteral("x")), baseTime).id.isNull());
    }

    // Recording

    void repeatedTextRefreshesTheItem()
    {
        const ClipboardItem first = recordOrFail(textCapture(QStringLiteral("hello")), baseTime);
        const ClipboardItem other
            = recordOrFail(textCapture(QStringLiteral("other")), baseTime.addSecs(30));
        // The same text from another source has the same fingerprint, so it refreshes the first
        // item. Its creation time stays at 0 seconds, its last use moves from 0 to 60, and it
        // passes the other item, which was last used at 30. The source becomes that of the latest
        // copy.
        const ClipboardItem second
            = recordOrFail(textCapture(QStringLiteral("hello"), terminal), baseTime.addSecs(60));
        QCOMPARE(second.id, first.id);

        const QList<ClipboardItem> listed = items();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[0].id, first.id);
        QCOMPARE(listed[0].createdAt, baseTime);
        QCOMPARE(listed[0].lastUsedAt, baseTime.addSecs(60));
        QCOMPARE(listed[0].source, terminal);
        QCOMPARE(listed[1].id, other.id);
    }

    void repeatedImageReplacesItsFile()
    {
        const ClipboardItem first = recordOrFail(imageCapture("same bytes"), baseTime);
        const QString firstPath = first.payload.imageValue()->relativePath;
        QVERIFY(QFileInfo::exists(directory() + QLatin1Char('/') + firstPath));

        // Recording the same bytes again writes a new file, points the row at it and then removes
        // the old file. The id stays the same while the path changes, and exactly one file is
        // left.
        const ClipboardItem second = recordOrFail(imageCapture("same bytes"), baseTime.addSecs(5));
        const QString secondPath = second.payload.imageValue()->relativePath;
        QCOMPARE(second.id, first.id);
        QVERIFY(secondPath != firstPath);
        // The stored path begins with "Images/" while the folder listing gives bare names, so the
        // prefix is cut off before comparing.
        QCOMPARE(directoryEntries(imagesPath()),
            QStringList {secondPath.mid(QStringLiteral("Images/").size())});
        QCOMPARE(
            fileContents(directory() + QLatin1Char('/') + secondPath), QByteArray("same bytes"));
        QCOMPARE(items().value(0).payload.imageValue()->relativePath, secondPath);
    }

    void repeatedFilesTakeTheNewSource()
    {
        const QStringList paths {QStringLiteral("/home/u/a.txt"), QStringLiteral("/home/u/b.txt")};
        const ClipboardItem first = recordOrFail(filesCapture(paths, editor), baseTime);
        recordOrFail(filesCapture(paths, terminal), baseTime.addSecs(1));
        const QList<ClipboardItem> listed = items();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].id, first.id);
        // The newer source has no identifier, so the earlier one has to be cleared. Keeping it
        // would pair the name of one application with the identifier of another.
        QVERIFY(!listed[0].source.bundleIdentifier);
        QCOMPARE(listed[0].source.name, QStringLiteral("Terminal"));
    }

    // Each application once, sorted by character, whatever the order and letter case
    // they were copied in; items from an unknown application name none.
    void sourceApplicationsAreListedOnce()
    {
        const ClipboardSource upper {QStringLiteral("Org.Example.Notes"), QStringLiteral("Notes")};
        const ClipboardSource lower {QStringLiteral("org.example.notes"), QStringLiteral("notes")};
        // An identifier that is present but empty counts as none, just like the absent one of
        // terminal.
        const ClipboardSource empty {QString(), QStringLiteral("Empty")};
        recordOrFail(textCapture(QStringLiteral("a"), lower), baseTime);
        recordOrFail(textCapture(QStringLiteral("b"), editor), baseTime);
        recordOrFail(textCapture(QStringLiteral("c"), terminal), baseTime);
        recordOrFail(textCapture(QStringLiteral("d"), upper), baseTime);
        recordOrFail(textCapture(QStringLiteral("e"), lower), baseTime);
        recordOrFail(textCapture(QStringLiteral("f"), empty), baseTime);
        const auto listed = m_repository->fetchSourceBundleIdentifiers();
        VERIFY_OK(listed);
        // Six items give three entries: lower was used twice, and terminal and empty name no
        // application. Capital O sorts before small o, and "org.example" before "org.gnome".
        QCOMPARE(*listed,
            (QStringList {QStringLiteral("Org.Example.Notes"), QStringLiteral("org.example.notes"),
                QStringLiteral("org.gnome.TextEditor")}));

        VERIFY_OK(m_repository->clearHistory());
        // The fallback is a list with one empty string, which differs from the expected empty
        // list, so a failed query cannot pass as an empty result.
        QCOMPARE(m_repository->fetchSourceBundleIdentifiers().value_or(QStringList {QString()}),
            QStringList());
    }

    void listingSkipsRowsThatMakeNoItem()
    {
        // Expected before the listing is made, and as a plain string it has to match the whole
        // message, including the count of five.
        QTest::ignoreMessage(QtWarningMsg, "Left out 5 damaged history rows");
        const ClipboardItem older = recordOrFail(textCapture(QStringLiteral("older")), baseTime);
        const ClipboardItem newer
            = recordOrFail(textCapture(QStringLiteral("newer")), baseTime.addSecs(100));
        {
            SqlFile file(databasePath());
            // The damaged rows lie in time between the two good ones. If listing stopped at the
            // first row it cannot read, it would return only the newer item and lose the older
            // one.
            const qint64 middle = baseTime.addSecs(50).toMSecsSinceEpoch();
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // This and the following rows are damaged in different ways: a kind that does not
            // exist, a known kind in the wrong letter case, a link without an address, an id that
            // is no UUID, and a file list whose JSON breaks off.
            QVERIFY(file.exec(insertRawRow, rawRow(QStringLiteral("rtf"), id, middle)));
            QVERIFY(file.exec(insertRawRow, rawRow(QStringLiteral("Text"), id, middle + 1)));
            QVERIFY(file.exec(insertRawRow, rawRow(QStringLiteral("url"), id, middle + 2)));
            QVERIFY(file.exec(insertRawRow,
                rawRow(QStringLiteral("text"), QStringLiteral("not-a-uuid"), middle + 3)));
            QVERIFY(file.exec(insertRawRow, rawRow(QStringLiteral("files"), id, middle + 4)));
            QVERIFY(file.exec(
                QStringLiteral("UPDATE HistoryRecord SET filesData = ? WHERE kind = 'files'"),
                {QByteArray("[{\"path\":")}));
        }
        QCOMPARE(ids(), (QList<QUuid> {newer.id, older.id}));
    }

    void repeatingTheContentOfADamagedRowHealsIt()
    {
        const ParsedClipboard capture = textCapture(QStringLiteral("healed"));
        {
            SqlFile file(databasePath());
            QVariantList row = rawRow(QStringLiteral("rtf"), QStringLiteral("broken"), 0);
            // Gives the damaged row the fingerprint of the real capture. Recording that capture
            // then meets the existing row, although the row is left out of the listing.
            row[0] = ClipboardParser::fingerprint(capture);
            QVERIFY(file.exec(insertRawRow, row));
        }
        QVERIFY(items().isEmpty());
        // The stored id "broken" cannot be read as a UUID, so the item has to come back with a
        // usable one, and the listing has to show that same id.
        const ClipboardItem item = recordOrFail(capture, baseTime);
        QVERIFY(!item.id.isNull());
        QCOMPARE(ids(), QList<QUuid> {item.id});
    }

    void inMemoryWithoutAStoreKeepsImagesWithoutFiles()
    {
        auto opened = HistoryRepository::openInMemory();
        VERIFY_OK(opened);
        // Replaces the repository that init opened on disk, so the helpers now work on the one in
        // memory.
        m_repository = std::move(*opened);
        const ClipboardItem image = recordOrFail(imageCapture("bytes"), baseTime);
        // Without a store there is nowhere to write the bytes. The item keeps its size and an
        // empty path, and deleting it later must not fail over a file that was never made.
        QCOMPARE(image.payload.imageValue()->relativePath, QString());
        const QList<ClipboardItem> listed = items();
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed[0].payload == image.payload);
        VERIFY_OK(m_repository->deleteItem(image.id));
        QVERIFY(items().isEmpty());
    }

    void inMemoryWithAStoreWritesFiles()
    {
        // The rows live in memory, but images go to the Images folder below this directory.
        // Clearing has to remove those files too.
        auto opened = HistoryRepository::openInMemory(ImageFileStore(directory()));
        VERIFY_OK(opened);
        m_repository = std::move(*opened);
        const ClipboardItem image = recordOrFail(imageCapture("bytes"), baseTime);
        QVERIFY(QFileInfo::exists(
            directory() + QLatin1Char('/') + image.payload.imageValue()->relativePath));
        VERIFY_OK(m_repository->clearHistory());
        QVERIFY(directoryEntries(imagesPath()).isEmpty());
    }

    // Deleting

    void deleteItemRemovesItsMembershipsAndFile()
    {
        const ClipboardItem image = recordOrFail(imageCapture("bytes"), baseTime);
        const ClipboardItem text = recordOrFail(textCapture(QStringLiteral("stay")), baseTime);
        const auto first = m_repository->createPinboard(QStringLiteral("A"));
        const auto second = m_repository->createPinboard(QStringLiteral("B"));
        VERIFY_OK(first);
        VERIFY_OK(second);
        // Both items go on both pinboards, so the deletion has to reach each membership of the
        // image and leave those of the text.
        for (const Pinboard &pinboard : {*first, *second}) {
            VERIFY_OK(m_repository->addItem(image.id, pinboard.id));
            VERIFY_OK(m_repository->addItem(text.id, pinboard.id));
        }

        VERIFY_OK(m_repository->deleteItem(image.id));
        QCOMPARE(ids(), QList<QUuid> {text.id});
        QCOMPARE(m_repository->itemIDs(first->id).value(), QList<QUuid> {text.id});
        QCOMPARE(m_repository->itemIDs(second->id).value(), QList<QUuid> {text.id});
        QVERIFY(directoryEntries(imagesPath()).isEmpty());

        // Deleting an unknown id succeeds and changes nothing.
        VERIFY_OK(m_repository->deleteItem(QUuid::createUuid()));
        QCOMPARE(ids(), QList<QUuid> {text.id});
    }

    void clearHistoryLeavesEmptyPinboards()
    {
        const ClipboardItem image = recordOrFail(imageCapture("bytes"), baseTime);
        recordOrFail(textCapture(QStringLiteral("text")), baseTime);
        const auto pinboard = m_repository->createPinboard(QStringLiteral("Pins"));
        VERIFY_OK(pinboard);
        VERIFY_OK(m_repository->addItem(image.id, pinboard->id));

        // Clearing removes the items, their memberships and their files, but the pinboards
        // themselves stay.
        VERIFY_OK(m_repository->clearHistory());
        QVERIFY(items().isEmpty());
        QCOMPARE(pinboards(), QList<Pinboard> {*pinboard});
        QCOMPARE(m_repository->itemIDs(pinboard->id).value(), QList<QUuid>());
        QVERIFY(directoryEntries(imagesPath()).isEmpty());
    }

    // Announcements

    void announcesEachCommittedChange()
    {
        // Collects each announcement as a line of text in the order of arrival, so that one
        // comparison at the end checks content, order and the absence of extra signals.
        QList<QString> heard;
        connect(m_repository.get(), &HistoryRepository::itemInserted, this,
            [&](const ClipboardItem &item) {
                heard.append(QStringLiteral("inserted ") + item.id.toString());
            });
        connect(m_repository.get(), &HistoryRepository::itemRefreshed, this,
            [&](const ClipboardItem &item) {
                heard.append(QStringLiteral("refreshed ") + item.id.toString() + u' '
                    + item.lastUsedAt.toString(Qt::ISODateWithMs));
            });
        connect(m_repository.get(), &HistoryRepository::itemsDeleted, this,
            [&](const QList<QUuid> &ids) {
                QStringList names;
                for (const QUuid &id : ids)
                    names.append(id.toString());
                // Sorted so that the comparison does not depend on the order in which deleted ids
                // are reported.
                names.sort();
                heard.append(QStringLiteral("deleted ") + names.join(u' '));
            });
        connect(m_repository.get(), &HistoryRepository::historyCleared, this,
            [&] { heard.append(QStringLiteral("cleared")); });

        const ClipboardItem old = recordOrFail(textCapture(QStringLiteral("old")), baseTime);
        const ClipboardItem image = recordOrFail(imageCapture("bytes"), baseTime.addDays(1));
        // The same text as the first capture, so this has to be announced as a refresh with the
        // new time and not as an insertion.
        const ClipboardItem again
            = recordOrFail(textCapture(QStringLiteral("old")), baseTime.addDays(2));
        const ClipboardItem older
            = recordOrFail(textCapture(QStringLiteral("older")), baseTime.addDays(-5));
        VERIFY_OK(m_repository->deleteItem(image.id));
        // Nothing to delete: nothing to announce.
        VERIFY_OK(m_repository->deleteItem(QUuid::createUuid()));
        // With a limit of one day at day 3, the cut lies at day 2. The refreshed text was last
        // used exactly then and stays, while the item from day -5 goes. The second purge finds
        // nothing and has to stay silent.
        QCOMPARE(m_repository->purge(HistoryRetention::oneDay, baseTime.addDays(3)).value(), 1);
        QCOMPARE(m_repository->purge(HistoryRetention::oneDay, baseTime.addDays(3)).value(), 0);
        VERIFY_OK(m_repository->clearHistory());

        QCOMPARE(again.id, old.id);
        // Clearing still removes the text item but is announced only as cleared, without a list of
        // deleted ids.
        QCOMPARE(heard,
            (QList<QString> {QStringLiteral("inserted ") + old.id.toString(),
                QStringLiteral("inserted ") + image.id.toString(),
                QStringLiteral("refreshed ") + old.id.toString() + u' '
                    + baseTime.addDays(2).toString(Qt::ISODateWithMs),
                QStringLiteral("inserted ") + older.id.toString(),
                QStringLiteral("deleted ") + image.id.toString(),
                QStringLiteral("deleted ") + older.id.toString(), QStringLiteral("cleared")}));
    }

    void failedChangesAnnounceNothing()
    {
        const ClipboardItem kept = recordOrFail(textCapture(QStringLiteral("kept")), baseTime);
        {
            SqlFile file(databasePath());
            // Triggers are stored in the database, so they also stop writes from the repository's
            // own connection. One for each kind of statement covers insertion, refresh and the
            // three ways of deleting.
            for (const char *event : {"INSERT", "UPDATE", "DELETE"}) {
                QVERIFY(file.exec(QStringLiteral("CREATE TRIGGER refuse%1 BEFORE %1 ON "
                                                 "HistoryRecord BEGIN SELECT RAISE(ABORT, "
                                                 "'refused'); END")
                                      .arg(QLatin1StringView(event))));
            }
        }
        int announcements = 0;
        // These two signals have the same signature and can share a loop. The other two differ in
        // their parameters and are connected separately.
        for (auto signal : {&HistoryRepository::itemInserted, &HistoryRepository::itemRefreshed})
            connect(m_repository.get(), signal, this, [&] { ++announcements; });
        connect(
            m_repository.get(), &HistoryRepository::itemsDeleted, this, [&] { ++announcements; });
        connect(
            m_repository.get(), &HistoryRepository::historyCleared, this, [&] { ++announcements; });

        const ParsedClipboard fresh = textCapture(QStringLiteral("fresh"));
        QVERIFY(!m_repository->record(fresh, ClipboardParser::fingerprint(fresh), baseTime));
        const ParsedClipboard repeated = textCapture(QStringLiteral("kept"));
        QVERIFY(!m_repository->record(
            repeated, ClipboardParser::fingerprint(repeated), baseTime.addSecs(1)));
        QVERIFY(!m_repository->deleteItem(kept.id));
        // The item is three days old and the limit one day, so the purge really tries to delete
        // it. With nothing to delete the trigger would not fire and the purge would succeed.
        QVERIFY(!m_repository->purge(HistoryRetention::oneDay, baseTime.addDays(3)));
        QVERIFY(!m_repository->clearHistory());
        QCOMPARE(announcements, 0);
        QCOMPARE(ids(), QList<QUuid> {kept.id});
    }

    void purgeCutsOffExactly_data()
    {
        QTest::addColumn<HistoryRetention>("retention");
        QTest::addColumn<qint64>("ageMilliseconds");
        QTest::addColumn<bool>("survives");

        // 24 × 60 × 60 × 1000 milliseconds. The rows pin down the rule that an item is deleted
        // only when its age exceeds the limit: an age equal to it stays, one millisecond more does
        // not.
        constexpr qint64 day = 86'400'000;
        QTest::addRow("one day, exactly") << HistoryRetention::oneDay << day << true;
        QTest::addRow("one day, a millisecond more")
            << HistoryRetention::oneDay << day + 1 << false;
        QTest::addRow("one day, a second more") << HistoryRetention::oneDay << day + 1000 << false;
        QTest::addRow("seven days, exactly") << HistoryRetention::sevenDays << 7 * day << true;
        QTest::addRow("seven days, eight") << HistoryRetention::sevenDays << 8 * day << false;
        // A month counts as 30 days and a year as 365, whatever the calendar says.
        QTest::addRow("one month, exactly") << HistoryRetention::oneMonth << 30 * day << true;
        QTest::addRow("one month, more") << HistoryRetention::oneMonth << 30 * day + 1 << false;
        QTest::addRow("one year, exactly") << HistoryRetention::oneYear << 365 * day << true;
        QTest::addRow("one year, more") << HistoryRetention::oneYear << 365 * day + 1 << false;
        QTest::addRow("forever, ten years") << HistoryRetention::forever << 3650 * day << true;
        // A negative age places the last use one day after the purge, as happens when the clock is
        // set back. Such an item has to stay.
        QTest::addRow("copied in the future") << HistoryRetention::oneDay << -day << true;
    }
    void purgeCutsOffExactly()
    {
        QFETCH(HistoryRetention, retention);
        QFETCH(qint64, ageMilliseconds);
        QFETCH(bool, survives);
        // The age is subtracted from the moment of the purge, so an age of one day gives a last
        // use of exactly one day before baseTime.
        const ClipboardItem item = recordOrFail(
            textCapture(QStringLiteral("aged")), baseTime.addMSecs(-ageMilliseconds));
        const auto purged = m_repository->purge(retention, baseTime);
        VERIFY_OK(purged);
        QCOMPARE(*purged, qint64(survives ? 0 : 1));
        QCOMPARE(ids(), survives ? QList<QUuid> {item.id} : QList<QUuid>());
    }

    void purgeGoesByLastUseAndTakesPinnedItemsAlong()
    {
        constexpr qint64 day = 86'400'000;
        // First copied long ago, copied again yesterday: stays.
        const ClipboardItem refreshed
            = recordOrFail(textCapture(QStringLiteral("again")), baseTime.addMSecs(-30 * day));
        recordOrFail(textCapture(QStringLiteral("again")), baseTime.addMSecs(-day));
        // Eight days old and about to be pinned. Being on a pinboard does not protect an item from
        // the limit.
        const ClipboardItem pinned
            = recordOrFail(imageCapture("old image"), baseTime.addMSecs(-8 * day));
        const ClipboardItem old
            = recordOrFail(textCapture(QStringLiteral("old")), baseTime.addMSecs(-9 * day));
        const auto pinboard = m_repository->createPinboard(QStringLiteral("Pins"));
        VERIFY_OK(pinboard);
        VERIFY_OK(m_repository->addItem(pinned.id, pinboard->id));
        VERIFY_OK(m_repository->addItem(refreshed.id, pinboard->id));

        // The cut lies seven days back. The items aged eight and nine days go, which makes 2,
        // while the one first copied 30 days ago counts by its second copy one day ago. The
        // membership and the file of the pinned image go with it.
        const auto purged = m_repository->purge(HistoryRetention::sevenDays, baseTime);
        VERIFY_OK(purged);
        QCOMPARE(*purged, qint64(2));
        QCOMPARE(ids(), QList<QUuid> {refreshed.id});
        QCOMPARE(m_repository->itemIDs(pinboard->id).value(), QList<QUuid> {refreshed.id});
        QVERIFY(directoryEntries(imagesPath()).isEmpty());
        Q_UNUSED(old);

        const auto again = m_repository->purge(HistoryRetention::sevenDays, baseTime);
        VERIFY_OK(again);
        QCOMPARE(*again, qint64(0));
    }

    // Pinboards

    void createdPinboardsAreTrimmedAndAppended()
    {
        const auto spaced = m_repository->createPinboard(QStringLiteral("  Work\n"));
        // U+3000 is the wide space of East Asian text and has to be trimmed like the others. The
        // name that remains is empty, which is allowed.
        const auto blank = m_repository->createPinboard(QStringLiteral(" \t\u3000 "));
        const auto same = m_repository->createPinboard(QStringLiteral("Work"));
        VERIFY_OK(spaced);
        VERIFY_OK(blank);
        VERIFY_OK(same);
        QCOMPARE(spaced->name, QStringLiteral("Work"));
        QCOMPARE(blank->name, QString());
        QCOMPARE(same->name, QStringLiteral("Work"));
        QCOMPARE(pinboards(), (QList<Pinboard> {*spaced, *blank, *same}));
        // Names may repeat, so the second "Work" is a pinboard of its own. Orders start at 0,
        // which gives the third one order 2.
        QCOMPARE(same->order, qint64(2));
        QVERIFY(reopen());
        QCOMPARE(pinboards().value(1).name, QString());
    }

    void creationAfterDeletionSharesAnOrder()
    {
        const auto a = m_repository->createPinboard(QStringLiteral("A"));
        const auto b = m_repository->createPinboard(QStringLiteral("B"));
        const auto c = m_repository->createPinboard(QStringLiteral("C"));
        VERIFY_OK(a);
        VERIFY_OK(m_repository->deletePinboard(a->id));
        const auto d = m_repository->createPinboard(QStringLiteral("D"));
        VERIFY_OK(d);
        // A new pinboard takes the number of existing ones as its order. After A is deleted, B and
        // C remain with orders 1 and 2, so D also gets 2 and shares it with C.
        QCOMPARE(d->order, qint64(2));
        // Equal orders keep the order of creation.
        QCOMPARE(pinboards(), (QList<Pinboard> {*b, *c, *d}));
    }

    void movePinboard_data()
    {
        QTest::addColumn<int>("moved"); // index into A, B, C; -1 for an unknown id
        QTest::addColumn<qint64>("target");
        QTest::addColumn<QString>("expected"); // names by order; lower case when unchanged

        QTest::addRow("last to first") << 2 << qint64(0) << QStringLiteral("CAB");
        QTest::addRow("first to last") << 0 << qint64(2) << QStringLiteral("BCA");
        QTest::addRow("one step right") << 0 << qint64(1) << QStringLiteral("BAC");
        // The names keep their places, but the expected text is in capitals, because this move
        // still renumbers the orders.
        QTest::addRow("onto itself") << 1 << qint64(1) << QStringLiteral("ABC");
        // Three pinboards have the positions 0 to 2, so 3 is already out of range.
        QTest::addRow("past the end") << 0 << qint64(3) << QStringLiteral("abc");
        QTest::addRow("negative") << 0 << qint64(-1) << QStringLiteral("abc");
        QTest::addRow("unknown pinboard") << -1 << qint64(0) << QStringLiteral("abc");
    }
    void movePinboard()
    {
        QFETCH(int, moved);
        QFETCH(qint64, target);
        QFETCH(QString, expected);
        // Start from orders with a gap and a tie, as deletions leave them, so that a
        // move visibly renumbers and a refused move visibly does not.
        QList<Pinboard> created;
        for (const QString &name :
            {QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("B"), QStringLiteral("C")}) {
            const auto pinboard = m_repository->createPinboard(name);
            VERIFY_OK(pinboard);
            created.append(*pinboard);
        }
        // The four pinboards had the orders 0, 1, 2 and 3. Without X, the other three are left
        // with 0, 2 and 3.
        VERIFY_OK(m_repository->deletePinboard(created[1].id));
        created.removeAt(1);

        const QUuid id = moved < 0 ? QUuid::createUuid() : created[moved].id;
        // A move with an unknown id or a position out of range also reports success. It simply
        // changes nothing.
        VERIFY_OK(m_repository->movePinboard(id, target));

        const QList<Pinboard> after = pinboards();
        QString names;
        for (const Pinboard &pinboard : after)
            names += pinboard.name;
        QCOMPARE(names, expected.toUpper());
        QList<qint64> orders;
        for (const Pinboard &pinboard : after)
            orders.append(pinboard.order);
        // Lower case in the expected text marks a move that does nothing. The orders then have to
        // stay 0, 2, 3, and in the other rows they become 0, 1, 2.
        const bool unchanged = expected == expected.toLower();
        QCOMPARE(orders, unchanged ? (QList<qint64> {0, 2, 3}) : (QList<qint64> {0, 1, 2}));
    }

    void renameAndDeleteOfUnknownPinboardsSucceed()
    {
        const auto pinboard = m_repository->createPinboard(QStringLiteral("Old"));
        VERIFY_OK(pinboard);
        // Renaming or deleting a pinboard that does not exist succeeds without effect and does not
        // create one.
        VERIFY_OK(m_repository->renamePinboard(QUuid::createUuid(), QStringLiteral("New")));
        VERIFY_OK(m_repository->deletePinboard(QUuid::createUuid()));
        QCOMPARE(pinboards(), QList<Pinboard> {*pinboard});

        // A new name is trimmed in the same way as at creation.
        VERIFY_OK(m_repository->renamePinboard(pinboard->id, QStringLiteral("\n New ")));
        QCOMPARE(pinboards().value(0).name, QStringLiteral("New"));
    }

    void membershipsAreKeptOnceAndOutliveNoPinboard()
    {
        const ClipboardItem item = recordOrFail(textCapture(QStringLiteral("pinned")), baseTime);
        const auto pinboard = m_repository->createPinboard(QStringLiteral("Pins"));
        VERIFY_OK(pinboard);
        VERIFY_OK(m_repository->addItem(item.id, pinboard->id));
        // Adding the same item a second time succeeds and leaves a single membership.
        VERIFY_OK(m_repository->addItem(item.id, pinboard->id));
        QCOMPARE(m_repository->itemIDs(pinboard->id).value(), QList<QUuid> {item.id});

        // Identifiers are not checked against items: callers filter the listing.
        const QUuid stranger = QUuid::createUuid();
        VERIFY_OK(m_repository->addItem(stranger, pinboard->id));
        // Members are listed in the order in which they were added.
        QCOMPARE(m_repository->itemIDs(pinboard->id).value(), (QList<QUuid> {item.id, stranger}));

        VERIFY_OK(m_repository->deletePinboard(pinboard->id));
        // Deleting a pinboard leaves its items in the history. Asking for the members of the
        // deleted pinboard gives an empty list and no error.
        QCOMPARE(ids(), QList<QUuid> {item.id});
        QCOMPARE(m_repository->itemIDs(pinboard->id).value(), QList<QUuid>());
        // Counts rows of the whole table, so memberships left behind would be noticed whichever
        // pinboard they name.
        SqlFile file(databasePath());
        QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM PinboardItemRecord")).toInt(), 0);
    }

    // Failures

    void failedImageWriteStoresNothing()
    {
        QVERIFY(QDir().mkpath(directory()));
        // A plain file now takes the place where the image folder has to be made. This works
        // because opening a history does not yet create that folder.
        QFile blocker(imagesPath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const ParsedClipboard capture = imageCapture("bytes");
        VERIFY_FAILS(m_repository->record(capture, ClipboardParser::fingerprint(capture), baseTime),
            Error::Kind::fileSystem);
        // The image is written before its row, so a failed write has to leave no item, and the
        // file in the way has to stay as it was.
        QVERIFY(items().isEmpty());
        QVERIFY(QFileInfo(imagesPath()).isFile());
    }

    void failedInsertRemovesTheNewImage()
    {
        {
            // The trigger refuses the row after the image file has already been written. The
            // repository then has to remove that file, or it would stay behind with no item
            // pointing to it.
            SqlFile file(databasePath());
            QVERIFY(file.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON HistoryRecord"
                                             " BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        }
        const ParsedClipboard capture = imageCapture("bytes");
        VERIFY_FAILS(m_repository->record(capture, ClipboardParser::fingerprint(capture), baseTime),
            Error::Kind::database);
        QVERIFY(items().isEmpty());
        QVERIFY(directoryEntries(imagesPath()).isEmpty());

        // The failed transaction was closed: once the cause is gone, recording works.
        {
            SqlFile file(databasePath());
            QVERIFY(file.exec(QStringLiteral("DROP TRIGGER refuse")));
        }
        QVERIFY(!recordOrFail(capture, baseTime).id.isNull());
        QCOMPARE(directoryEntries(imagesPath()).size(), 1);
    }

    void failedRefreshKeepsTheOldItemAndFile()
    {
        const ClipboardItem first = recordOrFail(imageCapture("bytes"), baseTime);
        {
            SqlFile file(databasePath());
            // Recording the same bytes again goes through an UPDATE, so only the refresh is
            // refused. By then the new image file exists next to the old one.
            QVERIFY(file.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON HistoryRecord"
                                             " BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        }
        const ParsedClipboard capture = imageCapture("bytes", terminal);
        VERIFY_FAILS(m_repository->record(
                         capture, ClipboardParser::fingerprint(capture), baseTime.addSecs(1)),
            Error::Kind::database);
        const QList<ClipboardItem> listed = items();
        QCOMPARE(listed.size(), 1);
        // The old item is unchanged in path, time and source.
        QVERIFY(listed[0].payload == first.payload);
        QCOMPARE(listed[0].lastUsedAt, baseTime);
        QCOMPARE(listed[0].source, editor);
        const QString path = first.payload.imageValue()->relativePath;
        // The one file left is the old one, so the new file was cleaned up and the old one was not
        // removed too early.
        QCOMPARE(directoryEntries(imagesPath()), QStringList {QFileInfo(path).fileName()});
    }

    void failedCommitChangesNothing()
    {
        const ClipboardItem first = recordOrFail(textCapture(QStringLiteral("first")), baseTime);
        const QString wal = databasePath() + QStringLiteral("-wal");
        // The schema and the first item have left frames in the write-ahead log. Its present size
        // becomes the limit, so it has to be above zero.
        const qint64 walSize = QFileInfo(wal).size();
        QVERIFY(walSize > 0);

        // The disk fills up: the image still fits, the commit's log frames do not.
        const ParsedClipboard capture = imageCapture("bytes");
        // Starts out as a failure only so that it can be assigned inside the scope below and
        // examined once the limit is lifted.
        Result<ClipboardItem> recorded = fail(Error::Kind::database);
        {
            const ScopedFileSizeLimit limit {static_cast<rlim_t>(walSize)};
            recorded
                = m_repository->record(capture, ClipboardParser::fingerprint(capture), baseTime);
        }
        VERIFY_FAILS(recorded, Error::Kind::database);
        QCOMPARE(ids(), QList<QUuid> {first.id});
        // The image file was written successfully, so it has to be removed again when the commit
        // fails.
        QVERIFY(directoryEntries(imagesPath()).isEmpty());

        // Nothing was left half-done: the next capture and a fresh connection work.
        const ClipboardItem second = recordOrFail(capture, baseTime.addSecs(1));
        QVERIFY(!second.id.isNull());
        QVERIFY(reopen());
        QCOMPARE(ids(), (QList<QUuid> {second.id, first.id}));
        QCOMPARE(directoryEntries(imagesPath()).size(), 1);
    }

    void unremovableOldImageIsReportedAfterTheSave()
    {
        const ClipboardItem first = recordOrFail(imageCapture("bytes"), baseTime);
        {
            SqlFile file(databasePath());
            // Makes the old path point out of the image folder. The next recording of this image
            // has to replace the file but must not follow such a path.
            QVERIFY(file.exec(QStringLiteral("UPDATE HistoryRecord SET imageRelativePath = ?"),
                {QStringLiteral("../outside.png")}));
        }
        const ParsedClipboard capture = imageCapture("bytes", terminal);
        // The row is committed before the old file is removed, so an error here does not mean that
        // nothing was saved. The listing below shows the new source and the new file in place.
        VERIFY_FAILS(m_repository->record(
                         capture, ClipboardParser::fingerprint(capture), baseTime.addSecs(1)),
            Error::Kind::invalidRelativePath);
        const QList<ClipboardItem> listed = items();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].id, first.id);
        QCOMPARE(listed[0].source, terminal);
        const QString newPath = listed[0].payload.imageValue()->relativePath;
        QVERIFY(newPath != first.payload.imageValue()->relativePath);
        QVERIFY(QFileInfo::exists(directory() + QLatin1Char('/') + newPath));
    }

    void unremovableImageStopsAfterTheSave()
    {
        const ClipboardItem item = recordOrFail(imageCapture("bytes"), baseTime);
        // A folder with something inside cannot be removed like a file, so removing the image
        // fails at the disk and not at the check of the path.
        QVERIFY(QDir(imagesPath()).mkpath(QStringLiteral("folder/inside")));
        {
            SqlFile file(databasePath());
            QVERIFY(file.exec(QStringLiteral("UPDATE HistoryRecord SET imageRelativePath = ?"),
                {QStringLiteral("Images/folder")}));
        }
        // The row is deleted first. The failure is reported, but the item does not come back.
        VERIFY_FAILS(m_repository->deleteItem(item.id), Error::Kind::fileSystem);
        QVERIFY(items().isEmpty());
    }

    void everyRemovableImageIsRemovedWhenOneIsNot()
    {
        QList<ClipboardItem> images;
        // All three have the same time, so a single purge takes them together.
        for (const char *bytes : {"first", "second", "third"})
            images.append(recordOrFail(imageCapture(bytes), baseTime));
        // The middle one's file is replaced by a folder, which cannot be unlinked.
        const QString stuck = directory() + u'/' + images[1].payload.imageValue()->relativePath;
        QVERIFY(QFile::remove(stuck));
        QVERIFY(QDir().mkpath(stuck + QStringLiteral("/inside")));

        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("An image of a deleted item was not removed")));
        // Two days later all three are past the one-day limit. The purge goes on after the
        // failure, removes the other two files and reports the error at the end, when the rows are
        // already gone.
        VERIFY_FAILS(m_repository->purge(HistoryRetention::oneDay, baseTime.addDays(2)),
            Error::Kind::fileSystem);
        QVERIFY(items().isEmpty());
        QCOMPARE(directoryEntries(imagesPath()), QStringList {QFileInfo(stuck).fileName()});
    }

    // A planted or damaged row can name any path: only files in Images/ are ever
    // removed, never the database, another file of the folder or a link's target.
    void rowsNamingOtherFilesDeleteNothingButRows_data()
    {
        QTest::addColumn<QString>("operation");
        // The three ways to delete items, each run against the same planted rows.
        QTest::addRow("delete") << QStringLiteral("delete");
        QTest::addRow("purge") << QStringLiteral("purge");
        QTest::addRow("clear") << QStringLiteral("clear");
    }

    void rowsNamingOtherFilesDeleteNothingButRows()
    {
        QFETCH(QString, operation);
        const ClipboardItem image = recordOrFail(imageCapture("real"), baseTime);
        const QString outside = m_temporary->filePath(QStringLiteral("outside.png"));
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write("keep") == 4);
        target.close();
        QFile neighbour(directory() + QStringLiteral("/notes.txt"));
        QVERIFY(neighbour.open(QIODevice::WriteOnly) && neighbour.write("keep") == 4);
        neighbour.close();
        // A link inside Images whose target lies outside. Its path looks like that of a proper
        // image, so the check has to look at the file itself.
        QVERIFY(QFile::link(outside, imagesPath() + QStringLiteral("/LINK.png")));
        // Four ways to name something else: the database itself, a neighbouring file, the link,
        // and a path that begins in Images but climbs out again.
        const QStringList planted {QStringLiteral("history.sqlite3"), QStringLiteral("notes.txt"),
            QStringLiteral("Images/LINK.png"), QStringLiteral("Images/../history.sqlite3")};
        QList<QUuid> plantedIDs;
        {
            SqlFile file(databasePath());
            for (const QString &path : planted) {
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                plantedIDs.append(QUuid::fromString(id));
                QVERIFY(file.exec(insertRawRow,
                    rawRow(QStringLiteral("image"), id, baseTime.toMSecsSinceEpoch())));
                // Fills in the size and path that rawRow leaves out, so that the row is complete
                // as an image item.
                QVERIFY(file.exec(QStringLiteral("UPDATE HistoryRecord SET imageWidth = 1,"
                                                 " imageHeight = 1, imageRelativePath = ?"
                                                 " WHERE id = ?"),
                    {path, id}));
            }
        }
        // The warning has to appear in each of the three runs, since Qt Test fails a test when an
        // expected message does not arrive.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("An image of a deleted item was not removed")));
        if (operation == u"delete") {
            // The results are dropped on purpose. What counts is that the rows are gone and the
            // files are still there, which is checked below for all three operations alike.
            for (const QUuid &id : plantedIDs)
                (void)m_repository->deleteItem(id);
            VERIFY_OK(m_repository->deleteItem(image.id));
        } else if (operation == u"purge") {
            // Purging and clearing report a failure as a whole, although all rows have been
            // deleted.
            QVERIFY(!m_repository->purge(HistoryRetention::oneDay, baseTime.addDays(2)));
        } else {
            QVERIFY(!m_repository->clearHistory());
        }
        QVERIFY(items().isEmpty());
        QVERIFY(QFileInfo::exists(databasePath()));
        QVERIFY(neighbour.exists());
        // The link stays, and the file it points to keeps its content.
        QVERIFY(QFileInfo(imagesPath() + QStringLiteral("/LINK.png")).isSymLink());
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("keep"));
        // The real image went, and the history still works.
        QCOMPARE(directoryEntries(imagesPath()), QStringList {QStringLiteral("LINK.png")});
        QVERIFY(reopen());
        QVERIFY(!recordOrFail(textCapture(QStringLiteral("still works")), baseTime).id.isNull());
    }

    void writerElsewhereMakesOperationsFailCleanly()
    {
        const ClipboardItem item = recordOrFail(textCapture(QStringLiteral("kept")), baseTime);
        SqlFile other(databasePath());
        // Takes the write lock at once, without changing anything. The log lets readers go on, so
        // the listing below still works while the deletion is turned away with its own error kind.
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        VERIFY_FAILS(m_repository->deleteItem(item.id), Error::Kind::busy);
        QCOMPARE(ids(), QList<QUuid> {item.id});
        // Releases the lock. The same deletion then succeeds, so the failed attempt left no open
        // transaction on the repository's connection.
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
        VERIFY_OK(m_repository->deleteItem(item.id));
    }

    // A process killed in the middle of recording leaves a database that opens
    // with every item it had reported as recorded.
    void killedWriterLosesNothingCommitted()
    {
        m_repository.reset();
        QStringList reported;
        // Each round works on the same folder, so the second and third writers have to open what a
        // killed one left behind.
        for (int round = 0; round < 3; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(CORVEL_RECORDLOOP_PATH), {directory()});
            QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
            QByteArray output;
            // Waits for at least 60 lines, each the id of one recorded item. The check of the
            // process state ends the loop if the writer stops by itself.
            while (output.count('\n') < 60 && writer.state() == QProcess::Running) {
                writer.waitForReadyRead(10000);
                output += writer.readAllStandardOutput();
            }
            // Ends the process without giving it a chance to finish or clean up. Lines written
            // between the last read and the kill are collected afterwards, since those items were
            // reported too.
            writer.kill();
            QVERIFY(writer.waitForFinished());
            output += writer.readAllStandardOutput();
            // Confirms that the writer was killed while working and had not ended normally before.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            // Only complete lines were reported.
            const qsizetype end = output.lastIndexOf('\n');
            // Cutting before the last line break drops an unfinished id and avoids an empty entry:
            // "a\nb\nc" leaves a and b.
            for (const QByteArray &line : output.left(end).split('\n'))
                reported.append(QString::fromLatin1(line));
        }
        // Three rounds of at least 60 lines each.
        QVERIFY(reported.size() >= 180);

        QVERIFY(reopen());
        {
            SqlFile file(databasePath());
            QCOMPARE(file.scalar(QStringLiteral("PRAGMA integrity_check")).toString(),
                QStringLiteral("ok"));
        }
        const QList<ClipboardItem> listed = items();
        QSet<QString> listedIDs;
        // Each listed image has to have its file, which holds after a kill because the file is
        // written before its row is committed.
        for (const ClipboardItem &item : listed) {
            listedIDs.insert(item.id.toString(QUuid::WithoutBraces));
            if (const ImageMetadata *image = item.payload.imageValue())
                QVERIFY(QFileInfo::exists(directory() + QLatin1Char('/') + image->relativePath));
        }
        // Checked in one direction only. The history may hold an item more than was reported, when
        // the writer was killed after a commit but before printing the id.
        for (const QString &id : std::as_const(reported))
            QVERIFY2(listedIDs.contains(id), qPrintable(id));
    }
};
// The include that follows is needed because a class with Q_OBJECT is defined in a .cpp file: the
// code that moc generates for it has to be compiled together with the class.
CORVEL_TEST(HistoryRepositoryTest);
#include "historyrepositorytest.moc"
