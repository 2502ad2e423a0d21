/*
 * Drives a whole application model over a temporary history folder, a scripted clipboard and
 * recording paste fakes, and checks what reaches the database, the settings file, the notices and
 * the paste calls. Start hands the capability flags and delays to the model, so they are set on
 * the fixture before it; the fixture's lambdas read the rest, such as the frontmost application,
 * at the moment they are called. Work done by timers or beside the main thread shows up only
 * through the event loop, which is why many checks poll with the QTRY macros. Helpers open the
 * same database on connections of their own, standing for an earlier run or for another program.
 * The clock stands still, so ages and expiry times are exact.
 */
#include "app/appmodel.h"

#include "app/historyedits.h"
#include "app/historyfeed.h"
#include "app/historymaintenance.h"
#include "app/overlaycontroller.h"
#include "app/shortcutcontroller.h"
#include "appmodelfixture.h"
#include "foreignwritelock.h"
#include "pasteresultprinting.h"
#include "persistence/historyrepository.h"
#include "persistence/settingsstore.h"
#include "scopedfilesizelimit.h"
#include "shortcuts/shortcutpersistence.h"
#include "testregistry.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace std::chrono_literals;

namespace {

// The same fixed instant the model's clock returns, so now.addDays(-8) is exactly eight days old
// to the purge, whatever day the test runs.
const QDateTime now = AppModelFixture::now;

// Stores a text with the fingerprint computed from the same capture, without going through the
// clipboard or the monitor. A failing QVERIFY returns from this helper only: the failure is noted,
// but the calling test runs on.
void recordText(HistoryRepository &repository, const QString &text, const QDateTime &at)
{
    const ParsedClipboard capture = AppModelFixture::textCapture(text);
    QVERIFY(repository.record(capture, ClipboardParser::fingerprint(capture), at));
}

// "item 0" to "item count-1", the last a second before now.
void recordItems(const QString &directory, int count)
{
    // Opening gives a result that is checked first and then dereferenced twice, once for the value
    // and once for the pointer it holds. The repository is local, so it is gone before the calling
    // test starts its model.
    auto repository = HistoryRepository::open(directory);
    QVERIFY(repository);
    // With a count of 500, item 0 is stamped 500 seconds before now and item 499 one second
    // before, so the highest number is the newest and heads the list.
    for (int i = 0; i < count; ++i)
        recordText(**repository, QStringLiteral("item %1").arg(i), now.addSecs(i - count));
}

// Reads the folder through a repository of its own, so the answer is what was stored and not what
// a model holds in memory. A failure comes back as a list with one marker text: the comparison in
// the test then fails with a readable reason, where an empty list could pass for a cleared
// history.
QStringList storedTexts(const QString &directory)
{
    auto repository = HistoryRepository::open(directory);
    if (!repository)
        return {QStringLiteral("<cannot open>")};
    const auto items = (*repository)->fetchItems();
    if (!items)
        return {QStringLiteral("<cannot list>")};
    QStringList texts;
    // The text is dereferenced without a check, and it is null for an item that is not a text. Use
    // this only on histories that hold nothing but texts.
    for (const ClipboardItem &item : *items)
        texts.append(*item.payload.textValue());
    return texts;
}

// A view that notes, each time it is painted, the cards its session shows.
class NotingView final : public QWidget
{
public:
    // Both are kept by reference. The list belongs to the test and has to outlive the view,
    // because what was painted is read after the view has been destroyed.
    NotingView(OverlaySession &session, QList<QStringList> &paints)
        : m_session(session)
        , m_paints(paints)
    { }

protected:
    // Draws nothing. Each paint event appends one entry, even an empty one, so the length of the
    // list counts the drawings and each entry tells what the session held at that moment.
    void paintEvent(QPaintEvent *) override
    {
        QStringList cards;
        for (qsizetype card = 0; card < m_session.visibleCount(); ++card) {
            // An item without a text, such as an image, is noted by the label of its kind, so
            // every visible card leaves exactly one entry.
            const QString *text = m_session.visibleItem(card).payload.textValue();
            cards.append(text ? *text : m_session.visibleItem(card).payload.kindLabel());
        }
        m_paints.append(cards);
    }

private:
    OverlaySession &m_session;
    QList<QStringList> &m_paints;
};

// Runs a statement on the history's file from a connection of its own, as another
// program would.
bool runBehindTheHistory(const QString &path, const QString &statement)
{
    bool done = false;
    {
        // The inner scope ends the life of the connection object before removeDatabase, since Qt
        // warns about removing a connection that is still in use. The connection has a name of its
        // own because adding one under a name already taken would replace that connection.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "behind");
        other.setDatabaseName(path);
        // The query is a temporary and is gone by the end of this statement, before the connection
        // is closed. False stands for a failed opening as well as for a refused statement.
        done = other.open() && QSqlQuery(other).exec(statement);
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("behind"));
    return done;
}

// Reads through the model's own repository, which must exist. A failed read gives an empty list
// and an item without a text gives an empty string, so positions still match those of the history.
QStringList texts(const AppModel &model)
{
    QStringList result;
    for (const ClipboardItem &item :
        model.repository()->fetchItems().value_or(QList<ClipboardItem>()))
        result.append(item.payload.textValue() ? *item.payload.textValue() : QString());
    return result;
}

// The history folder on a small file system of its own that the test fills up and
// empties again: a tmpfs where this process may mount one, else a limit on the size
// of the files it writes.
class FullDisk final
{
public:
    explicit FullDisk(QString folder)
        : m_folder(std::move(folder))
    {
        // The folder has to exist to serve as a mount point. The object must be made before the
        // model opens its database there: a mount added later would hide the files already in the
        // folder.
        QDir().mkpath(m_folder);
        // Mounting needs a privilege the process may lack. A refusal is no test failure, it only
        // selects the other way of running out of room.
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0,
                        "size=4m,mode=0700")
            == 0;
        if (m_mounted)
            qInfo("The disk fills up: a 4 MiB tmpfs");
        else
            qInfo("The disk fills up: a limit on the file size, as mounting was refused (%s)",
                std::strerror(errno));
    }
    ~FullDisk()
    {
        // The limit goes first, so that nothing done later in the process is bound by it. This
        // must run after the model is gone and before the fixture removes its temporary folder,
        // because a folder that is still a mount point cannot be removed; declaring the disk
        // between the two gives that order.
        m_limit.reset();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // Takes away the room there is now; the database files stay as they are. False means only that
    // the filler could not be created, so the test can tell a broken setup from a full disk.
    bool fill()
    {
        if (!m_mounted) {
            // The limit is set to the size of the largest file in the folder. With files of 32 KiB
            // and 100 KiB it becomes 100 KiB: the larger one cannot grow at all, while the smaller
            // one may still grow up to that size.
            qint64 largest = 0;
            for (const QFileInfo &file : QDir(m_folder).entryInfoList(QDir::Files))
                largest = std::max(largest, file.size());
            m_limit.emplace(static_cast<rlim_t>(largest));
            return true;
        }
        // Unbuffered, so each write reaches the file system at once and running out of room is
        // seen at the page where it happens. A buffer would accept data that has nowhere to go.
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'f');
        // Writes whole pages until one is cut short or refused. The 4 MiB hold at most 1024 pages
        // of 4096 bytes, so the loop is bounded; it would not be on an ordinary disk, hence the
        // early return above when nothing was mounted.
        while (filler.write(page) == page.size()) { }
        return true;
    }

    // Serves both ways without asking which one is in use: resetting a limit that was not set and
    // removing a filler that is not there change nothing.
    void empty()
    {
        m_limit.reset();
        QFile::remove(m_folder + QStringLiteral("/filler"));
    }

private:
    QString m_folder;
    bool m_mounted = false;
    // Set only between fill and empty, and only where the tmpfs could not be mounted.
    std::optional<ScopedFileSizeLimit> m_limit;
};

// Every message logged while it lives, passed on as before.
class LogCapture final
{
public:
    LogCapture()
    {
        s_lines = &m_lines;
        // A Qt message handler is a plain function pointer, so this lambda cannot capture anything
        // and reaches the list and the earlier handler through static members. That allows one
        // capture at a time.
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                s_lines->append(message);
                s_previous(type, context, message);
            });
        s_previous = m_previous;
    }
    ~LogCapture()
    {
        // The earlier handler is put back before the pointer to the list is dropped, so that a
        // message logged after this point does not look for a list that is gone.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    // A copy would put the handler back twice, and destroying it would clear the shared pointer
    // while the first object still counts on it.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] const QStringList &lines() const { return m_lines; }

private:
    // Shared by all instances because the handler has no object of its own; it points into the one
    // living capture and is null otherwise.
    static inline QStringList *s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The notice line of the tray menu, when it shows one.
std::optional<QString> trayNotice(TrayIcon &tray)
{
    // The notice is recognised by its shape: a visible entry that is no separator and cannot be
    // chosen. The first such entry wins, so another disabled entry placed above it would be taken
    // for the notice.
    for (const QAction *action : tray.menu().actions()) {
        if (!action->isSeparator() && !action->isEnabled() && action->isVisible())
            return action->text();
    }
    return std::nullopt;
}

} // namespace

// Qt Test runs the private slots one by one as test cases. A slot ending in _data fills the table
// for the slot of the same name, which then runs once per row. Each case and each row builds its
// own fixture, so no history, setting or notice carries over.
class AppModelTest : public QObject
{
    Q_OBJECT

    using Fixture = AppModelFixture;

    // An item of the model's history, as the overlay shows it.
    static ClipboardItem item(AppModel &model, const QString &text)
    {
        // Records straight into the model's repository, without the clipboard, and then passes the
        // stored item through HistoryFeed::kept. The result is what a card holds, with a long text
        // cut to its start, and not the whole stored item.
        const ParsedClipboard capture = AppModelFixture::textCapture(text);
        const auto recorded
            = model.repository()->record(capture, ClipboardParser::fingerprint(capture), now);
        // The QVERIFY macro leaves with a bare return, which a function with a result cannot use,
        // so a failure here ends the whole run.
        if (!recorded)
            qFatal("cannot record: %s", qPrintable(recorded.error().description()));
        HistoryStore::Kept kept = HistoryFeed::kept({*recorded});
        return kept.items.first();
    }

private Q_SLOTS:
    void recordsCopiesMadeAfterStart()
    {
        Fixture f;
        auto model = f.start();
        QVERIFY(model->repository());
        QVERIFY(model->monitor() && model->monitor()->isRunning());

        // Start has filled f.pasteboard through the environment's factory. The model owns the
        // object, so the pointer is good only while the model lives and only if the factory ran.
        f.pasteboard->copyText(QStringLiteral("copied"));
        // The monitor polls every 5 ms from the event loop, so the copy cannot be there at once;
        // the macro keeps the loop running until it is.
        QTRY_COMPARE(model->repository()->fetchItems()->size(), 1);
    }

    void pausingTakesEffectAtTheNextCapture()
    {
        Fixture f;
        auto model = f.start();
        QSignalSpy changed(&model->settingsController(), &SettingsController::settingsChanged);
        // The second call sets the value already in force. One signal in all shows that a change
        // is announced for a difference, not for a call.
        model->settingsController().setRecordingPaused(true);
        model->settingsController().setRecordingPaused(true);
        QCOMPARE(changed.size(), 1);

        f.pasteboard->copyText(QStringLiteral("while paused"));
        // Waits until the monitor has passed over the paused copy. Without this, recording could
        // resume before the copy was looked at, and the test would no longer say anything about
        // pausing.
        QTRY_COMPARE(model->monitor()->lastChangeCount(), f.pasteboard->count);
        model->settingsController().setRecordingPaused(false);
        f.pasteboard->copyText(QStringLiteral("after"));
        // One item, the later one: the copy made while paused was dropped, not put aside and
        // recorded on resuming.
        QTRY_COMPARE(model->repository()->fetchItems()->size(), 1);
        QCOMPARE(*model->repository()->fetchItems()->first().payload.textValue(),
            QStringLiteral("after"));
    }

    void loadsStoredSettingsWhenNoneAreGiven()
    {
        Fixture f;
        AppSettings stored;
        // Both values differ from the defaults; with default values the comparison would hold even
        // if the stored settings were not read.
        stored.retention = HistoryRetention::oneYear;
        stored.soundEnabled = false;
        QVERIFY(SettingsPersistence(f.store).save(stored));
        // An explicit nullopt makes the model read the store itself, as the fixture's own default
        // argument would hand it ready-made settings.
        auto model = f.start(std::nullopt);
        QCOMPARE(model->settings(), stored);
    }

    // A file that is no history Corvel can use, or one that lost its history table:
    // Corvel runs without history and leaves the file as it was.
    void unusableDatabaseRunsWithoutHistory_data()
    {
        QTest::addColumn<bool>("damagedHistory");
        QTest::addRow("not a database") << false;
        QTest::addRow("a history without its history table") << true;
    }

    void unusableDatabaseRunsWithoutHistory()
    {
        QFETCH(bool, damagedHistory);
        Fixture f;
        const QString path = f.databasePath();
        if (damagedHistory) {
            {
                // The scope lets go of this repository before the table is dropped behind it.
                // Recording an item first makes the file a real history with content, which
                // differs from the foreign file of the other row in being a valid database.
                auto repository = HistoryRepository::open(f.historyDirectory());
                QVERIFY(repository);
                recordText(**repository, QStringLiteral("kept"), now);
            }
            QVERIFY(runBehindTheHistory(path, QStringLiteral("DROP TABLE HistoryRecord")));
        } else {
            QVERIFY(QDir().mkpath(f.historyDirectory()));
            QFile foreign(path);
            QVERIFY(foreign.open(QIODevice::WriteOnly));
            foreign.write("these are not the bytes of a database\n");
        }
        // An unreadable file gives an empty array. The check on the first hash rejects that, so
        // two failed readings cannot pass as an unchanged file.
        const auto hash = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly)
                ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                : QByteArray();
        };
        const QByteArray before = hash();
        QVERIFY(!before.isEmpty());

        // Has to be announced before the start that logs it. Qt Test also fails the case when the
        // expected message does not come, so this checks the warning as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^Running without a history, which could not be"
                                              " opened: .*")));
        auto model = f.start();
        QVERIFY(!model->repository());
        QVERIFY(!model->monitor());
        // The clipboard's factory was not even called: without a history there is nothing to
        // record into, so no monitor is made.
        QVERIFY(!f.pasteboard);
        QVERIFY(!model->userNotice());

        QSignalSpy noticed(&model->notices(), &UserNotices::userNoticeChanged);
        // The start itself says nothing to the user. The notice comes when the user asks for the
        // overlay, and comes once.
        model->toggleOverlay();
        QCOMPARE(model->userNotice(), std::optional(QStringLiteral("无法打开历史数据库")));
        QCOMPARE(noticed.size(), 1);
        // The model is destroyed before the last look at the file, so that anything written while
        // closing would show up in the hash.
        model.reset();
        QCOMPARE(hash(), before);
    }

    // Copies lost to a full disk: the first of a run is said in the tray menu, the log
    // names every one without its content, and recording resumes once there is room.
    void copiesLostToAFullDiskAreSaidAndRecordingResumes()
    {
        Fixture f;
        // Stands before start so that the database is created on the small disk, and after the
        // fixture so that the disk is let go before the temporary folder is removed.
        FullDisk disk(f.historyDirectory());
        LogCapture log;
        auto model = f.start();
        // The tray keeps references into the model, so it is declared after it and destroyed
        // before it.
        TrayIcon tray(trayParts(*model));
        f.pasteboard->copyText(QStringLiteral("before"));
        QTRY_COMPARE(texts(*model), QStringList {QStringLiteral("before")});
        QCOMPARE(trayNotice(tray), std::nullopt);

        // Larger than the free pages of the log, so that it has to grow.
        const QString secret = QStringLiteral("secret ") + QString(50'000, u'x');
        QVERIFY(disk.fill());
        // The trailing digit makes each lost copy a different text, so none of them can be taken
        // for a repeat of the one before.
        f.pasteboard->copyText(secret + u'1');
        QTRY_VERIFY(model->userNotice().has_value());
        const QString notice = *model->userNotice();
        QVERIFY2(notice.startsWith(QStringLiteral("记录失败：")), qPrintable(notice));
        QCOMPARE(trayNotice(tray), std::optional(notice));

        // The next loss of the same run leaves the notice that came meanwhile.
        model->notices().setUserNotice(QStringLiteral("其他"));
        // The signal's first argument is the clipboard's change count. The wait looks for the
        // count of this very copy, because a signal for another change would end it too early.
        QSignalSpy settled(model->monitor(), &ClipboardMonitor::changeSettled);
        f.pasteboard->copyText(secret + u'2');
        // Settled, not only taken: it is recorded beside the main thread.
        QTRY_VERIFY(
            std::any_of(settled.cbegin(), settled.cend(), [&f](const QList<QVariant> &args) {
                return args.value(0).toLongLong() == f.pasteboard->count;
            }));
        // The second loss was settled without a word: the notice set in between would have been
        // overwritten otherwise.
        QCOMPARE(model->userNotice(), std::optional(QStringLiteral("其他")));

        disk.empty();
        f.pasteboard->copyText(QStringLiteral("after"));
        // Newest first, with neither of the two lost texts: a lost copy is given up, not tried
        // again once there is room.
        QTRY_COMPARE(
            texts(*model), (QStringList {QStringLiteral("after"), QStringLiteral("before")}));

        // A loss after a recorded copy starts a new run, and is said again.
        QVERIFY(disk.fill());
        f.pasteboard->copyText(secret + u'3');
        QTRY_VERIFY(
            model->userNotice().value_or(QString()).startsWith(QStringLiteral("记录失败：")));
        disk.empty();

        const auto losses = log.lines().filter(QStringLiteral("A capture was not recorded"));
        // Three losses are logged, the silent second one included, although the user was told of
        // only two.
        QCOMPARE(losses.size(), 3);
        // Looks for the beginning of the text and for a piece of its padding, so that a shortened
        // quotation in the log would be noticed too.
        QCOMPARE(log.lines().filter(QStringLiteral("secret")), QStringList());
        QCOMPARE(log.lines().filter(QStringLiteral("xxxx")), QStringList());
    }

    // A settings document that cannot be read at all: Corvel runs on the defaults
    // (recording on, nothing ignored) and says so, and the document is kept as it is
    // until the user changes a setting.
    void unreadableSettingsAreSaidAndKeptUntilAChange_data()
    {
        // Each row is unreadable in its own way: JSON that breaks off, valid JSON with an array
        // where an object belongs, and a valid object stored as a string value instead of bytes.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("asText");
        QTest::addRow("not JSON") << QByteArray(R"({"recordingPaused": tru)") << false;
        QTest::addRow("not an object") << QByteArray(R"(["recordingPaused"])") << false;
        QTest::addRow("a text, not a data value")
            << QByteArray(R"({"recordingPaused": true})") << true;
    }

    void unreadableSettingsAreSaidAndKeptUntilAChange()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, asText);
        Fixture f;
        const QString key = QStringLiteral("Corvel.AppSettings.v1");
        if (asText) {
            // Written through a QSettings of its own because the store's setData writes bytes, and
            // this row needs the wrong type. The inner scope destroys the object, which brings the
            // value to the file before its bytes are read.
            QSettings file(f.store.fileName(), QSettings::IniFormat);
            file.setValue(key, QString::fromUtf8(stored));
        } else {
            QVERIFY(f.store.setData(key, stored));
        }
        // Compares bytes rather than parsed settings, so rewriting the document with the same
        // meaning would count as a change as well.
        const auto fileBytes = [&f] {
            QFile file(f.store.fileName());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = fileBytes();
        QVERIFY(!before.isEmpty());

        auto model = f.start(std::nullopt);
        QCOMPARE(model->settings(), AppSettings());
        const QString notice = model->userNotice().value_or(QString());
        QVERIFY2(notice.startsWith(QStringLiteral("设置读取失败：")), qPrintable(notice));
        // Opening, closing and quitting make up a run in which no setting is touched; none of
        // these steps may put the defaults in the document's place.
        model->toggleOverlay();
        model->closeOverlay();
        model->prepareForQuit();
        QCOMPARE(fileBytes(), before);

        // The first real change starts from the defaults in force, so the new document holds them
        // with only recordingPaused changed, and it reads back without complaint.
        model->settingsController().setRecordingPaused(true);
        AppSettings paused;
        paused.recordingPaused = true;
        const SettingsPersistence::Loaded reread = SettingsPersistence(f.store).read();
        QCOMPARE(reread.settings, paused);
        QVERIFY(!reread.unreadable);
    }

    void purgesAtStartByRetention()
    {
        Fixture f;
        {
            auto repository = HistoryRepository::open(f.historyDirectory());
            QVERIFY(repository);
            // The two ages lie on either side of the default retention: eight days is beyond it,
            // six days is within it. With the fixture's maintenance interval of one hour, only the
            // purge at start can have removed the older one.
            recordText(**repository, QStringLiteral("eight days old"), now.addDays(-8));
            recordText(**repository, QStringLiteral("six days old"), now.addDays(-6));
        }
        auto model = f.start();
        model.reset();
        QCOMPARE(storedTexts(f.historyDirectory()), QStringList {QStringLiteral("six days old")});
    }

    // The hot key right after start-up: the opening does not wait for the history to
    // be read; it shows the newest items and the rest fills in once read.
    void openingAtStartFillsInTheHistory()
    {
        Fixture f;
        constexpr int count = 5000;
        recordItems(f.historyDirectory(), count);
        auto model = f.start();
        // The start-up read begins once the event loop runs.
        QCoreApplication::processEvents();
        // Whether the read is still running here depends on the speed of the machine. The state is
        // taken before opening, and the upper limit on the cards is checked only if the list was
        // incomplete then.
        const bool stillReading = model->overlay()->feed().isPartial();
        model->toggleOverlay();
        OverlaySession *session = model->overlay()->session();
        QVERIFY(session);
        if (stillReading)
            QVERIFY(session->visibleCount() <= HistoryFeed::partialCount);
        // Waits for all 5000 items, which arrive through the event loop. The long timeout is for
        // slow machines and costs nothing where the read is quick.
        QTRY_COMPARE_WITH_TIMEOUT(session->visibleCount(), qsizetype(count), 20000);
        QCOMPARE(
            *session->visibleItem(0).payload.textValue(), QStringLiteral("item %1").arg(count - 1));
        // The selection was on the first card when the overlay opened and must still be there
        // after the other items have come in below it.
        QCOMPARE(session->navigation().selectedIndex, std::optional(0));
    }

    // Right after start-up the overlay's view is drawn once off screen, over cards of
    // its own: the history is not waited for. The first opening then makes its own
    // view over the history.
    void theViewIsDrawnOffScreenOnceAtStartUp()
    {
        Fixture f;
        recordItems(f.historyDirectory(), 500);
        QList<QStringList> paints;
        QList<QPointer<QWidget>> views;
        // The factory hands over a plain pointer and keeps only a QPointer, which turns null when
        // the widget is destroyed. That is how the test sees below that the off-screen view is
        // gone.
        f.makeOverlayView = [&](OverlaySession &session, HistoryCardModel &) {
            views.append(new NotingView(session, paints));
            return views.constLast().data();
        };
        auto model = f.start();
        OverlayController &overlay = *model->overlay();
        // No view is made within start itself; the off-screen drawing waits for the event loop, so
        // start-up is not held back by it.
        QVERIFY(views.isEmpty());
        QTRY_COMPARE(overlay.offScreenDrawings(), 1);
        QCOMPARE(views.size(), 1);
        QVERIFY(!views.first());
        QCOMPARE(paints.size(), 1);
        // Six cards were drawn, and the loop below makes sure none of them is one of the recorded
        // items, whose texts all begin with "item ".
        QCOMPARE(paints.first().size(), 6);
        for (const QString &card : paints.first())
            QVERIFY2(!card.startsWith(u"item "), qPrintable(card));

        // The read of the history is a separate step from the drawing. Waiting for it means that
        // the opening below has the full list, with item 499 on top.
        QTRY_COMPARE_WITH_TIMEOUT(overlay.feed().fetchCount(), 1, 20000);
        model->toggleOverlay();
        QVERIFY(overlay.isShowing());
        // The second view belongs to the real opening. The count of off-screen drawings stays at
        // one, so opening does not draw an extra time in advance.
        QCOMPARE(views.size(), 2);
        QCOMPARE(
            *overlay.session()->visibleItem(0).payload.textValue(), QStringLiteral("item 499"));
        QCOMPARE(overlay.offScreenDrawings(), 1);
    }

    // Left closed for a while, from start-up or after an opening, the overlay lets the
    // history go: the next opening reads it again without waiting, fills in, and has
    // what was copied meanwhile. The wait runs only while the overlay is closed.
    void openingAfterAReleaseFillsInTheHistory()
    {
        Fixture f;
        // Must be set before start, which copies it into the environment; a later change would not
        // reach the controller.
        f.overlayReleaseDelay = 100ms;
        constexpr int count = 5000;
        recordItems(f.historyDirectory(), count);
        auto model = f.start();
        OverlayController &overlay = *model->overlay();
        QTRY_COMPARE_WITH_TIMEOUT(overlay.feed().fetchCount(), 1, 20000);
        // A finished fetch followed by a partial list means that the list was read once and then
        // let go after 100 ms of staying closed, without ever having been opened.
        QTRY_VERIFY(overlay.feed().isPartial());

        // A failing check inside this lambda returns from the lambda only, so the test asks
        // currentTestFailed after the first call and leaves by itself.
        const auto openAndFillIn = [&](const QString &newest, int total) {
            model->toggleOverlay();
            QVERIFY(overlay.isShowing());
            QVERIFY(!overlay.releaseTimer().isActive());
            OverlaySession *session = overlay.session();
            QVERIFY(session);
            // Checked without waiting: directly after the opening only the first few cards may be
            // there, which shows that the opening did not wait for the full read.
            QVERIFY(session->visibleCount() <= HistoryFeed::partialCount);
            QTRY_COMPARE_WITH_TIMEOUT(session->visibleCount(), qsizetype(total), 20000);
            QCOMPARE(*session->visibleItem(0).payload.textValue(), newest);
            QCOMPARE(session->navigation().selectedIndex, std::optional(0));
        };
        openAndFillIn(QStringLiteral("item %1").arg(count - 1), count);
        if (QTest::currentTestFailed())
            return;
        // One read at start-up and one for this opening.
        QCOMPARE(overlay.feed().fetchCount(), 2);

        // Opened again before the delay: the list was kept, and the wait is off.
        model->closeOverlay();
        QVERIFY(overlay.releaseTimer().isActive());
        model->toggleOverlay();
        QVERIFY(!overlay.releaseTimer().isActive());
        QVERIFY(!overlay.feed().isPartial());
        // The full count is there at once, with no polling, because closing for less than the
        // delay does not drop the list.
        QCOMPARE(overlay.session()->visibleCount(), qsizetype(count));
        model->closeOverlay();
        QTRY_VERIFY(overlay.feed().isPartial());
        QVERIFY(!overlay.releaseTimer().isActive());
        // The session outlives the closing; only its items are gone.
        QCOMPARE(overlay.session()->visibleCount(), 0);

        // Recorded straight into the repository while the list is released. Its time is now, one
        // second after item 4999, so it has to come first at the next opening.
        recordText(*model->repository(), QStringLiteral("copied meanwhile"), now);
        openAndFillIn(QStringLiteral("copied meanwhile"), count + 1);
        // Three reads in all: at start-up, at the first opening and after the second release. The
        // quick reopening in between added none.
        QCOMPARE(overlay.feed().fetchCount(), 3);
    }

    void purgesAgainEachMaintenanceInterval()
    {
        Fixture f;
        AppSettings settings;
        settings.retention = HistoryRetention::oneDay;
        auto model = f.start(settings, 20ms);
        // Recorded after start, so the purge made at start cannot have removed it; only a repeated
        // run of the 20 ms interval can. Two days is past the retention of one day set above.
        recordText(*model->repository(), QStringLiteral("two days old"), now.addDays(-2));
        QTRY_COMPARE(model->repository()->fetchItems()->size(), 0);
    }

    void prepareForQuitStopsWorkAndClearsWhenAsked_data()
    {
        QTest::addColumn<bool>("clearOnQuit");
        QTest::addRow("keep history") << false;
        QTest::addRow("clear history on quit") << true;
    }

    void prepareForQuitStopsWorkAndClearsWhenAsked()
    {
        QFETCH(bool, clearOnQuit);
        Fixture f;
        AppSettings settings;
        settings.clearHistoryOnQuit = clearOnQuit;
        auto model = f.start(settings);
        recordText(*model->repository(), QStringLiteral("kept?"), now);

        // Preparing to quit stops the work but leaves the model alive, so its parts can still be
        // looked at. The count is compared at once: any clearing is done by the time the call
        // returns.
        model->prepareForQuit();
        QVERIFY(!model->monitor()->isRunning());
        QVERIFY(!model->maintenance().isRunning());
        QCOMPARE(model->repository()->fetchItems()->size(), clearOnQuit ? 0 : 1);
    }

    // A run cut short (a crash, SIGKILL) never cleared what the user asked to clear on
    // quit: the next start does, before recording anything.
    void aRunCutShortIsClearedAtTheNextStart_data()
    {
        // The last column is the number of items the second run finds. It is zero in both rows
        // that ask for clearing, whichever way the first run ended: the clearing is done at
        // quitting or made up for at the next start.
        QTest::addColumn<bool>("clearOnQuit");
        QTest::addColumn<bool>("orderlyEnd");
        QTest::addColumn<int>("itemsAfterRestart");
        QTest::addRow("cut short, clearing asked for") << true << false << 0;
        QTest::addRow("cut short, nothing asked") << false << false << 1;
        QTest::addRow("orderly end, clearing asked for") << true << true << 0;
        QTest::addRow("orderly end, nothing asked") << false << true << 1;
    }

    void aRunCutShortIsClearedAtTheNextStart()
    {
        QFETCH(bool, clearOnQuit);
        QFETCH(bool, orderlyEnd);
        QFETCH(int, itemsAfterRestart);

        Fixture f;
        AppSettings settings;
        settings.clearHistoryOnQuit = clearOnQuit;
        {
            // Leaving this scope without prepareForQuit plays the run cut short: destroying the
            // model alone does not count as an orderly end.
            auto model = f.start(settings);
            recordText(*model->repository(), QStringLiteral("kept?"), now);
            if (orderlyEnd)
                model->prepareForQuit();
        }
        auto restarted = f.start(settings);
        QCOMPARE(restarted->repository()->fetchItems()->size(), itemsAfterRestart);
        // This run is marked again until its own orderly end.
        QVERIFY(QFileInfo::exists(f.historyDirectory() + QStringLiteral("/.running")));
        restarted->prepareForQuit();
        // The marker file is what tells the two endings apart, so it must be gone after an orderly
        // end; a leftover would make the next start treat this run as cut short.
        QVERIFY(!QFileInfo::exists(f.historyDirectory() + QStringLiteral("/.running")));
    }

    void appliesStoredShortcutsAndActsOnShowHistoryOnly()
    {
        Fixture f;
        const Shortcut stored {40, ShortcutModifiers {ShortcutModifiers::command}};
        // Saved before start, so the model can only know the mapping from the store. Only
        // quickPaste is given.
        QVERIFY(ShortcutPersistence(f.store).save({{ShortcutAction::quickPaste, stored}}));

        // Without a history, opening the overlay leaves a notice: a visible trace.
        QVERIFY(QDir().mkpath(f.historyDirectory()));
        QFile foreign(f.historyDirectory() + QStringLiteral("/history.sqlite3"));
        QVERIFY(foreign.open(QIODevice::WriteOnly) && foreign.write("not a database") > 0);
        // Closed so that the bytes are in the file before the model tries to open it as a
        // database.
        foreign.close();
        auto model = f.start();

        QCOMPARE(f.manager.shortcuts().value(ShortcutAction::quickPaste), stored);
        QCOMPARE(model->shortcutDisplay(ShortcutAction::quickPaste), QStringLiteral("Ctrl+K"));

        f.registrar.press(hotKeyIdentifier(ShortcutAction::nextPinboard).id);
        // Gives a queued reaction time to arrive; without running the event loop the missing
        // notice would prove nothing.
        QTest::qWait(10);
        QVERIFY(!model->userNotice());
        // The same way in as above but with the identifier of showHistory, so the only difference
        // between no trace and a notice is the action.
        f.registrar.press(hotKeyIdentifier(ShortcutAction::showHistory).id);
        QTRY_VERIFY(model->userNotice().has_value());
    }

    void pasteFollowsTheSettingsAndReports_data()
    {
        QTest::addColumn<bool>("copyOnly");
        QTest::addColumn<bool>("defaultPlainText");
        QTest::addColumn<bool>("plainTextRequested");
        QTest::addColumn<bool>("soundEnabled");
        QTest::addColumn<bool>("frontmostApplication");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<std::optional<QString>>("notice");

        // The order counts. The item is written to the clipboard first, so it is there for the
        // user even when a later step fails; then come the permission, the target's state, its
        // activation, and the key last.
        const QStringList pasted {QStringLiteral("write(0)"), QStringLiteral("isTrusted"),
            QStringLiteral("isTerminated"), QStringLiteral("activate"),
            QStringLiteral("postPasteShortcut")};
        QTest::addRow("automatic paste")
            << false << false << false << true << true
            << (pasted + QStringList {QStringLiteral("sound")}) << std::optional<QString>();
        QTest::addRow("sounds off")
            << false << false << false << false << true << pasted << std::optional<QString>();
        // Copying stops after the write: no permission is asked about, nothing is activated and no
        // key is sent, but the sound is still played.
        QTest::addRow("copy only")
            << true << false << false << true << true
            << QStringList {QStringLiteral("write(0)"), QStringLiteral("sound")}
            << std::optional(QStringLiteral("已复制到剪贴板"));
        // In this row and the next the plain form has two sources, the setting and the request for
        // this one paste. Either is enough, and both give the same calls.
        QTest::addRow("plain text by default")
            << true << true << false << true << true
            << QStringList {QStringLiteral("write(0, plain)"), QStringLiteral("sound")}
            << std::optional(QStringLiteral("已复制到剪贴板"));
        QTest::addRow("plain text asked for")
            << true << false << true << true << true
            << QStringList {QStringLiteral("write(0, plain)"), QStringLiteral("sound")}
            << std::optional(QStringLiteral("已复制到剪贴板"));
        // The content is already on the clipboard when the missing target is noticed, so the
        // notice can say that it was copied. There is no sound, although sounds are on.
        QTest::addRow("no application was in front")
            << false << false << false << true << false
            << QStringList {QStringLiteral("write(0)"), QStringLiteral("isTrusted")}
            << std::optional(QStringLiteral("原应用已退出；内容已复制到剪贴板"));
    }

    void pasteFollowsTheSettingsAndReports()
    {
        QFETCH(bool, copyOnly);
        QFETCH(bool, defaultPlainText);
        QFETCH(bool, plainTextRequested);
        QFETCH(bool, soundEnabled);
        QFETCH(bool, frontmostApplication);
        QFETCH(QStringList, calls);
        QFETCH(std::optional<QString>, notice);

        Fixture f;
        AppSettings settings;
        settings.defaultPasteBehavior
            = copyOnly ? DefaultPasteBehavior::copyOnly : DefaultPasteBehavior::automatic;
        settings.defaultPlainText = defaultPlainText;
        settings.soundEnabled = soundEnabled;
        auto model = f.start(settings);
        // Set after start but before the overlay opens: the target is captured on opening, through
        // a lambda that reads this flag at that moment.
        f.frontmostApplication = frontmostApplication;
        model->toggleOverlay();
        QCOMPARE(model->pasteTarget() != nullptr, frontmostApplication);

        const ClipboardItem chosen = item(*model, QStringLiteral("chosen"));
        model->paste(chosen, plainTextRequested);
        // Compared without waiting, since the fake target answers its activation at once by
        // default and the paste is finished when the call returns.
        QCOMPARE(f.calls, calls);
        QCOMPARE(model->userNotice(), notice);
        // Our own write is not recorded when the monitor sees it.
        const QString fingerprint
            = ClipboardParser::fingerprint(Fixture::textCapture(QStringLiteral("chosen")));
        // The suppression names the fingerprint of what was written and ends two seconds after the
        // fixed now.
        QCOMPARE(model->monitor()->suppression(),
            std::optional(ClipboardMonitor::Suppression {fingerprint, now.addSecs(2)}));
    }

    // Where the desktop does not let Corvel press keys, choosing a card copies it and
    // says how to paste; nothing is activated or posted.
    void withoutThePasteKeyAChosenCardIsCopied()
    {
        Fixture f;
        // One of the flags that start copies into the capabilities, so it is set before it.
        f.canPostPasteKey = false;
        auto model = f.start();
        model->toggleOverlay();
        model->paste(item(*model, QStringLiteral("chosen")), false);
        // Neither isTrusted nor activate appears: without the capability, the paste is treated as
        // a copy from the beginning. The sound is played as for any copy.
        QCOMPARE(f.calls, (QStringList {QStringLiteral("write(0)"), QStringLiteral("sound")}));
        QCOMPARE(
            model->userNotice(), std::optional(QStringLiteral("已复制到剪贴板；请按 Ctrl+V 粘贴")));
        QVERIFY(!model->overlay()->isShowing());
    }

    // A desktop that lets nobody read its clipboard: said once, and the history can still
    // be opened.
    void aDesktopThatHidesItsClipboardIsNamedOnce()
    {
        Fixture f;
        f.canReadClipboard = false;
        auto model = f.start();
        // The notice is there directly after start, before the user has done anything.
        QCOMPARE(model->userNotice(),
            std::optional(QStringLiteral(
                "此桌面不允许 Corvel 读取剪贴板，不会记录新的内容；历史仍可打开和复制。")));
        model->toggleOverlay();
        QVERIFY(model->overlay()->isShowing());
    }

    // A target that takes its time to come to the front is waited for by the event loop:
    // timers keep running, and the key goes once it has answered.
    void aSlowTargetIsWaitedForWithoutStallingTheEventLoop()
    {
        Fixture f;
        f.activationAnswerAfter = std::chrono::milliseconds(300);
        auto model = f.start();
        model->toggleOverlay();
        QList<PasteResult> finished;
        connect(&model->pasting(), &PasteController::finished,
            [&finished](const PasteResult &result) { finished.append(result); });

        // Each tick restarts the clock and keeps the longest gap seen. With ticks due every 5 ms,
        // anything that blocks the event loop appears as a gap about as long as the block.
        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer ticks;
        connect(&ticks, &QTimer::timeout,
            [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
        ticks.start(5);
        sinceTick.start();
        model->paste(item(*model, QStringLiteral("chosen")), false);
        // The call came back while the target had not yet answered: nothing is finished and the
        // key has not been sent to a window that is not in front.
        QVERIFY(finished.isEmpty());
        QVERIFY(!f.calls.contains(QStringLiteral("postPasteShortcut")));

        QTRY_COMPARE(finished.size(), 1);
        ticks.stop();
        QCOMPARE(finished.first(), PasteResult::pasted());
        QCOMPARE(f.calls.last(), QStringLiteral("sound"));
        QVERIFY(f.calls.contains(QStringLiteral("postPasteShortcut")));
        QCOMPARE(model->userNotice(), std::nullopt);
        // Below the 300 ms a blocking wait would take, with room for a loaded machine.
        qInfo("Longest stall of the event loop while the target answered: %lld ms", longestStall);
        QVERIFY2(longestStall < 250, qPrintable(QString::number(longestStall)));
    }

    // The overlay keeps only the start of a long text: the whole is pasted.
    void pastesTheStoredItemWhole()
    {
        Fixture f;
        auto model = f.start();
        model->toggleOverlay();
        QString text;
        // The 200 lines come to 4690 characters: 10 lines of 22, 90 of 23 and 100 of 24, line
        // break included.
        for (int line = 0; line < 200; ++line)
            text += QStringLiteral("line %1 of a long text\n").arg(line);
        const ClipboardItem shown = item(*model, text);
        // Guards the test itself: if the card held the whole text, pasting it would not show that
        // the stored row is read again.
        QVERIFY(shown.payload.textValue()->size() < text.size());

        model->paste(shown, false);
        QCOMPARE(f.writer->written.size(), 1);
        QCOMPARE(*f.writer->written.first().textValue(), text);
        // The suppression has to carry the fingerprint of the whole text, since that is what the
        // monitor will find on the clipboard. The fingerprint of the shortened text would not
        // match, and the paste would be recorded as a new copy.
        QCOMPARE(model->monitor()->suppression()->fingerprint,
            ClipboardParser::fingerprint(Fixture::textCapture(text)));
    }

    // Deleted, or purged, while the overlay was open.
    void anItemGoneMeanwhileIsNotPasted()
    {
        Fixture f;
        auto model = f.start();
        model->toggleOverlay();
        const ClipboardItem shown = item(*model, QStringLiteral("soon gone"));
        QVERIFY(model->repository()->deleteItem(shown.id));

        model->paste(shown, false);
        // No call at all, not even a write: the row is looked up before the clipboard is touched,
        // so what the user had there stays.
        QCOMPARE(f.calls, QStringList());
        QVERIFY(f.writer->written.isEmpty());
        QCOMPARE(model->userNotice(), std::optional(QStringLiteral("内容不可用，未更改剪贴板")));
    }

    // The overlay keeps what its cards show; whatever is done with a card reads its row
    // again. One gone behind the overlay's back (another program deleted it, so no
    // change was announced) gives the notice for content no longer there, or the
    // pinning's failure toast, and nothing is written or pinned.
    void aRowGoneBehindTheOverlayIsNotUsed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addRow("paste") << QStringLiteral("paste");
        QTest::addRow("paste as plain text") << QStringLiteral("plain");
        QTest::addRow("copy") << QStringLiteral("copy");
        QTest::addRow("pin") << QStringLiteral("pin");
    }

    void aRowGoneBehindTheOverlayIsNotUsed()
    {
        QFETCH(QString, action);
        Fixture f;
        AppSettings settings;
        // Copying and pasting go the same way through the session, so the copy row differs only in
        // this setting.
        if (action == QStringLiteral("copy"))
            settings.defaultPasteBehavior = DefaultPasteBehavior::copyOnly;
        auto model = f.start(settings);
        (void)item(*model, QStringLiteral("soon gone"));
        const auto board = model->repository()->createPinboard(QStringLiteral("board"));
        QVERIFY(board);
        model->toggleOverlay();
        OverlaySession *session = model->overlay()->session();
        QVERIFY(session);
        // The item was recorded before the overlay opened, but its card may arrive through the
        // event loop, so the card is waited for before it is taken.
        QTRY_COMPARE(session->visibleCount(), 1);
        const ClipboardItem shown = session->visibleItem(0);
        // The deletion runs on a foreign connection, which announces nothing to the model. The
        // session therefore still lists the card, which is the state under test.
        QVERIFY(runBehindTheHistory(f.databasePath(), QStringLiteral("DELETE FROM HistoryRecord")));

        if (action == QStringLiteral("pin")) {
            session->addToPinboard(shown, *board);
            QCOMPARE(session->toastMessage(), std::optional(QStringLiteral("收藏失败，请重试")));
            // The pinboard has no entry for the missing row, so the failed pinning leaves nothing
            // half done.
            QCOMPARE(*model->repository()->itemIDs(board->id), QList<QUuid>());
        } else {
            // The plain row passes the card explicitly; paste and copy confirm the selected card,
            // which is the only one.
            if (action == QStringLiteral("plain"))
                session->pasteItem(shown, true);
            else
                session->confirm();
            QCOMPARE(
                model->userNotice(), std::optional(QStringLiteral("内容不可用，未更改剪贴板")));
            // The overlay stays open after the failed attempt, so the user can choose another
            // card.
            QVERIFY(model->overlay()->isShowing());
        }
        // The paste platform is made only when needed, so the writer may still be null here, which
        // also means that nothing was written.
        QVERIFY(!f.writer || f.writer->written.isEmpty());
        QCOMPARE(f.calls, QStringList());
    }

    // An image card keeps its size and file, not the picture: the paste gives the
    // stored image.
    void anImageCardPastesTheStoredImage()
    {
        Fixture f;
        auto model = f.start();
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        // The metadata gives the size and leaves the path empty; the encoded picture travels
        // beside it. Recording stores the picture and returns the item with its path filled in.
        const ParsedClipboard capture {ClipboardPayload::image(ImageMetadata {64, 48, {}}),
            ClipboardSource::unknown(), {}, png};
        const auto recorded
            = model->repository()->record(capture, ClipboardParser::fingerprint(capture), now);
        QVERIFY(recorded);
        model->toggleOverlay();
        OverlaySession *session = model->overlay()->session();
        QVERIFY(session);
        QTRY_COMPARE(session->visibleCount(), 1);

        session->confirm();
        QCOMPARE(f.writer->written.size(), 1);
        const ImageMetadata *written = f.writer->written.first().imageValue();
        QVERIFY(written);
        // Compared with what recording returned and not with the capture, because only the stored
        // item names its file.
        QCOMPARE(*written, *recorded->payload.imageValue());
        // The path that was pasted leads to the same PNG, byte for byte.
        QCOMPARE(model->repository()->imageFileStore()->read(written->relativePath), png);
    }

    // A hidden overlay does not load the history when a change the busy database kept
    // is done at last: let go of meanwhile, it would be read again for nobody.
    void aChangeDoneWhileClosedReadsNothing()
    {
        Fixture f;
        f.overlayReleaseDelay = 100ms;
        auto model = f.start();
        OverlayController &overlay = *model->overlay();
        const ClipboardItem secret = item(*model, QStringLiteral("secret"));
        (void)item(*model, QStringLiteral("kept"));
        model->toggleOverlay();
        OverlaySession *session = overlay.session();
        QVERIFY(session);
        QTRY_COMPARE(session->visibleCount(), 2);

        // The lock is held for two seconds, far longer than the 100 ms release delay, so the
        // overlay has let go of its list before the deletion can be done.
        ForeignWriteLock lock(f.databasePath(), 2s);
        QVERIFY(lock.isHeld());
        session->deleteItem(secret);
        QCOMPARE(model->edits().pendingCount(), 1);
        model->closeOverlay();
        QTRY_VERIFY(overlay.feed().isPartial());
        // Taken after the release, as the number that must not grow when the deletion goes
        // through.
        const int reads = overlay.feed().fetchCount();

        QTRY_COMPARE_WITH_TIMEOUT(model->edits().pendingCount(), 0, 10000);
        QTRY_VERIFY(lock.isReleased());
        // A read set off by the finished deletion would begin from the event loop, so the loop
        // runs a little longer before the count is compared.
        QTest::qWait(300);
        QCOMPARE(overlay.feed().fetchCount(), reads);
        QVERIFY(overlay.feed().isPartial());
        QCOMPARE(storedTexts(f.historyDirectory()), QStringList {QStringLiteral("kept")});
    }

    // A deletion asked for while another process holds the history waits for it, and
    // is done once it lets go; one still waiting when the user quits is done before
    // the end, when the lock goes in time.
    void aDeletionWaitsForABusyHistory_data()
    {
        QTest::addColumn<bool>("quitAtOnce");
        QTest::addRow("done once the lock goes") << false;
        QTest::addRow("done while quitting") << true;
    }

    void aDeletionWaitsForABusyHistory()
    {
        QFETCH(bool, quitAtOnce);
        Fixture f;
        auto model = f.start();
        const ClipboardItem secret = item(*model, QStringLiteral("secret"));
        model->toggleOverlay();
        OverlaySession *session = model->overlay()->session();
        QVERIFY(session);
        QCOMPARE(session->visibleCount(), 1);

        // In the quitting row the lock goes after one second, soon enough for prepareForQuit to
        // wait for it. The other row keeps it for three, which leaves time to check the waiting
        // state first.
        ForeignWriteLock lock(f.databasePath(), quitAtOnce ? 1s : 3s);
        QVERIFY(lock.isHeld());
        session->deleteItem(secret);
        QCOMPARE(model->edits().pendingCount(), 1);
        // While the deletion waits, the card and the row both remain: the overlay shows what is
        // stored and does not hide the item in advance.
        QCOMPARE(session->visibleCount(), 1);
        QCOMPARE(model->repository()->fetchItems()->size(), 1);

        if (quitAtOnce) {
            model->prepareForQuit();
            // Compared without polling, as the waiting was done inside prepareForQuit.
            QCOMPARE(model->edits().pendingCount(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(session->visibleCount(), 0, 10000);
        }
        // Having to wait is no failure, so no notice may appear in either row.
        QCOMPARE(model->userNotice(), std::nullopt);
        QTRY_VERIFY(lock.isReleased());
        model.reset();
        QCOMPARE(storedTexts(f.historyDirectory()), QStringList());
    }

    // The same text copied again while the history is busy, and then deleted: the
    // copy came first, so the deletion is done after it and the text is gone for good.
    void aCopyTakenBeforeADeletionNeverBringsTheItemBack()
    {
        Fixture f;
        auto model = f.start();
        const ClipboardItem secret = item(*model, QStringLiteral("secret"));
        model->toggleOverlay();
        OverlaySession *session = model->overlay()->session();

        ForeignWriteLock lock(f.databasePath(), 3s);
        QVERIFY(lock.isHeld());
        // The same text as the stored item, so recording it after the deletion would bring the
        // deleted content back.
        f.pasteboard->copyText(QStringLiteral("secret"));
        QTRY_COMPARE(model->monitor()->pendingCount(), 1);
        // Out of step with the monitor's retries, so that neither is first by chance.
        QTest::qWait(int(ClipboardMonitor::retryInterval.count() * 3 / 5));
        session->deleteItem(secret);
        QCOMPARE(model->edits().pendingCount(), 1);

        // Both queues have to be empty: either the copy or the deletion alone could still change
        // the result.
        QTRY_VERIFY_WITH_TIMEOUT(
            model->monitor()->pendingCount() == 0 && model->edits().pendingCount() == 0, 10000);
        QTRY_VERIFY(lock.isReleased());
        model.reset();
        // If the deletion had overtaken the copy, the text would have been recorded afresh and
        // would be listed here.
        QCOMPARE(storedTexts(f.historyDirectory()), QStringList());
    }

    // A deletion or a pin right after a copy that is still being recorded waits for
    // it without a word, and is done as soon as the copy is in, after it: the same
    // text copied again cannot bring a deleted item back. The busy toast is for
    // another program holding the history, here the copy's database too.
    void aChangeRightAfterACopyWaitsForItsRecording_data()
    {
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("heldByAnotherProgram");
        QTest::addColumn<std::optional<QString>>("toast");
        const QString busy = QStringLiteral("数据库正被其他程序占用，空闲后即完成此操作");
        QTest::addRow("delete") << false << false << std::optional<QString>();
        QTest::addRow("pin") << true << false << std::optional(QStringLiteral("已收藏到「工作」"));
        QTest::addRow("delete, the copy held up by another program")
            << false << true << std::optional(busy);
        QTest::addRow("pin, the copy held up by another program")
            << true << true << std::optional(busy);
    }

    void aChangeRightAfterACopyWaitsForItsRecording()
    {
        QFETCH(bool, pin);
        QFETCH(bool, heldByAnotherProgram);
        QFETCH(std::optional<QString>, toast);
        Fixture f;
        auto model = f.start();
        // 8,388,608 characters, which keep the recording busy long enough for the deletion or the
        // pin to be asked for before it is done.
        const QString big(8 * 1024 * 1024, QLatin1Char('s'));
        const ClipboardItem secret = item(*model, big);
        const Pinboard board = *model->repository()->createPinboard(QStringLiteral("工作"));
        model->toggleOverlay();
        OverlaySession *session = model->overlay()->session();
        QVERIFY(session);
        // Listens before the copy is made, so the signal cannot be missed.
        QSignalSpy settled(model->monitor(), &ClipboardMonitor::changeSettled);

        std::optional<ForeignWriteLock> lock;
        if (heldByAnotherProgram) {
            lock.emplace(f.databasePath(), 2s);
            QVERIFY(lock->isHeld());
        }
        // With this set, the monitor takes the copy within copyText, as the check of one pending
        // change directly below shows, instead of at its next poll.
        f.pasteboard->announces = true;
        f.pasteboard->copyText(big);
        QCOMPARE(model->monitor()->pendingCount(), 1);
        // The monitor knows that it is held up only after an attempt has met the lock. The wait
        // matters because the toast for the change depends on that state.
        if (heldByAnotherProgram)
            QTRY_VERIFY(model->monitor()->isHeldUp());
        if (pin)
            session->addToPinboard(secret, board);
        else
            session->deleteItem(secret);
        QCOMPARE(model->edits().pendingCount(), 1);
        // For a copy merely being recorded, a deletion says nothing and a pin already reports
        // success; the busy text appears only when another program is in the way.
        QCOMPARE(session->toastMessage(), toast);
        QCOMPARE(model->repository()->fetchItems()->size(), 1);

        QVERIFY(settled.wait(15000));
        QCOMPARE(settled.size(), 1);
        QCOMPARE(model->monitor()->pendingCount(), 0);
        // Checked directly after the copy has settled, without polling: the waiting change follows
        // at once and not at some later retry.
        QCOMPARE(model->edits().pendingCount(), 0);
        if (pin) {
            // The pin holds the identifier from before the second copy, and there is still one
            // row: recording the same text again renews the item and does not add another.
            QCOMPARE(*model->repository()->itemIDs(board.id), QList<QUuid> {secret.id});
            QCOMPARE(model->repository()->fetchItems()->size(), 1);
            QCOMPARE(session->visibleCount(), 1);
        } else {
            QCOMPARE(model->repository()->fetchItems()->size(), 0);
            QCOMPARE(session->visibleCount(), 0);
        }
        QCOMPARE(model->userNotice(), std::nullopt);
        if (lock)
            QTRY_VERIFY(lock->isReleased());
    }

    // Asked to clear the history on quit while another process holds it for longer
    // than quitting waits: the run counts as cut short, and the next start clears it.
    void aClearingThatCouldNotBeDoneAtQuitIsDoneAtTheNextStart()
    {
        Fixture f;
        AppSettings settings;
        settings.clearHistoryOnQuit = true;
        {
            auto model = f.start(settings);
            recordText(*model->repository(), QStringLiteral("secret"), now);
            // Four seconds is longer than prepareForQuit waits, so the call returns with the
            // clearing still pending.
            ForeignWriteLock lock(f.databasePath(), 4s);
            QVERIFY(lock.isHeld());
            model->prepareForQuit();
            QCOMPARE(model->edits().pendingCount(), 1);
            // The marker stays because the clearing was not done. It is what makes the next start
            // clear the history.
            QVERIFY(QFileInfo::exists(f.historyDirectory() + QStringLiteral("/.running")));
        }
        auto restarted = f.start(settings);
        QCOMPARE(restarted->repository()->fetchItems()->size(), 0);
    }

    // A deletion the history cannot do at all (a table gone) leaves the notice, and
    // the card stays where the user sees it.
    void aDeletionThatCannotBeDoneLeavesTheNoticeAndTheCard_data()
    {
        QTest::addColumn<bool>("wholeHistory");
        QTest::addColumn<QString>("notice");
        QTest::addRow("one item, from the overlay") << false << QStringLiteral("删除失败：");
        QTest::addRow("the whole history, from the settings")
            << true << QStringLiteral("历史删除失败：");
    }

    void aDeletionThatCannotBeDoneLeavesTheNoticeAndTheCard()
    {
        QFETCH(bool, wholeHistory);
        QFETCH(QString, notice);
        Fixture f;
        auto model = f.start();
        const ClipboardItem secret = item(*model, QStringLiteral("secret"));
        model->toggleOverlay();
        OverlaySession *session = model->overlay()->session();
        // Without this table a deletion fails, while the history table itself is whole; that is
        // why the item can still be read at the end.
        QVERIFY(
            runBehindTheHistory(f.databasePath(), QStringLiteral("DROP TABLE PinboardItemRecord")));

        if (wholeHistory)
            model->clearHistory();
        else
            session->deleteItem(secret);
        const QString said = model->userNotice().value_or(QString());
        // The first part of the notice depends on where the deletion was asked for, the second on
        // the kind of failure, which is the same in both rows.
        QVERIFY2(said.startsWith(notice + QStringLiteral("数据库操作失败")), qPrintable(said));
        QCOMPARE(session->visibleCount(), 1);
        QCOMPARE(session->visibleItem(0).id, secret.id);
        // Waiting cannot mend a missing table, so this change is dropped, unlike one that met a
        // busy database and is kept for another try.
        QCOMPARE(model->edits().pendingCount(), 0);
        QCOMPARE(model->repository()->fetchItems()->size(), 1);
    }

    void pastePlatformIsMadeOnceAndAsksPermissionOnce()
    {
        Fixture f;
        auto model = f.start();
        // Starting makes no paste platform; it comes with the first use and is then kept.
        QCOMPARE(f.pastePlatformsMade, 0);
        model->toggleOverlay();
        model->paste(item(*model, QStringLiteral("one")), false);
        QVERIFY(f.accessibility);
        f.accessibility->trusted = false;
        // Drops the calls of the first paste, so that the count below covers only the two made
        // without the permission.
        f.calls.clear();
        model->paste(item(*model, QStringLiteral("two")), false);
        model->paste(item(*model, QStringLiteral("three")), false);
        QCOMPARE(f.pastePlatformsMade, 1);
        // Two pastes went without the permission, but the user was asked once; the second only
        // leaves the notice again.
        QCOMPARE(f.calls.count(QStringLiteral("requestPermission")), 1);
        QCOMPARE(model->userNotice(),
            std::optional(QStringLiteral("需要辅助功能权限；内容已复制到剪贴板")));
    }

    void shortcutChangesReportRefusalsAndSaveAcceptedOnes()
    {
        Fixture f;
        auto model = f.start();
        const Shortcut showHistory = defaultShortcuts().value(ShortcutAction::showHistory);

        // Two actions cannot share one combination. The conflict is reported and nothing is saved,
        // so the store is still empty.
        model->updateShortcut(ShortcutAction::nextPinboard, showHistory);
        QCOMPARE(model->userNotice(), std::optional(QStringLiteral("快捷键与 showHistory 冲突")));
        QVERIFY(ShortcutPersistence(f.store).load().isEmpty());

        const Shortcut refused {8, ShortcutModifiers {ShortcutModifiers::control}};
        // Here the combination is free within Corvel but the registrar turns it down. The action
        // keeps the combination it had, as its display text shows.
        f.registrar.refused.insert(refused);
        model->updateShortcut(ShortcutAction::showHistory, refused);
        QCOMPARE(model->userNotice(),
            std::optional(QStringLiteral("系统无法注册该快捷键，已保留原设置")));
        QCOMPARE(
            model->shortcutDisplay(ShortcutAction::showHistory), QStringLiteral("Shift+Super+V"));

        const Shortcut next {45, ShortcutModifiers {ShortcutModifiers::command}};
        model->updateShortcut(ShortcutAction::nextPinboard, next);
        // An accepted change also clears the notice left by the refused one.
        QVERIFY(!model->userNotice());
        // The saved list is the whole mapping, with the defaults for the actions that were not
        // changed.
        ShortcutMap expected = defaultShortcuts();
        expected.insert(ShortcutAction::nextPinboard, next);
        QCOMPARE(ShortcutPersistence(f.store).load(), expected);
    }

    // A window class the user names as a terminal in the settings file is pasted into
    // as one, from the next paste on: PRIMARY gets the item too, and Shift+Insert goes.
    void aTerminalNamedInTheSettingsFileIsPastedIntoAsOne()
    {
        Fixture f;
        f.frontmostClasses = {QStringLiteral("eterm"), QStringLiteral("Eterm")};
        auto model = f.start();
        // Each call starts with an empty list of calls and opens the overlay anew, so that the
        // target is captured again for each paste.
        const auto pasteOnce = [&] {
            f.calls.clear();
            model->toggleOverlay();
            model->paste(item(*model, QStringLiteral("chosen")), false);
            return f.calls;
        };
        const QStringList before = pasteOnce();
        QVERIFY(before.contains(QStringLiteral("postPasteShortcut")));
        QVERIFY(!before.contains(QStringLiteral("writePrimary(0)")));

        // Written straight to the store while the model runs, and not through the settings
        // controller: the list has to be read at the next paste without a restart.
        QVERIFY(f.store.setData(QStringLiteral("Corvel.TerminalClasses.v1"), R"(["Eterm"])"));
        const QStringList after = pasteOnce();
        const qsizetype primary = after.indexOf(QStringLiteral("writePrimary(0)"));
        QVERIFY2(primary >= 0, qPrintable(after.join(u", ")));
        // The key follows directly after the write to PRIMARY, so the terminal finds the item
        // there when Shift+Insert arrives.
        QCOMPARE(after.value(primary + 1), QStringLiteral("postPasteShortcut(Shift+Insert)"));
    }

    // The ignored-applications field offers what runs now, as the backend lists it when
    // the page asks, beside the installed applications.
    void settingsOfferTheApplicationsRunningNow()
    {
        Fixture f;
        auto model = f.start();
        const SettingsServices services = model->settingsServices();
        // Makes sure that the name is not among the suggestions already, or the check at the end
        // would prove nothing.
        QVERIFY(!services.applicationIdSuggestions().contains(QStringLiteral("RunningNow")));
        ApplicationHints window;
        window.wmClassInstance = QStringLiteral("runningnow");
        window.wmClassName = QStringLiteral("RunningNow");
        f.runningApplications = {window};
        // The services object is the one taken before the window existed. Finding the name now
        // shows that the list is gathered at each call.
        QVERIFY(services.applicationIdSuggestions().contains(QStringLiteral("RunningNow")));
    }

    void persistSettingsSavesAndBringsTheLoginItemInLine()
    {
        Fixture f;
        auto model = f.start();
        // A second client over the same folder, so the checks look at the file the model wrote and
        // not at the model's own idea of it.
        const LoginItemClient loginItem(f.autostartDirectory());
        QSignalSpy noticed(&model->notices(), &UserNotices::userNoticeChanged);

        AppSettings changed = model->settings();
        changed.launchAtLogin = true;
        changed.soundEnabled = false;
        model->settingsController().setSettings(changed);
        model->persistSettings();
        QCOMPARE(SettingsPersistence(f.store).load(), changed);
        QVERIFY(loginItem.isEnabled());

        changed.launchAtLogin = false;
        model->settingsController().setSettings(changed);
        model->persistSettings();
        // Turning the setting off removes the entry file altogether.
        QVERIFY(!QFileInfo::exists(loginItem.entryPath()));
        QCOMPARE(noticed.size(), 0);
    }

    // An entry the session was told to skip is not enabled: saving writes it again.
    void persistSettingsEnablesAHiddenLoginItem()
    {
        Fixture f;
        AppSettings settings;
        settings.launchAtLogin = true;
        auto model = f.start(settings);
        const LoginItemClient loginItem(f.autostartDirectory());
        QVERIFY(QDir().mkpath(f.autostartDirectory()));
        QFile hidden(loginItem.entryPath());
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        // In a desktop entry, Hidden=true means that the entry is to be treated as if it were
        // deleted, so the file exists without starting anything.
        hidden.write("[Desktop Entry]\nType=Application\nName=Corvel\nExec=corvel\nHidden=true\n");
        hidden.close();
        QVERIFY(!loginItem.isEnabled());

        // The setting was already on and has not changed; persisting compares it with the state of
        // the entry, not with the earlier setting.
        model->persistSettings();
        QVERIFY(loginItem.isEnabled());
        QVERIFY(!model->userNotice());
    }

    void persistSettingsReportsFailures_data()
    {
        // The third column tells whether the settings themselves were stored in spite of the
        // failure, the last one which path the notice has to name.
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<bool>("autostartIsAFile");
        QTest::addColumn<bool>("settingsSaved");
        QTest::addColumn<QString>("noticeNames");

        // Permission bits do not stop root; a regular file where a folder belongs does.
        QTest::addRow("settings folder is a file")
            << QStringLiteral("blocked/Corvel.conf") << false << false
            << QStringLiteral("blocked/Corvel.conf");
        QTest::addRow("autostart folder is a file")
            << QStringLiteral("Corvel.conf") << true << true << QStringLiteral("autostart");
    }

    void persistSettingsReportsFailures()
    {
        QFETCH(QString, settingsFile);
        QFETCH(bool, autostartIsAFile);
        QFETCH(bool, settingsSaved);
        QFETCH(QString, noticeNames);

        Fixture f(settingsFile);
        // An empty regular file is put where the settings folder or the autostart folder would
        // have to be, which makes creating anything below it fail.
        QFile blocker(f.dir.filePath(
            autostartIsAFile ? QStringLiteral("autostart") : QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto model = f.start();
        // An older notice is in place, so the check below also shows that the failure replaces it.
        model->notices().setUserNotice(QStringLiteral("earlier"));

        AppSettings changed = model->settings();
        changed.launchAtLogin = true;
        changed.retention = HistoryRetention::oneYear;
        model->settingsController().setSettings(changed);
        model->persistSettings();

        const QString notice = model->userNotice().value_or(QString());
        QVERIFY2(notice.startsWith(QStringLiteral("设置保存失败：")), qPrintable(notice));
        QVERIFY2(notice.contains(noticeNames), qPrintable(notice));
        // In the autostart row the settings are stored although the login item failed: one failure
        // does not hold back the other step.
        QCOMPARE(SettingsPersistence(f.store).load() == changed, settingsSaved);
        // The file in the folder's place is left as it was.
        QVERIFY(QFileInfo(blocker.fileName()).isFile());
        // The running model keeps the user's change even where it could not be written.
        QCOMPARE(model->settings(), changed);
    }

    void settingsWindowIsMadeOnceAndKeepsItsPlace()
    {
        Fixture f;
        int made = 0;
        f.makeSettingsView = [&made](const SettingsServices &) {
            ++made;
            return std::make_unique<QWidget>();
        };
        auto model = f.start();
        QVERIFY(!model->settingsWindow().window());

        model->showSettings();
        // A guarded pointer, which would turn null if closing the window destroyed it.
        const QPointer<QWidget> window = model->settingsWindow().window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Corvel 设置"));
        QCOMPARE(window->size(), QSize(900, 500));
        const QRect screen = window->screen()->availableGeometry();
        // The distance counts horizontal and vertical offsets together, so being 20 off sideways
        // and 30 off downwards gives 50 and passes. The slack leaves room for a window frame.
        QVERIFY2((window->geometry().center() - screen.center()).manhattanLength() < 60,
            qPrintable(QStringLiteral("window at %1,%2").arg(window->x()).arg(window->y())));

        // The move comes to 120 + 45 = 165 by the same measure, well beyond the 60 allowed above,
        // so a window centred again on reopening could not pass for one that kept its place.
        const QPoint moved = window->pos() + QPoint(-120, 45);
        window->move(moved);
        // The window system may carry out a move later, so the position is polled before the
        // window is closed.
        QTRY_COMPARE(window->pos(), moved);
        QVERIFY(window->close());
        QVERIFY(window && !window->isVisible());

        model->showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(window->pos(), moved);

        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        model->showSettings();
        // Asking for the settings again brings a minimised window back instead of leaving it in
        // the task bar or making another.
        QTRY_VERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
        QCOMPARE(model->settingsWindow().window(), window.data());
        // Three requests in all, after a close and after minimising, were served by one view.
        QCOMPARE(made, 1);
    }

    void resetShortcutsRestoresTheDefaultsAndStoresThem()
    {
        Fixture f;
        auto model = f.start();
        const Shortcut next {45, ShortcutModifiers {ShortcutModifiers::command}};
        // Moves the mapping away from the defaults, so the reset has something to restore.
        model->updateShortcut(ShortcutAction::nextPinboard, next);
        // A damaged stored list is replaced even when the mapping itself is unchanged.
        QVERIFY(f.store.setData(QStringLiteral("Corvel.Shortcuts.v1"), "damaged"));

        model->shortcuts().resetShortcuts();
        QCOMPARE(f.manager.shortcuts(), defaultShortcuts());
        QCOMPARE(ShortcutPersistence(f.store).load(), defaultShortcuts());
        // A second reset finds the defaults already in force; it must leave the stored list
        // complete.
        model->shortcuts().resetShortcuts();
        QCOMPARE(ShortcutPersistence(f.store).load(), defaultShortcuts());
    }
};

// The moc output is included after this line because a class with Q_OBJECT is defined in this
// source file and not in a header; without it the class's meta-object code would be missing when
// linking.
CORVEL_TEST(AppModelTest);
#include "appmodeltest.moc"
