/*
 * Checks that a recorded copy is put back once when the application that owned it quits, and that
 * other copies are let go. A test copies into the scripted pasteboard, the real monitor records
 * the change in an in-memory history, and the keeper marks it in keptChange. ownerQuits then
 * prompts the hand-over to a writer that only records its calls. Nothing here waits for an event
 * loop: each step has taken effect by the time its call returns.
 */
#include "app/clipboardkeeper.h"

#include "capture/clipboardmonitor.h"
#include "persistence/historyrepository.h"
#include "recordingpasteplatform.h"
#include "scriptedpasteboard.h"
#include "testregistry.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00Z"), Qt::ISODate);
const QString editor = QStringLiteral("org.example.Editor");

} // namespace

// The keeper against the real monitor and history, with a scripted clipboard and a
// writer that records what it was asked to put back.
class ClipboardKeeperTest : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // The lambdas read settings, now and hasWriter through this at each call, so a test can
        // change them after the fixture is built.
        Fixture()
            : repository(std::move(*HistoryRepository::openInMemory()))
            , monitor(
                  pasteboard, *repository, [this] { return settings; }, PrivacyFilter::standard(),
                  [this] { return now; })
            , writer(calls)
            , keeper(
                  pasteboard, monitor, *repository,
                  [this] { return hasWriter ? &writer : nullptr; }, [this] { return now; })
        {
            // The pasteboard has to announce its changes: with an hour passed to start, no test
            // could wait for a timer to notice a copy.
            pasteboard.announces = true;
            monitor.start(1h);
        }

        [[nodiscard]] QStringList writtenTexts() const
        {
            QStringList texts;
            // A payload without text becomes a marker, so a wrong kind shows up in the comparison
            // instead of an empty optional being dereferenced.
            for (const ClipboardPayload &payload : writer.written)
                texts.append(
                    payload.textValue() ? *payload.textValue() : QStringLiteral("<other>"));
            return texts;
        }

        // The order of the fields matters. The monitor and the keeper hold references to what is
        // declared above them, and destruction runs backwards, so the keeper goes first, while the
        // pasteboard and the monitor still exist.
        QDateTime now = start;
        ScriptedPasteboard pasteboard;
        AppSettings settings;
        std::unique_ptr<HistoryRepository> repository;
        ClipboardMonitor monitor;
        QStringList calls;
        RecordingPasteboard writer;
        bool hasWriter = true;
        ClipboardKeeper keeper;
    };

private Q_SLOTS:
    void theRecordedCopyIsPutBackOnceAndNotRecordedAgain()
    {
        Fixture f;
        f.pasteboard.copyText(QStringLiteral("kept"));
        const ClipboardItem recorded = f.repository->fetchItems()->first();
        QCOMPARE(f.pasteboard.keptChange, std::optional<qint64>(f.pasteboard.count));

        // Time has to move on here: at an unchanged time, a refresh of the row would leave
        // lastUsedAt equal and go unnoticed below.
        f.now = start.addSecs(30);
        // Asked at its quit, then gone: one hand-over.
        f.pasteboard.ownerQuits(f.pasteboard.count);
        f.pasteboard.ownerQuits(f.pasteboard.count);
        QCOMPARE(f.writtenTexts(), QStringList {QStringLiteral("kept")});
        QCOMPARE(f.calls, QStringList {QStringLiteral("write(0)")});
        QCOMPARE(f.pasteboard.keptChange, std::nullopt);

        // Our own offer comes back as a change: no row, no refresh.
        f.pasteboard.copyText(QStringLiteral("kept"), QStringLiteral("org.corvel.Corvel"));
        const auto items = f.repository->fetchItems();
        QCOMPARE(items->size(), 1);
        QCOMPARE(items->first().lastUsedAt, recorded.lastUsedAt);
        // The suppression is used up by the change it was meant for. One left standing could
        // swallow the user's next copy.
        QVERIFY(!f.monitor.suppression());
    }

    // Each row: a copy that was not recorded, after one that was.
    void aCopyThatWasNotRecordedIsLetGo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bundleIdentifier");
        QTest::addColumn<QSet<QString>>("declaredTypes");
        QTest::addColumn<bool>("paused");

        const QString secret = QStringLiteral("correct horse");
        QTest::addRow("password manager")
            << secret << QStringLiteral("org.keepassxc.KeePassXC") << QSet<QString> {} << false;
        QTest::addRow("concealed")
            << secret << editor << QSet<QString> {QStringLiteral("org.nspasteboard.ConcealedType")}
            << false;
        QTest::addRow("ignored application")
            << secret << QStringLiteral("org.example.Vault") << QSet<QString> {} << false;
        QTest::addRow("transient")
            << secret << editor << QSet<QString> {QStringLiteral("org.nspasteboard.TransientType")}
            << false;
        QTest::addRow("paused") << secret << editor << QSet<QString> {} << true;
        // An empty text gives the monitor nothing to store, though no privacy rule applies to it.
        QTest::addRow("nothing recordable") << QString() << editor << QSet<QString> {} << false;
    }

    void aCopyThatWasNotRecordedIsLetGo()
    {
        QFETCH(QString, text);
        QFETCH(QString, bundleIdentifier);
        QFETCH(QSet<QString>, declaredTypes);
        QFETCH(bool, paused);

        Fixture f;
        f.settings.ignoredBundleIdentifiers = {QStringLiteral("org.example.Vault")};
        // Copied before the pause is set, so that it is recorded in the paused row too. Without a
        // kept copy to begin with, the check for an empty keptChange would prove nothing.
        f.pasteboard.copyText(QStringLiteral("recorded before"));
        f.settings.recordingPaused = paused;
        f.pasteboard.copyText(text, bundleIdentifier, declaredTypes);
        QCOMPARE(f.pasteboard.keptChange, std::nullopt);

        // The quit names the unrecorded change, and the empty call list shows that the earlier
        // text is not written in its place either.
        f.pasteboard.ownerQuits(f.pasteboard.count);
        QCOMPARE(f.calls, QStringList());
    }

    void onlyTheCurrentCopyIsKept()
    {
        Fixture f;
        f.pasteboard.copyText(QStringLiteral("older"));
        const qint64 older = f.pasteboard.count;
        f.pasteboard.copyText(QStringLiteral("newer"));
        // The older change has been replaced on the pasteboard, so its owner's quit must not
        // overwrite the newer text.
        f.pasteboard.ownerQuits(older);
        QCOMPARE(f.calls, QStringList());

        // A capture recorded late, once the history was free, is not the current one.
        const ClipboardItem olderItem = f.repository->fetchItems()->last();
        // Emitted by hand with the older number. The keeper must not take the latest signal for
        // the latest copy, or keptChange would fall back to the older change.
        Q_EMIT f.monitor.changeSettled(older, olderItem);
        QCOMPARE(f.pasteboard.keptChange, std::optional<qint64>(f.pasteboard.count));
        f.pasteboard.ownerQuits(f.pasteboard.count);
        QCOMPARE(f.writtenTexts(), QStringList {QStringLiteral("newer")});
    }

    void aCopyDeletedFromTheHistoryIsLetGo()
    {
        Fixture f;
        f.pasteboard.copyText(QStringLiteral("deleted meanwhile"));
        // Deleted after the keeper marked it, so the deletion has to count at the quit, when the
        // text would be written.
        QVERIFY(f.repository->deleteItem(f.repository->fetchItems()->first().id));
        f.pasteboard.ownerQuits(f.pasteboard.count);
        QCOMPARE(f.calls, QStringList());
        QVERIFY(!f.monitor.suppression());
    }

    void withoutAWriterNothingIsSuppressed()
    {
        Fixture f;
        // The provider now returns null, and a suppression set without a write would have no
        // change of its own to end it.
        f.hasWriter = false;
        f.pasteboard.copyText(QStringLiteral("no writer"));
        f.pasteboard.ownerQuits(f.pasteboard.count);
        QVERIFY(!f.monitor.suppression());
    }

    void theKeeperLetsGoOfThePasteboardWhenItGoes()
    {
        // Built by hand instead of with Fixture, as the keeper has to end before the pasteboard
        // and the monitor do.
        ScriptedPasteboard pasteboard;
        pasteboard.announces = true;
        auto repository = std::move(*HistoryRepository::openInMemory());
        ClipboardMonitor monitor(pasteboard, *repository, [] { return AppSettings {}; });
        monitor.start(1h);
        QStringList calls;
        RecordingPasteboard writer(calls);
        {
            ClipboardKeeper keeper(pasteboard, monitor, *repository, [&writer] { return &writer; });
            pasteboard.copyText(QStringLiteral("kept while the keeper lives"));
            QVERIFY(pasteboard.keptChange);
        }
        QCOMPARE(pasteboard.keptChange, std::nullopt);
        // The pasteboard outlives the keeper, so a late quit must find nobody to ask.
        pasteboard.ownerQuits(pasteboard.count);
        QCOMPARE(calls, QStringList());
    }
};

CORVEL_TEST(ClipboardKeeperTest);
#include "clipboardkeepertest.moc"
