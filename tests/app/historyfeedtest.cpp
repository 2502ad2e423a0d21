#include "app/historyfeed.h"

#include "capture/clipboardparser.h"
#include "persistence/historyrepository.h"
#include "testregistry.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

ParsedClipboard text(const QString &value)
{
    return ParsedClipboard {ClipboardPayload::text(value), ClipboardSource::unknown(), {}, {}};
}

QString keyText(const HistoryStore::SearchKey &kept)
{
    const HistoryStore::SearchKey key = HistoryStore::unpacked(kept);
    if (const auto *utf8 = std::get_if<QByteArray>(&key))
        return u"utf8:"_s + QString::fromUtf8(*utf8);
    return u"utf16:"_s + std::get<QString>(key);
}

// Items compare by id only; the feed must hold exactly what a listing gives, kept as
// the feed keeps it.
QString describe(const HistoryStore::Kept &kept)
{
    QStringList lines;
    for (const ClipboardItem &item : kept.items) {
        const auto cut = kept.cutTexts.constFind(item.id);
        const HistoryStore::CutText *slim = cut == kept.cutTexts.cend() ? nullptr : &*cut;
        QString line = item.id.toString() + u' ' + item.fingerprint + u' '
            + *item.payload.textValue() + u' ' + HistoryStore::shownText(item, slim) + u' '
            + item.source.name + u' ' + QString::number(item.createdAt.toMSecsSinceEpoch()) + u' '
            + QString::number(item.lastUsedAt.toMSecsSinceEpoch());
        if (slim)
            line += u" cut "_s + QString::number(slim->characterCount) + u' '
                + keyText(slim->searchKey);
        lines.append(line);
    }
    lines.append(u"cut texts: "_s + QString::number(kept.cutTexts.size()));
    return lines.join(u'\n');
}

// The fetched items pass through HistoryFeed::kept() first, because a raw listing still has
// fingerprints and whole texts and would never match. The fetch goes straight to the repository,
// so it does not add to the feed's fetchCount().
QString describeListing(HistoryRepository &repository)
{
    return describe(HistoryFeed::kept(*repository.fetchItems()));
}

// Short texts and, every fifth, one long enough to be cut, with a character of two
// units across the cut in some.
QString poolText(int index)
{
    if (index % 5 != 0)
        return u"text %1"_s.arg(index);
    QString text = u"long %1 "_s.arg(index);
    // Fills up to one unit before the cut for an even index and two units before it for an odd
    // one. The two-unit emoji that follows is therefore split by the cut at index 10, but ends
    // exactly at it at index 5.
    text += QString(keptTextLength - 1 - text.size() - index % 2, u'x');
    text += u"\U0001F600 café ünïcödé tail %1"_s.arg(index);
    // Repeating gives lengths of one to three blocks: index 15 stays single, 10 is doubled and 5
    // is tripled. Texts then differ well beyond the cut, where only the character count and search
    // key can tell.
    return text.repeated(1 + index % 3);
}

// A new or repeated text, a deletion among the newest, or now and then a purge of
// the oldest, on a history of a few thousand items.
bool changeAtRandom(HistoryRepository &repository, QRandomGenerator &random, QDateTime &now)
{
    now = now.addSecs(qint64(random.bounded(3)));
    const int action = int(random.bounded(100));
    if (action < 60) {
        const ParsedClipboard capture = text(poolText(int(random.bounded(3100))));
        return bool(repository.record(capture, ClipboardParser::fingerprint(capture), now));
    }
    if (action < 95) {
        const QList<ClipboardItem> current = *repository.fetchItems({}, 50);
        return bool(repository.deleteItem(current.at(random.bounded(current.size())).id));
    }
    return bool(repository.purge(HistoryRetention::oneDay, now.addSecs(86'400 - 2900)));
}

// Changes the history while the feed reads it; false when a change failed or an
// opening meanwhile got more than the newest items.
bool changeDuringTheRead(HistoryFeed &feed, HistoryRepository &repository, QRandomGenerator &random,
    QDateTime &now, int steps)
{
    for (int step = 0; step < steps; ++step) {
        if (!changeAtRandom(repository, random, now))
            return false;
        if (feed.isPartial() && feed.history().items.size() > HistoryFeed::partialCount)
            return false;
    }
    return true;
}

// A history of 3000 texts in a file, the latest a second before now.
struct FilledHistory
{
    FilledHistory()
    {
        if (auto opened = HistoryRepository::open(folder.path()))
            repository = std::move(*opened);
        for (int i = 0; repository && i < 3000; ++i) {
            now = now.addSecs(1);
            const ParsedClipboard capture = text(poolText(i));
            if (!repository->record(capture, ClipboardParser::fingerprint(capture), now))
                repository.reset();
        }
    }

    QTemporaryDir folder;
    std::unique_ptr<HistoryRepository> repository;
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
};

} // namespace

class HistoryFeedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // After any mix of changes, what the feed keeps is what a fresh listing reads.

    void keptListEqualsAFreshListing_data()
    {
        QTest::addColumn<quint32>("seed");
        // The seed names the row and fixes the whole sequence of actions, so a failing row can be
        // run again alone with the same steps.
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }

    void keptListEqualsAFreshListing()
    {
        QFETCH(quint32, seed);
        // Declared before the repository so that it is destroyed after it: the folder is deleted
        // only once the repository is gone.
        QTemporaryDir folder;
        auto opened = HistoryRepository::open(folder.path());
        QVERIFY(opened);
        HistoryRepository &repository = **opened;
        HistoryFeed feed(repository);
        QRandomGenerator random(seed);
        // Times advance by whole seconds, often not at all and sometimes backwards, so
        // that equal times (settled by row age) come up.
        QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
        // Takes the first reading while the history is empty, so all that follows has to reach the
        // feed as changes.
        QCOMPARE(describe(feed.history()), describe({}));

        for (int step = 0; step < 400; ++step) {
            // Adds -1, 0, 1 or 2 seconds, which is half a second forward on average.
            now = now.addSecs(qint64(random.bounded(4)) - 1);
            // Of 100 values, 55 record, 20 delete, 10 purge, 2 clear and 13 compare. Clearing is
            // kept rare so that the list has time to grow.
            const int action = int(random.bounded(100));
            if (action < 55) {
                // New or repeated content: a small pool makes repeats (refreshes) common.
                const ParsedClipboard capture = text(poolText(int(random.bounded(60))));
                QVERIFY(repository.record(capture, ClipboardParser::fingerprint(capture), now));
            } else if (action < 75) {
                const QList<ClipboardItem> current = *repository.fetchItems();
                // An empty list has no index to draw, so the step is skipped.
                if (!current.isEmpty())
                    QVERIFY(repository.deleteItem(current.at(random.bounded(current.size())).id));
            } else if (action < 85) {
                // Seen from 86,370 seconds ahead, a one-day limit falls 30 seconds before now.
                // Purges thus remove older entries and leave recent ones, where the plain current
                // time would remove nothing in so short a run.
                QVERIFY(repository.purge(HistoryRetention::oneDay, now.addSecs(86'400 - 30)));
            } else if (action < 87) {
                QVERIFY(repository.clearHistory());
            } else {
                // The overlay opens: the list is read from the feed.
                QCOMPARE(describe(feed.history()), describeListing(repository));
            }
        }
        // The last steps may have been changes with no comparison after them.
        QCOMPARE(describe(feed.history()), describeListing(repository));
    }

    // What an item keeps: no fingerprint, and of a long text its start, with the
    // whole's characters and search key beside it.
    void keptFormOfAnItem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("keptUnits");
        // Counts what a reader sees as characters, not units; -1 means that no cut entry is
        // expected. In the emoji row, keptTextLength - 1 letters, one emoji and the nine
        // characters of " and more" make keptTextLength + 9.
        QTest::addColumn<qsizetype>("characters");
        const QString full(keptTextLength, u'a');
        QTest::addRow("short") << u"abc"_s << qsizetype(3) << qsizetype(-1);
        QTest::addRow("exactly the kept length") << full << keptTextLength << qsizetype(-1);
        QTest::addRow("one unit more") << full + u'b' << keptTextLength << keptTextLength + 1;
        // The pair's first unit would be the last one kept: the pair goes whole.
        QTest::addRow("pair across the cut")
            << QString(keptTextLength - 1, u'a') + u"\U0001F600 and more"_s << keptTextLength - 1
            << keptTextLength + 9;
        QTest::addRow("combining marks counted as one") << QString(keptTextLength, u'a')
                + u"e\u0301e\u0301"_s << keptTextLength << keptTextLength + 2;
    }

    void keptFormOfAnItem()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, keptUnits);
        QFETCH(qsizetype, characters);
        auto opened = HistoryRepository::openInMemory();
        QVERIFY(opened);
        const ParsedClipboard capture = ::text(text);
        const auto recorded = (*opened)->record(
            capture, ClipboardParser::fingerprint(capture), QDateTime::currentDateTimeUtc());
        QVERIFY(recorded);

        const HistoryStore::Kept kept = HistoryFeed::kept({*recorded});
        QCOMPARE(kept.items.size(), 1);
        const ClipboardItem &item = kept.items.first();
        QCOMPARE(item.id, recorded->id);
        QVERIFY(item.fingerprint.isEmpty());
        const auto cut = kept.cutTexts.constFind(item.id);
        const HistoryStore::CutText *slim = cut == kept.cutTexts.cend() ? nullptr : &*cut;
        QCOMPARE(HistoryStore::shownText(item, slim), text.left(keptUnits));
        // A long text is kept packed: the item itself holds none of it.
        QCOMPARE(item.payload.textValue()->isEmpty(), keptUnits > packedTextLength);
        QCOMPARE(slim && slim->characterCount >= 0, characters >= 0);
        if (characters >= 0) {
            QCOMPARE(cut->characterCount, characters);
            QCOMPARE(keyText(cut->searchKey), keyText(HistoryStore::searchKeyOf(*recorded)));
        }
    }

    void otherKindsKeepAllButTheFingerprint()
    {
        auto opened = HistoryRepository::openInMemory();
        QVERIFY(opened);
        const QString longName = QString(2 * keptTextLength, u'n') + u".txt"_s;
        QList<FileReference> manyFiles;
        for (int i = 0; i <= packedFileCount; ++i)
            manyFiles.append(FileReference {u"/tmp/%1.txt"_s.arg(i), u"%1.txt"_s.arg(i), {}});
        const QList<ClipboardPayload> payloads {
            ClipboardPayload::url(*WebLink::fromString(u"https://example.org/"_s + longName)),
            ClipboardPayload::files({FileReference {u"/tmp/"_s + longName, longName, {}}}),
            ClipboardPayload::files(manyFiles)};
        for (const ClipboardPayload &payload : payloads) {
            const ParsedClipboard capture {payload, ClipboardSource::unknown(), {}, {}};
            const auto recorded = (*opened)->record(
                capture, ClipboardParser::fingerprint(capture), QDateTime::currentDateTimeUtc());
            QVERIFY(recorded);
            const HistoryStore::Kept kept = HistoryFeed::kept({*recorded});
            const ClipboardItem &item = kept.items.first();
            QVERIFY(item.fingerprint.isEmpty());
            // A short file list is kept packed, its card shows it whole; a long one is
            // kept whole, as its card would unpack it at every painting.
            const bool packed = payload.kind() == ClipboardPayload::Kind::files
                && payload.filesValue()->size() <= packedFileCount;
            QCOMPARE(item.payload == payload, !packed);
            QCOMPARE(kept.cutTexts.size(), packed ? 1 : 0);
            const auto cut = kept.cutTexts.constFind(item.id);
            QVERIFY(HistoryStore::shown(item, cut == kept.cutTexts.cend() ? nullptr : &*cut).payload
                == payload);
        }
    }

    void readsOnceWhileNothingIsUndecided()
    {
        auto opened = HistoryRepository::openInMemory();
        QVERIFY(opened);
        HistoryRepository &repository = **opened;
        HistoryFeed feed(repository);
        QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 5; ++i) {
            const ParsedClipboard capture = text(QString::number(i));
            QVERIFY(
                repository.record(capture, ClipboardParser::fingerprint(capture), now.addSecs(i)));
        }
        QCOMPARE(feed.history().items.size(), 5);
        const ParsedClipboard again = text(QStringLiteral("1"));
        // Recording "1" again moves it to the front, leaving 1, 4, 3, 2, 0. The deletion that
        // follows then takes "0" from the end.
        QVERIFY(repository.record(again, ClipboardParser::fingerprint(again), now.addSecs(10)));
        QVERIFY(repository.deleteItem(feed.history().items.last().id));
        QCOMPARE(describe(feed.history()), describeListing(repository));
        QCOMPARE(*feed.history().items.first().payload.textValue(), QStringLiteral("1"));
        // The single read is the first history() call; the refresh and the deletion were followed
        // without another.
        QCOMPARE(feed.fetchCount(), 1);
    }

    // A clipboard busy for long between openings: the announcements are taken in on
    // the way, and the next opening still reads nothing.
    void longStretchWithoutOpeningsIsTakenInWhole()
    {
        auto opened = HistoryRepository::openInMemory();
        QVERIFY(opened);
        HistoryRepository &repository = **opened;
        HistoryFeed feed(repository);
        // Sets the baseline of one fetch before the long stretch begins.
        QCOMPARE(feed.history().items.size(), 0);
        QDateTime now = QDateTime::currentDateTimeUtc();
        for (int step = 0; step < 1000; ++step) {
            now = now.addSecs(1);
            // From step 300 the texts come round again, so a record either refreshes an item or
            // brings back a deleted one.
            const ParsedClipboard capture = text(poolText(step % 300));
            QVERIFY(repository.record(capture, ClipboardParser::fingerprint(capture), now));
            if (step % 7 == 0) {
                const QList<ClipboardItem> current = *repository.fetchItems();
                // The list cannot be empty right after a record. Taking the middle item makes the
                // feed remove from inside its list, not just at the ends.
                QVERIFY(repository.deleteItem(current.at(current.size() / 2).id));
            }
        }
        QCOMPARE(describe(feed.history()), describeListing(repository));
        QCOMPARE(feed.fetchCount(), 1);
    }

    // Read in the background while changes land: once the read is in, the feed keeps
    // what a fresh listing reads; openings meanwhile get the newest items only.
    void backgroundReadEqualsAFreshListing_data() { keptListEqualsAFreshListing_data(); }

    void backgroundReadEqualsAFreshListing()
    {
        QFETCH(quint32, seed);
        FilledHistory filled;
        QVERIFY(filled.repository);
        HistoryRepository &repository = *filled.repository;
        QDateTime &now = filled.now;
        QRandomGenerator random(seed);

        HistoryFeed feed(repository);
        QSignalSpy read(&feed, &HistoryFeed::historyRead);
        feed.readInBackground();
        QVERIFY(feed.isPartial());
        // Openings meanwhile get what is ready, never more than the newest.
        QVERIFY(changeDuringTheRead(feed, repository, random, now, 60));
        QTRY_VERIFY_WITH_TIMEOUT(!feed.isPartial(), 20000);
        QVERIFY(read.size() >= 1);
        QCOMPARE(describe(feed.history()), describeListing(repository));
    }

    // Let go while the overlay is closed, the list misses what is announced until it is
    // read again; read again, the newest first, it is what a fresh listing reads.
    void rereadAfterAReleaseEqualsAFreshListing_data() { keptListEqualsAFreshListing_data(); }

    void rereadAfterAReleaseEqualsAFreshListing()
    {
        QFETCH(quint32, seed);
        FilledHistory filled;
        QVERIFY(filled.repository);
        HistoryRepository &repository = *filled.repository;
        QDateTime &now = filled.now;
        QRandomGenerator random(seed);
        HistoryFeed feed(repository);
        feed.readInBackground();
        QTRY_VERIFY_WITH_TIMEOUT(!feed.isPartial(), 20000);

        for (int round = 0; round < 3; ++round) {
            const int reads = feed.fetchCount();
            QVERIFY(feed.release());
            QVERIFY(feed.isPartial());
            for (int step = 0; step < 20; ++step)
                QVERIFY(changeAtRandom(repository, random, now));
            QSignalSpy read(&feed, &HistoryFeed::historyRead);
            QVERIFY(feed.history().items.size() <= HistoryFeed::partialCount);
            // A read under way is not let go of.
            QVERIFY(!feed.release());
            QVERIFY(changeDuringTheRead(feed, repository, random, now, 20));
            QTRY_VERIFY_WITH_TIMEOUT(!feed.isPartial(), 20000);
            QVERIFY(read.size() >= 1);
            QVERIFY(feed.fetchCount() > reads);
            QCOMPARE(describe(feed.history()), describeListing(repository));
        }
    }

    // In memory there is no read beside the main thread to fill in an opening.
    void aHistoryInMemoryIsNotLetGo()
    {
        auto opened = HistoryRepository::openInMemory();
        QVERIFY(opened);
        HistoryFeed feed(**opened);
        feed.readInBackground();
        (void)feed.history();
        QVERIFY(!feed.release());
        QCOMPARE(feed.fetchCount(), 1);
    }

    void aClearingWhileReadingLeavesAnEmptyHistory()
    {
        QTemporaryDir folder;
        auto opened = HistoryRepository::open(folder.path());
        QVERIFY(opened);
        HistoryRepository &repository = **opened;
        QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 2000; ++i) {
            const ParsedClipboard capture = text(poolText(i));
            QVERIFY(repository.record(
                capture, ClipboardParser::fingerprint(capture), now.addSecs(i - 3000)));
        }
        HistoryFeed feed(repository);
        feed.readInBackground();
        QVERIFY(repository.clearHistory());
        const ParsedClipboard after = text(QStringLiteral("after the clearing"));
        QVERIFY(repository.record(after, ClipboardParser::fingerprint(after), now));
        QTRY_VERIFY_WITH_TIMEOUT(!feed.isPartial(), 20000);
        QTest::qWait(100);
        QCOMPARE(describe(feed.history()), describeListing(repository));
        QCOMPARE(feed.history().items.size(), 1);
    }

    // A history in memory has no second connection: it is read where it is asked for.
    void withoutASecondConnectionReadsHere()
    {
        auto opened = HistoryRepository::openInMemory();
        QVERIFY(opened);
        const ParsedClipboard capture = text(QStringLiteral("here"));
        QVERIFY((*opened)->record(
            capture, ClipboardParser::fingerprint(capture), QDateTime::currentDateTimeUtc()));
        HistoryFeed feed(**opened);
        feed.readInBackground();
        QVERIFY(!feed.isPartial());
        QCOMPARE(feed.history().items.size(), 1);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
CORVEL_TEST(HistoryFeedTest);
#include "historyfeedtest.moc"
