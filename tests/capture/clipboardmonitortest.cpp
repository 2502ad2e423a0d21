/*
 * A scripted pasteboard hands changes to the clipboard monitor, and the tests check what reaches
 * the history and which signals report it. Many tests call poll() themselves with a chosen time,
 * so time windows are exact; others start the loop or let the pasteboard announce its changes.
 * Recording is tried on the main thread and on a thread of its own, which needs a history in a
 * file. Further tests lock the database from another connection to see captures wait, keep their
 * order or get lost at the limit. The signal changeSettled carries the change count and, if
 * something was recorded, the item.
 */
#include "capture/clipboardmonitor.h"

#include "persistence/historyrepository.h"
#include "persistence/imagefilestore.h"
#include "scriptedpasteboard.h"
#include "testimages.h"
#include "testregistry.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

namespace {

// A fixed moment in UTC. Tests pass it to poll() with seconds added, so results do not depend on
// the clock of the machine.
const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00Z"), Qt::ISODate);

// The texts in the history in the order of the repository, newest first. A failed fetch gives a
// marker instead of an empty list; otherwise a test that expects nothing recorded would pass on a
// broken history.
QStringList texts(const HistoryRepository &repository)
{
    QStringList result;
    const auto items = repository.fetchItems();
    if (!items)
        return {QStringLiteral("<fetch failed>")};
    for (const ClipboardItem &item : *items)
        result.append(
            item.payload.textValue() ? *item.payload.textValue() : QStringLiteral("<other>"));
    return result;
}

// What the history holds, newest first, whatever the kind.
QStringList contents(const HistoryRepository &repository)
{
    QStringList result;
    const auto items = repository.fetchItems();
    if (!items)
        return {QStringLiteral("<fetch failed>")};
    for (const ClipboardItem &item : *items) {
        // Texts over 40 characters appear by their length, so a copy of 2 * 1024 * 1024 characters
        // reads "text of 2097152" and a failed comparison does not print megabytes.
        if (const QString *text = item.payload.textValue())
            result.append(
                text->size() > 40 ? QStringLiteral("text of %1").arg(text->size()) : *text);
        else if (const ImageMetadata *image = item.payload.imageValue())
            result.append(QStringLiteral("image %1x%2").arg(image->width).arg(image->height));
        else if (const QList<FileReference> *files = item.payload.filesValue())
            result.append(QStringLiteral("%1 files").arg(files->size()));
        else
            result.append(QStringLiteral("<other>"));
    }
    return result;
}

// The fingerprint that suppress() takes, computed by the parser's own function so that a later
// copy of the same text matches it.
QString textFingerprint(const QString &text)
{
    return ClipboardParser::payloadFingerprint(ClipboardPayload::text(text));
}

// The history's write lock held by a connection of the test's own, as another
// program would hold it, until release() or the end of the scope.
class HeldHistory final
{
public:
    explicit HeldHistory(const QString &databasePath)
    {
        // The handle is a local variable, so only the registered name keeps the connection
        // afterwards. That lets the destructor remove it without Qt warning that it is still in
        // use.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(databasePath);
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write. m_held is true only if both the opening and this statement worked.
        m_held = database.open() && QSqlQuery(database).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~HeldHistory()
    {
        (void)release();
        // Passing false fetches the connection without opening it again. The temporary handle is
        // gone at the end of this statement, before the name is removed.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    // A copy would end the same transaction and remove the same connection a second time.
    HeldHistory(const HeldHistory &) = delete;
    HeldHistory &operator=(const HeldHistory &) = delete;

    [[nodiscard]] bool isHeld() const { return m_held; }
    // True also when there is nothing to release, so it can be called again. The flag is cleared
    // before the COMMIT, and the destructor therefore does not send a second one after a test has
    // released the lock itself.
    [[nodiscard]] bool release()
    {
        if (!m_held)
            return true;
        m_held = false;
        return QSqlQuery(QSqlDatabase::database(name, false)).exec(QStringLiteral("COMMIT"));
    }

private:
    // One fixed connection name, so only one object of this class may exist at a time: adding a
    // connection under a name in use replaces the earlier one.
    static constexpr QLatin1StringView name {"held-history"};
    bool m_held = false;
};

} // namespace

class ClipboardMonitorTest : public QObject
{
    Q_OBJECT

    // Recording off the main thread needs a history in a file: a second connection
    // reads and writes the same database.
    struct FileFixture
    {
        FileFixture()
            : repository(std::move(*HistoryRepository::open(folder.path())))
            , monitor(pasteboard, *repository, [this] { return settings; })
        { }
        // The order of the members matters. The repository is opened from the folder's path and
        // the monitor refers to the pasteboard and the repository, so each comes after what it
        // needs. Destruction runs the other way: the monitor goes first and the folder last, once
        // the database in it is closed.
        QTemporaryDir folder;
        ScriptedPasteboard pasteboard;
        AppSettings settings;
        std::unique_ptr<HistoryRepository> repository;
        ClipboardMonitor monitor;
    };

    // The same arrangement with a history in memory, for tests that record on the main thread. The
    // monitor asks for the settings through the lambda, so a test can change them between two
    // polls. The lambda holds the fixture's address, so a fixture must stay where it was built.
    struct Fixture
    {
        Fixture()
            : repository(std::move(*HistoryRepository::openInMemory()))
            , monitor(pasteboard, *repository, [this] { return settings; })
        { }
        ScriptedPasteboard pasteboard;
        AppSettings settings;
        std::unique_ptr<HistoryRepository> repository;
        ClipboardMonitor monitor;
    };

private Q_SLOTS:
    void contentPresentAtCreationIsNotRecorded()
    {
        ScriptedPasteboard pasteboard;
        // Copied before the monitor exists: the monitor has to note the change count when it is
        // created and treat that change as seen.
        pasteboard.copyText(QStringLiteral("before"));
        auto repository = std::move(*HistoryRepository::openInMemory());
        ClipboardMonitor monitor(pasteboard, *repository, [] { return AppSettings {}; });

        QVERIFY(monitor.poll(start));
        QCOMPARE(texts(*repository), QStringList());

        pasteboard.copyText(QStringLiteral("after"));
        QVERIFY(monitor.poll(start));
        QCOMPARE(texts(*repository), QStringList {QStringLiteral("after")});
    }

    void sameTextTwiceRefreshesOneItem()
    {
        Fixture f;
        f.pasteboard.copyText(QStringLiteral("hello"));
        QVERIFY(f.monitor.poll(start));
        // Something else in between puts "hello" in second place, so the refresh has to move it
        // back to the front. It keeps its creation time and takes the time of the second copy, 60
        // seconds later, as its last use.
        f.pasteboard.copyText(QStringLiteral("other"));
        QVERIFY(f.monitor.poll(start.addSecs(10)));
        f.pasteboard.copyText(QStringLiteral("hello"));
        QVERIFY(f.monitor.poll(start.addSecs(60)));

        const auto items = f.repository->fetchItems();
        QVERIFY(items);
        QCOMPARE(items->size(), 2);
        QCOMPARE(*items->first().payload.textValue(), QStringLiteral("hello"));
        QCOMPARE(items->first().createdAt, start);
        QCOMPARE(items->first().lastUsedAt, start.addSecs(60));
    }

    // Each row: the suppressed text, what is copied and when (seconds after the
    // suppression was set, which ends two seconds after it), and the outcome.
    void suppression_data()
    {
        // The window ends at second 2 and includes it: an echo at 2 is swallowed, one at 3 is
        // recorded. A suppression is good for one echo, so of two copies at second 1 the second is
        // recorded. Other content uses it up only when the window is over.
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<QList<int>>("seconds");
        QTest::addColumn<QStringList>("recorded");
        QTest::addColumn<bool>("suppressionLeft");

        const QString echo = QStringLiteral("echo");
        const QString other = QStringLiteral("other");
        QTest::addRow("echo inside the window is swallowed once")
            << QStringList {echo} << QList<int> {1} << QStringList {} << false;
        QTest::addRow("second echo right after is recorded")
            << QStringList {echo, echo} << QList<int> {1, 1} << QStringList {echo} << false;
        QTest::addRow("echo at the very end of the window is swallowed")
            << QStringList {echo} << QList<int> {2} << QStringList {} << false;
        QTest::addRow("echo after the window is recorded and clears it")
            << QStringList {echo} << QList<int> {3} << QStringList {echo} << false;
        QTest::addRow("other content inside the window keeps it")
            << QStringList {other} << QList<int> {1} << QStringList {other} << true;
        QTest::addRow("other content after the window clears it")
            << QStringList {other} << QList<int> {3} << QStringList {other} << false;
    }

    void suppression()
    {
        QFETCH(QStringList, copies);
        QFETCH(QList<int>, seconds);
        QFETCH(QStringList, recorded);
        QFETCH(bool, suppressionLeft);

        Fixture f;
        f.monitor.suppress(textFingerprint(QStringLiteral("echo")), start.addSecs(2));
        for (qsizetype i = 0; i < copies.size(); ++i) {
            f.pasteboard.copyText(copies[i]);
            // One poll for each copy, because the pasteboard holds just the latest snapshot and
            // two copies before a poll would leave one to find.
            QVERIFY(f.monitor.poll(start.addSecs(seconds[i])));
        }
        QCOMPARE(texts(*f.repository), recorded);
        QCOMPARE(f.monitor.suppression().has_value(), suppressionLeft);
    }

    void filteredCaptureLeavesSuppressionInPlace()
    {
        Fixture f;
        f.monitor.suppress(textFingerprint(QStringLiteral("echo")), start.addSecs(2));
        // The source is an application that the privacy filter refuses. The refused capture has
        // the suppressed fingerprint and yet must not use the suppression up; the same text from
        // an ordinary source is then still swallowed.
        f.pasteboard.copyText(QStringLiteral("echo"), QStringLiteral("com.bitwarden.desktop"));
        QVERIFY(f.monitor.poll(start.addSecs(1)));
        QVERIFY(f.monitor.suppression().has_value());

        f.pasteboard.copyText(QStringLiteral("echo"));
        QVERIFY(f.monitor.poll(start.addSecs(1)));
        QCOMPARE(texts(*f.repository), QStringList());
    }

    void pausedChangesAreConsumedNotRecorded()
    {
        Fixture f;
        f.settings.recordingPaused = true;
        f.pasteboard.copyText(QStringLiteral("secret while paused"));
        QVERIFY(f.monitor.poll(start));
        // The change counts as seen although nothing was recorded. Otherwise the first poll after
        // the pause would record what was copied during it.
        QCOMPARE(f.monitor.lastChangeCount(), f.pasteboard.count);

        f.settings.recordingPaused = false;
        QVERIFY(f.monitor.poll(start.addSecs(1)));
        QCOMPARE(texts(*f.repository), QStringList());

        // The same text copied again is a new change and is recorded: the pause leaves nothing
        // behind that would block the content itself.
        f.pasteboard.copyText(QStringLiteral("secret while paused"));
        QVERIFY(f.monitor.poll(start.addSecs(2)));
        QCOMPARE(texts(*f.repository), QStringList {QStringLiteral("secret while paused")});
    }

    void nothingRecordableConsumesTheChange()
    {
        Fixture f;
        f.pasteboard.copyText(QString());
        QVERIFY(f.monitor.poll(start));
        QCOMPARE(f.monitor.lastChangeCount(), f.pasteboard.count);
        f.pasteboard.current.reset();
        // The count is raised by hand, because emptying the current snapshot does not announce a
        // new change. Without this the poll would have nothing to look at, and the case of a
        // change with no snapshot would go untested.
        f.pasteboard.count++;
        QVERIFY(f.monitor.poll(start));
        QCOMPARE(f.monitor.lastChangeCount(), f.pasteboard.count);
        QCOMPARE(texts(*f.repository), QStringList());
    }

    void failedRecordIsReportedAndNotRetried()
    {
        // Images cannot be stored when the images folder is a file.
        QTemporaryDir root;
        // A plain file takes the name of the images folder, so the folder cannot be created and
        // storing the picture fails with a file system error. The text copied later needs no such
        // folder and is recorded.
        QFile blocker(root.filePath(QStringLiteral("Images")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ScriptedPasteboard pasteboard;
        auto repository = std::move(*HistoryRepository::openInMemory(ImageFileStore(root.path())));
        ClipboardMonitor monitor(pasteboard, *repository, [] { return AppSettings {}; });

        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QByteArray png = encodedImage(image, "PNG");
        QVERIFY(!png.isEmpty());
        PasteboardSnapshot snapshot;
        snapshot.imageData = png;
        snapshot.imageSize = PixelSize {4, 3};
        pasteboard.copy(snapshot);

        const auto failed = monitor.poll(start);
        QVERIFY(!failed);
        QCOMPARE(failed.error().kind(), Error::Kind::fileSystem);
        // The next poll succeeds because the failed change was consumed. If it were tried again,
        // each poll would fail on the same picture.
        QVERIFY(monitor.poll(start.addSecs(1)));
        QCOMPARE(repository->fetchItems()->size(), 0);

        pasteboard.copyText(QStringLiteral("next"));
        QVERIFY(monitor.poll(start.addSecs(2)));
        QCOMPARE(texts(*repository), QStringList {QStringLiteral("next")});
    }

    // Each row: a change, and whether it settles as the item it was recorded as.
    void everyChangeSettles_data()
    {
        // Apart from the expected outcome, each row after the first differs from it in one column,
        // so the outcome can be put down to that one difference.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bundleIdentifier");
        QTest::addColumn<QSet<QString>>("declaredTypes");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("ourOwnWrite");
        QTest::addColumn<bool>("recorded");

        const QString editor = QStringLiteral("org.example.Editor");
        const QString text = QStringLiteral("settled");
        QTest::addRow("recorded") << text << editor << QSet<QString> {} << false << false << true;
        QTest::addRow("password manager") << text << QStringLiteral("org.keepassxc.KeePassXC")
                                          << QSet<QString> {} << false << false << false;
        QTest::addRow("concealed")
            << text << editor << QSet<QString> {QStringLiteral("org.nspasteboard.ConcealedType")}
            << false << false << false;
        QTest::addRow("paused") << text << editor << QSet<QString> {} << true << false << false;
        QTest::addRow("nothing recordable")
            << QString() << editor << QSet<QString> {} << false << false << false;
        QTest::addRow("echo of our own write")
            << text << editor << QSet<QString> {} << false << true << false;
    }

    void everyChangeSettles()
    {
        QFETCH(QString, text);
        QFETCH(QString, bundleIdentifier);
        QFETCH(QSet<QString>, declaredTypes);
        QFETCH(bool, paused);
        QFETCH(bool, ourOwnWrite);
        QFETCH(bool, recorded);

        Fixture f;
        QSignalSpy settled(&f.monitor, &ClipboardMonitor::changeSettled);
        // What the clipboard held before: the refused change must not settle as it.
        f.pasteboard.copyText(QStringLiteral("before"));
        QVERIFY(f.monitor.poll(start));
        // The copy made beforehand has settled, so the change under test is the second entry of
        // the spy, at index 1.
        QCOMPARE(settled.size(), 1);

        f.settings.recordingPaused = paused;
        if (ourOwnWrite)
            f.monitor.suppress(textFingerprint(text), start.addSecs(2));
        f.pasteboard.copyText(text, bundleIdentifier, declaredTypes);
        QVERIFY(f.monitor.poll(start.addSecs(1)));
        QCOMPARE(settled.size(), 2);
        // The first argument is the change count. The second is an optional item, which stays
        // empty when the change was seen but not recorded.
        QCOMPARE(settled[1][0].toLongLong(), f.pasteboard.count);
        const auto item = settled[1][1].value<std::optional<ClipboardItem>>();
        QCOMPARE(item.has_value(), recorded);
        if (recorded) {
            // The id has to be that of the stored item, so a listener can look it up in the
            // history.
            QCOMPARE(item->id, f.repository->fetchItems()->first().id);
            QVERIFY(item->payload.textValue());
            QCOMPARE(*item->payload.textValue(), text);
        }
        // No change, nothing to settle.
        QVERIFY(f.monitor.poll(start.addSecs(2)));
        QCOMPARE(settled.size(), 2);
    }

    void aRefreshSettlesAsTheItemItRefreshed()
    {
        Fixture f;
        QSignalSpy settled(&f.monitor, &ClipboardMonitor::changeSettled);
        f.pasteboard.copyText(QStringLiteral("again"));
        QVERIFY(f.monitor.poll(start));
        f.pasteboard.copyText(QStringLiteral("between"));
        QVERIFY(f.monitor.poll(start.addSecs(1)));
        f.pasteboard.copyText(QStringLiteral("again"));
        QVERIFY(f.monitor.poll(start.addSecs(2)));
        QCOMPARE(settled.size(), 3);
        const auto first = settled[0][1].value<std::optional<ClipboardItem>>();
        const auto refreshed = settled[2][1].value<std::optional<ClipboardItem>>();
        QVERIFY(first && refreshed);
        // The third change settles with the id of the first and with the new time of use, so a
        // listener sees the existing item and not a second one.
        QCOMPARE(refreshed->id, first->id);
        QCOMPARE(refreshed->lastUsedAt, start.addSecs(2));
    }

    void aChangeKeptForABusyHistorySettlesOnceRecorded()
    {
        QTemporaryDir folder;
        auto repository = std::move(*HistoryRepository::open(folder.path()));
        ScriptedPasteboard pasteboard;
        ClipboardMonitor monitor(pasteboard, *repository, [] { return AppSettings {}; });
        QSignalSpy settled(&monitor, &ClipboardMonitor::changeSettled);
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "locker");
        other.setDatabaseName(folder.filePath(QStringLiteral("history.sqlite3")));
        QVERIFY(other.open());
        // Holds the write lock, so the monitor can read the history but not write to it.
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));

        int lost = 0;
        connect(&monitor, &ClipboardMonitor::recordingFailed, [&lost] { ++lost; });
        pasteboard.copyText(QStringLiteral("while locked"));
        // The poll succeeds although nothing is stored yet. The capture is kept as pending and has
        // not settled, and no loss is announced.
        QVERIFY(monitor.poll(start));
        QCOMPARE(monitor.pendingCount(), 1);
        QCOMPARE(settled.size(), 0);

        QVERIFY(QSqlQuery(other).exec(QStringLiteral("COMMIT")));
        // No further poll is made: the monitor has to try again by itself once the lock is gone.
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 10000);
        QCOMPARE(settled[0][0].toLongLong(), pasteboard.count);
        const auto item = settled[0][1].value<std::optional<ClipboardItem>>();
        QVERIFY(item);
        QVERIFY(item->payload.textValue());
        QCOMPARE(*item->payload.textValue(), QStringLiteral("while locked"));
        QCOMPARE(lost, 0);
        other.close();
        // The handle must be dropped before the name is removed, or Qt warns that the connection
        // is still in use.
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    }

    void loopPollsAtOnceAndStopsImmediately()
    {
        Fixture f;
        f.pasteboard.copyText(QStringLiteral("first"));
        // An interval of an hour means that whatever is recorded within the test comes from the
        // poll made at once. The second call must not add another loop.
        f.monitor.start(1h);
        f.monitor.start(1h);
        QVERIFY(f.monitor.isRunning());
        QTRY_COMPARE(texts(*f.repository), QStringList {QStringLiteral("first")});
        // A second loop would have polled at once too.
        QCOMPARE(f.pasteboard.changeCountReads, 2);

        f.monitor.stop();
        QVERIFY(!f.monitor.isRunning());
        f.pasteboard.copyText(QStringLiteral("after stop"));
        QTest::qWait(50);
        QCOMPARE(texts(*f.repository), QStringList {QStringLiteral("first")});

        // Started again, the loop finds the copy made while it was stopped, so stopping had not
        // marked that change as seen.
        f.monitor.start(10ms);
        QTRY_COMPARE(texts(*f.repository).size(), 2);
    }

    // With a reader that announces every change the safety poll has nothing to find,
    // so it waits longer each time; a change that only the poll found means
    // announcements go missing, and the short interval is back until they arrive again.
    void safetyPollBacksOffWhileAnnouncementsArrive()
    {
        Fixture f;
        f.pasteboard.announces = true;
        f.monitor.start(5ms);
        // 80 ms is sixteen times the interval given to start().
        QTRY_VERIFY(f.monitor.pollInterval() >= 80ms);

        f.pasteboard.announces = false;
        // Copied without an announcement, so only the poll can find it. That tells the monitor
        // that announcements cannot be relied on.
        f.pasteboard.copyText(QStringLiteral("missed"));
        QTRY_COMPARE_WITH_TIMEOUT(
            texts(*f.repository), QStringList {QStringLiteral("missed")}, 5000);
        QCOMPARE(f.monitor.pollInterval(), 5ms);
        const int reads = f.pasteboard.changeCountReads;
        // Five more reads that find nothing must leave the interval short. Only an announcement
        // that arrives may let it grow again.
        QTRY_VERIFY(f.pasteboard.changeCountReads >= reads + 5);
        QCOMPARE(f.monitor.pollInterval(), 5ms);

        f.pasteboard.announces = true;
        f.pasteboard.copyText(QStringLiteral("announced"));
        // Compared without waiting, since an announced copy is recorded before copyText() returns.
        // value(0) gives an empty string if the list is empty, where first() would abort.
        QCOMPARE(texts(*f.repository).value(0), QStringLiteral("announced"));
        QTRY_VERIFY(f.monitor.pollInterval() >= 80ms);
    }

    void readerThatNeverAnnouncesIsPolledAtTheInterval()
    {
        Fixture f;
        f.monitor.start(5ms);
        // Ten reads that find nothing, and the interval stays at 5 ms: a quiet clipboard alone is
        // no reason to wait longer. Without announcements a longer wait would delay every copy.
        QTRY_VERIFY(f.pasteboard.changeCountReads >= 10);
        QCOMPARE(f.monitor.pollInterval(), 5ms);
        f.pasteboard.copyText(QStringLiteral("polled"));
        QTRY_COMPARE(texts(*f.repository), QStringList {QStringLiteral("polled")});
        QCOMPARE(f.monitor.pollInterval(), 5ms);
    }

    void announcedChangesAreRecordedAtOnceAndInOrder()
    {
        Fixture f;
        f.pasteboard.announces = true;
        // Not running: an announcement records nothing, and consumes nothing.
        f.pasteboard.copyText(QStringLiteral("before start"));
        QCOMPARE(texts(*f.repository), QStringList());
        // Zero is the count from creation, when nothing had been copied. Had the announcement been
        // consumed here, the started loop would miss this copy.
        QCOMPARE(f.monitor.lastChangeCount(), 0);

        // The first poll of a started loop takes what came before.
        f.monitor.start(1h);
        QTRY_COMPARE(texts(*f.repository), QStringList {QStringLiteral("before start")});
        // Each copy is recorded while the reader announces it, before the next one
        // replaces the snapshot: no event loop turn, no timer.
        for (const char *text : {"one", "two", "three"})
            f.pasteboard.copyText(QString::fromLatin1(text));
        QCOMPARE(texts(*f.repository),
            (QStringList {QStringLiteral("three"), QStringLiteral("two"), QStringLiteral("one"),
                QStringLiteral("before start")}));

        f.monitor.stop();
        f.pasteboard.copyText(QStringLiteral("after stop"));
        QCOMPARE(texts(*f.repository).size(), 4);
    }

    void announcementAfterTheMonitorIsGoneDoesNothing()
    {
        ScriptedPasteboard pasteboard;
        pasteboard.announces = true;
        auto repository = std::move(*HistoryRepository::openInMemory());
        {
            ClipboardMonitor monitor(pasteboard, *repository, [] { return AppSettings {}; });
            // Started, so the monitor was taking announcements when it went. The pasteboard
            // outlives it and announces once more, which must not reach the destroyed object.
            monitor.start(1h);
        }
        pasteboard.copyText(QStringLiteral("late"));
        QCOMPARE(texts(*repository), QStringList());
    }

    void failedRecordIsLogged()
    {
        ScriptedPasteboard pasteboard;
        pasteboard.announces = true;
        auto repository = std::move(*HistoryRepository::openInMemory());
        // The last argument is the clock. An announced change has no caller to pass a time, so the
        // monitor asks this function, and the invalid time it returns makes the repository refuse
        // the capture.
        ClipboardMonitor monitor(
            pasteboard, *repository, [] { return AppSettings {}; }, PrivacyFilter::standard(),
            [] { return QDateTime(); });
        monitor.start(1h);
        // Must be set up before the copy that causes the message. The test also fails if the
        // message never comes.
        QTest::ignoreMessage(QtWarningMsg,
            "A capture was not recorded: 数据库操作失败（the capture has no valid time）");
        pasteboard.copyText(QStringLiteral("never stored"));
        QCOMPARE(texts(*repository), QStringList());
    }

    // Each capture the history cannot take is an error of its poll; only the first of
    // a run of them is announced, and one recorded in between starts a new run. A
    // capture kept for a busy history is not lost.
    void lossesAreAnnouncedOncePerRun()
    {
        Fixture f;
        QStringList announced;
        connect(&f.monitor, &ClipboardMonitor::recordingFailed,
            [&announced](const Error &error) { announced.append(error.detail()); });
        // An invalid capture time is what the repository refuses.
        const QList<std::pair<const char *, bool>> copies {
            {"one", true}, {"two", false}, {"three", false}, {"four", true}, {"five", false}};
        QList<bool> polled;
        for (const auto &[text, recordable] : copies) {
            f.pasteboard.copyText(QString::fromLatin1(text));
            // Each failed poll returns its own error, also the one that is not announced.
            polled.append(f.monitor.poll(recordable ? start : QDateTime()).has_value());
        }
        QCOMPARE(polled, (QList<bool> {true, false, false, true, false}));
        QCOMPARE(
            texts(*f.repository), (QStringList {QStringLiteral("four"), QStringLiteral("one")}));
        QCOMPARE(announced,
            (QStringList {QStringLiteral("the capture has no valid time"),
                QStringLiteral("the capture has no valid time")}));
    }

    // Another process holding the database's write lock for seconds: the copies made
    // meanwhile wait and are recorded in order once it lets go, and the main thread
    // never waits long for it.
    void copiesWaitForABusyDatabase()
    {
        QTemporaryDir folder;
        auto repository = std::move(*HistoryRepository::open(folder.path()));
        ScriptedPasteboard pasteboard;
        pasteboard.announces = true;
        ClipboardMonitor monitor(pasteboard, *repository, [] { return AppSettings {}; });
        monitor.start(1h);

        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
        other.setDatabaseName(folder.filePath(QStringLiteral("history.sqlite3")));
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));
        // The lock lasts 3 seconds, while the five copies below take about 1.5 seconds at 300 ms
        // each. It is therefore still held when the test checks that nothing has been recorded.
        QTimer::singleShot(3000, [&other] { QSqlQuery(other).exec(QStringLiteral("COMMIT")); });

        qint64 longestStall = 0;
        QStringList copied;
        for (int i = 0; i < 5; ++i) {
            // Put at the front so that the list is newest first, the order in which texts()
            // returns the history.
            copied.prepend(QStringLiteral("while locked %1").arg(i));
            QElapsedTimer stall;
            stall.start();
            // The reader announces the copy, so the monitor's attempt to record runs inside this
            // call. The time measured is what the main thread spends on the locked database.
            pasteboard.copyText(copied.first());
            longestStall = std::max(longestStall, stall.elapsed());
            QTest::qWait(300);
        }
        QCOMPARE(texts(*repository), QStringList());
        QVERIFY(monitor.pendingCount() > 0);
        qInfo("longest wait of the main thread on the locked database: %lld ms", longestStall);
        QVERIFY2(longestStall < 500, qPrintable(QString::number(longestStall)));

        QTRY_COMPARE_WITH_TIMEOUT(texts(*repository), copied, 10000);
        QCOMPARE(monitor.pendingCount(), 0);
        // With nothing left waiting, a copy is again recorded before the call returns.
        pasteboard.copyText(QStringLiteral("after"));
        QCOMPARE(texts(*repository).first(), QStringLiteral("after"));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    void offMainThreadNeedsASecondConnection()
    {
        Fixture f;
        // A database in memory belongs to its one connection, so the thread could not open it
        // beside the first. The call returns an error, and the monitor goes on recording on the
        // main thread.
        const auto away = f.monitor.recordOffMainThread();
        QVERIFY(!away);
        // Still recorded, here.
        f.pasteboard.copyText(QStringLiteral("in memory"));
        QVERIFY(f.monitor.poll(start));
        QCOMPARE(texts(*f.repository), QStringList {QStringLiteral("in memory")});
    }

    // The history's thread cannot open the file (it no longer says it is a history of
    // ours, which the main connection checked when it opened it): the copies taken
    // meanwhile are recorded on the main thread, in order and with our own write left
    // out, and so is every later one, at once.
    void copiesTheThreadCannotRecordAreRecordedHere()
    {
        FileFixture f;
        QVERIFY(f.monitor.recordOffMainThread());
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "foreign");
            other.setDatabaseName(f.folder.filePath(QStringLiteral("history.sqlite3")));
            QVERIFY(other.open());
            // Changes the mark that tells whose database the file is. The connection that is
            // already open goes on working, but a new one is refused, as the check of openBeside()
            // below confirms. This comes after recordOffMainThread() has succeeded, so the failure
            // appears only when the thread sets to work.
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("PRAGMA application_id = 7")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        QVERIFY(!f.repository->openBeside());
        QSignalSpy settled(&f.monitor, &ClipboardMonitor::changeSettled);
        QSignalSpy failed(&f.monitor, &ClipboardMonitor::recordingFailed);

        f.monitor.suppress(textFingerprint(QStringLiteral("echo")), start.addSecs(10));
        const QStringList copies {
            QStringLiteral("first"), QStringLiteral("echo"), QStringLiteral("second")};
        for (qsizetype i = 0; i < copies.size(); ++i) {
            f.pasteboard.copyText(copies[i]);
            // The polls succeed at seconds 0, 1 and 2. The window ends at second 10, so the echo
            // in the middle falls inside it.
            QVERIFY(f.monitor.poll(start.addSecs(i)));
        }
        QTRY_COMPARE(settled.size(), 3);
        QCOMPARE(texts(*f.repository),
            (QStringList {QStringLiteral("second"), QStringLiteral("first")}));
        QVERIFY(settled[0][1].value<std::optional<ClipboardItem>>());
        QVERIFY(!settled[1][1].value<std::optional<ClipboardItem>>());
        QVERIFY(settled[2][1].value<std::optional<ClipboardItem>>());
        QVERIFY(!f.monitor.suppression());
        // Changing over to the main thread loses nothing, so no loss may be announced.
        QCOMPARE(failed.size(), 0);

        f.pasteboard.copyText(QStringLiteral("later"));
        // Recorded by the time poll() returns, with no waiting in the test: the monitor has
        // stopped handing captures to the thread.
        QVERIFY(f.monitor.poll(start.addSecs(5)));
        QCOMPARE(texts(*f.repository).first(), QStringLiteral("later"));
        QCOMPARE(settled.size(), 4);
        QCOMPARE(f.monitor.pendingCount(), 0);
    }

    // Copies of every size in quick succession, some of them again: each is recorded,
    // announced and settled in the order it was copied, the announcements and the
    // settling on the main thread.
    void offMainThreadBurstIsRecordedInOrder()
    {
        FileFixture f;
        QVERIFY(f.monitor.recordOffMainThread());
        f.pasteboard.announces = true;

        QStringList announced;
        auto onMainThread = true;
        auto announce = [&](const ClipboardItem &item, const char *how) {
            onMainThread = onMainThread
                && QThread::currentThread() == QCoreApplication::instance()->thread();
            announced.append(item.id.toString() + QLatin1Char(' ') + QLatin1String(how));
        };
        connect(f.repository.get(), &HistoryRepository::itemInserted, this,
            [&](const ClipboardItem &item) { announce(item, "inserted"); });
        connect(f.repository.get(), &HistoryRepository::itemRefreshed, this,
            [&](const ClipboardItem &item) { announce(item, "refreshed"); });
        QStringList settled;
        QList<qint64> settledChanges;
        connect(&f.monitor, &ClipboardMonitor::changeSettled, this,
            [&](qint64 changeCount, const std::optional<ClipboardItem> &item) {
                onMainThread = onMainThread
                    && QThread::currentThread() == QCoreApplication::instance()->thread();
                settledChanges.append(changeCount);
                if (item)
                    settled.append(item->id.toString());
            });

        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        PasteboardSnapshot image;
        image.imageData = encodedImage(picture, "PNG");
        image.imageSize = PixelSize {640, 360};
        PasteboardSnapshot files;
        for (int i = 0; i < 2000; ++i)
            files.fileURLs.append(QUrl::fromLocalFile(QStringLiteral("/tmp/file%1.txt").arg(i)));
        // Two million characters, a picture and 2000 files take longer to store than the short
        // texts that follow them. If a short one could overtake a long one, the order below would
        // show it.
        const QString big(2 * 1024 * 1024, QLatin1Char('b'));

        f.monitor.start(1h);
        QTRY_VERIFY(f.pasteboard.changeCountReads > 0);
        f.pasteboard.copyText(QStringLiteral("first"));
        f.pasteboard.copyText(big);
        f.pasteboard.copy(image);
        f.pasteboard.copyText(QStringLiteral("small"));
        f.pasteboard.copy(files);
        // Copied for the second time, so this is a refresh: seven changes but six items, with
        // "first" moved up to second place.
        f.pasteboard.copyText(QStringLiteral("first"));
        f.pasteboard.copyText(QStringLiteral("last"));
        QTRY_COMPARE(settledChanges.size(), 7);

        // A new pasteboard counts from zero, so the seven copies have the counts 1 to 7, and they
        // must settle in that order.
        QCOMPARE(settledChanges, (QList<qint64> {1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(contents(*f.repository),
            (QStringList {QStringLiteral("last"), QStringLiteral("first"),
                QStringLiteral("2000 files"), QStringLiteral("small"),
                QStringLiteral("image 640x360"), QStringLiteral("text of 2097152")}));
        QCOMPARE(settled.size(), 7);
        QStringList expected;
        // Index 5 is the sixth copy, the second "first"; the other six are new items. Its id must
        // equal that of index 0.
        for (qsizetype i = 0; i < settled.size(); ++i)
            expected.append(
                settled[i] + (i == 5 ? QStringLiteral(" refreshed") : QStringLiteral(" inserted")));
        QCOMPARE(announced, expected);
        QCOMPARE(settled[5], settled[0]);
        QVERIFY(onMainThread);
        QCOMPARE(f.monitor.pendingCount(), 0);
    }

    // The same table as above, the captures taken one right after the other while the
    // earlier ones are still being recorded.
    void suppressionOffMainThread_data() { suppression_data(); }

    void suppressionOffMainThread()
    {
        QFETCH(QStringList, copies);
        QFETCH(QList<int>, seconds);
        QFETCH(QStringList, recorded);
        QFETCH(bool, suppressionLeft);

        FileFixture f;
        QVERIFY(f.monitor.recordOffMainThread());
        f.monitor.suppress(textFingerprint(QStringLiteral("echo")), start.addSecs(2));
        for (qsizetype i = 0; i < copies.size(); ++i) {
            f.pasteboard.copyText(copies[i]);
            // Returns without waiting for the thread, so a capture may be polled while the one
            // before it is still away. The outcome has to be the same as on the main thread,
            // including whether a suppression is left.
            QVERIFY(f.monitor.poll(start.addSecs(seconds[i])));
        }
        // The thread has to finish first; until then the history and the suppression may not show
        // the last capture.
        QTRY_COMPARE(f.monitor.pendingCount(), 0);
        QCOMPARE(texts(*f.repository), recorded);
        QCOMPARE(f.monitor.suppression().has_value(), suppressionLeft);
    }

    // Our own write of content that was copied just before: the earlier copy, still
    // being recorded when the write is suppressed, is recorded; the write is not.
    void suppressionSetWhileACopyIsBeingRecorded_data()
    {
        QTest::addColumn<bool>("offMainThread");
        QTest::addRow("on the main thread") << false;
        QTest::addRow("off the main thread") << true;
    }

    void suppressionSetWhileACopyIsBeingRecorded()
    {
        QFETCH(bool, offMainThread);
        FileFixture f;
        if (offMainThread)
            QVERIFY(f.monitor.recordOffMainThread());
        QSignalSpy settled(&f.monitor, &ClipboardMonitor::changeSettled);
        // Four million characters make it likely that the first copy is still being recorded when
        // suppress() is called with the same fingerprint.
        const QString big = QString(4 * 1024 * 1024, QLatin1Char('e'));
        f.pasteboard.copyText(big, QStringLiteral("org.example.Other"));
        QVERIFY(f.monitor.poll(start));
        f.monitor.suppress(textFingerprint(big), start.addSecs(3));
        f.pasteboard.copyText(big, QStringLiteral("org.corvel.Corvel"));
        // Inside the window, which ends at second 3. The suppression has to match this second copy
        // by the order in which the two were taken, not by when their recording ends.
        QVERIFY(f.monitor.poll(start.addSecs(1)));
        QTRY_COMPARE(settled.size(), 2);

        const auto first = settled[0][1].value<std::optional<ClipboardItem>>();
        QVERIFY(first);
        QCOMPARE(first->source.bundleIdentifier, QStringLiteral("org.example.Other"));
        QVERIFY(!settled[1][1].value<std::optional<ClipboardItem>>());
        const auto items = f.repository->fetchItems();
        QCOMPARE(items->size(), 1);
        // The source is still that of the first copy, so our own write has not refreshed the item
        // either.
        QCOMPARE(items->first().source.bundleIdentifier, QStringLiteral("org.example.Other"));
        QVERIFY(!f.monitor.suppression());
    }

    // Another process holding the write lock: the copies taken meanwhile wait, and are
    // recorded in order once it lets go.
    void offMainThreadCopiesWaitForABusyDatabase()
    {
        FileFixture f;
        QVERIFY(f.monitor.recordOffMainThread());
        f.pasteboard.announces = true;
        f.monitor.start(1h);
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "away");
        other.setDatabaseName(f.folder.filePath(QStringLiteral("history.sqlite3")));
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));

        QStringList copied;
        for (int i = 0; i < 4; ++i) {
            copied.prepend(QStringLiteral("while locked %1").arg(i));
            f.pasteboard.copyText(copied.first());
            // The test ends the lock itself further down, so it is held through all four copies
            // however slow the machine is. The pauses give the thread time to try and fail.
            QTest::qWait(150);
        }
        QCOMPARE(texts(*f.repository), QStringList());
        QVERIFY(f.monitor.pendingCount() > 0);

        QVERIFY(QSqlQuery(other).exec(QStringLiteral("COMMIT")));
        QTRY_COMPARE_WITH_TIMEOUT(texts(*f.repository), copied, 10000);
        QCOMPARE(f.monitor.pendingCount(), 0);
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("away"));
    }

    // However long another process holds the history, at most maximumPending
    // captures wait for it: the next one is lost and said once, and those that waited
    // are recorded in order once it lets go.
    void tooManyWaitingCapturesLoseTheNext_data()
    {
        // The same two rows, since the limit applies on the main thread and off it.
        suppressionSetWhileACopyIsBeingRecorded_data();
    }

    void tooManyWaitingCapturesLoseTheNext()
    {
        QFETCH(bool, offMainThread);
        FileFixture f;
        if (offMainThread)
            QVERIFY(f.monitor.recordOffMainThread());
        QSignalSpy settled(&f.monitor, &ClipboardMonitor::changeSettled);
        QSignalSpy failed(&f.monitor, &ClipboardMonitor::recordingFailed);
        HeldHistory held(f.folder.filePath(QStringLiteral("history.sqlite3")));
        QVERIFY(held.isHeld());

        const auto waiting = qsizetype(ClipboardMonitor::maximumPending);
        QStringList kept;
        // One copy more than the limit: the indices 0 to maximumPending, the last of which is left
        // out of the expected history.
        for (qsizetype i = 0; i <= waiting; ++i) {
            const QString text = QStringLiteral("copy %1").arg(i);
            if (i < waiting)
                kept.prepend(text);
            f.pasteboard.copyText(text);
            // The poll of the copy that is lost succeeds too. Its loss shows only in the signals
            // checked below.
            QVERIFY(f.monitor.poll(start.addSecs(i)));
        }
        QCOMPARE(f.monitor.pendingCount(), waiting);
        QCOMPARE(settled.size(), 1);
        // Counts start at 1, so the last copy has the count maximumPending + 1. It settles at once
        // and without an item, while those before it have not settled yet.
        QCOMPARE(settled[0][0].toLongLong(), waiting + 1);
        QVERIFY(!settled[0][1].value<std::optional<ClipboardItem>>());
        QCOMPARE(failed.size(), 1);

        QVERIFY(held.release());
        QTRY_COMPARE_WITH_TIMEOUT(f.monitor.pendingCount(), 0, 30000);
        QCOMPARE(texts(*f.repository), kept);
        // The captures that waited settle after the lost one, each once, and no second loss is
        // announced.
        QCOMPARE(settled.size(), waiting + 1);
        QCOMPARE(failed.size(), 1);
    }

    // The end of the run: whatever was taken is stored and settled by the time
    // finishRecording() returns, so that a clearing right after leaves nothing.
    void finishRecordingStoresWhatWasTaken()
    {
        FileFixture f;
        QVERIFY(f.monitor.recordOffMainThread());
        QSignalSpy settled(&f.monitor, &ClipboardMonitor::changeSettled);
        QSignalSpy inserted(f.repository.get(), &HistoryRepository::itemInserted);
        f.pasteboard.copyText(QString(4 * 1024 * 1024, QLatin1Char('q')));
        QVERIFY(f.monitor.poll(start));
        f.pasteboard.copyText(QStringLiteral("just before the end"));
        QVERIFY(f.monitor.poll(start.addSecs(1)));
        // The checks that follow do not wait, so everything must be stored and signalled when this
        // returns. The long text before the short one means that there is likely work left to
        // finish.
        f.monitor.finishRecording();

        QCOMPARE(contents(*f.repository),
            (QStringList {
                QStringLiteral("just before the end"), QStringLiteral("text of 4194304")}));
        QCOMPARE(settled.size(), 2);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(f.monitor.pendingCount(), 0);
        QVERIFY(f.repository->clearHistory());
        // Lets the event loop run, so that a recording or a signal left over from before the
        // clearing would show up in the checks below.
        QTest::qWait(50);
        QCOMPARE(contents(*f.repository), QStringList());
        QCOMPARE(settled.size(), 2);
    }

    // A capture still being recorded when the monitor goes neither crashes nor
    // reaches a listener afterwards.
    void monitorReleasedWhileRecording()
    {
        QTemporaryDir folder;
        auto repository = std::move(*HistoryRepository::open(folder.path()));
        ScriptedPasteboard pasteboard;
        int settled = 0;
        {
            ClipboardMonitor monitor(pasteboard, *repository, [] { return AppSettings {}; });
            QVERIFY(monitor.recordOffMainThread());
            connect(&monitor, &ClipboardMonitor::changeSettled, this, [&settled] { ++settled; });
            pasteboard.copyText(QString(4 * 1024 * 1024, QLatin1Char('r')));
            // The long text is probably still being stored when the scope ends and the monitor is
            // destroyed. The repository lives outside the scope, so it can be read afterwards.
            QVERIFY(monitor.poll(start));
        }
        // Events still queued are delivered here; none of them may call the listener of the
        // monitor that is gone.
        QTest::qWait(50);
        QCOMPARE(settled, 0);
        // What was away when it went is stored whole or not at all.
        QVERIFY(repository->fetchItems()->size() <= 1);
    }

    void releasedMonitorIsNotPolledAgain()
    {
        ScriptedPasteboard pasteboard;
        auto repository = std::move(*HistoryRepository::openInMemory());
        auto monitor = std::make_unique<ClipboardMonitor>(
            pasteboard, *repository, [] { return AppSettings {}; });
        monitor->start(5ms);
        // Several reads prove that the loop was running before the monitor goes. Without that, the
        // unchanged count afterwards would say nothing.
        QTRY_VERIFY(pasteboard.changeCountReads >= 3);
        monitor.reset();
        const int reads = pasteboard.changeCountReads;
        // Ten times the polling interval, enough for a timer left behind to fire and raise the
        // count.
        QTest::qWait(50);
        QCOMPARE(pasteboard.changeCountReads, reads);
    }
};

CORVEL_TEST(ClipboardMonitorTest);
#include "clipboardmonitortest.moc"
