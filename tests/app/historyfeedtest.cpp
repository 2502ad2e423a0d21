#include "app/historyfeed.h"

#include "capture/clipboardparser.h"
#include "persistence/historyrepository.h"
#include "testregistry.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

ParsedClipboard text(const QString &value)
{
    return ParsedClipboard {ClipboardPayload::text(value), ClipboardSource::unknown(), {}, {}};
}

// Items compare by id only; the feed must hold exactly what a listing gives.
QString describe(const QList<ClipboardItem> &items)
{
    QStringList lines;
    for (const ClipboardItem &item : items) {
        lines.append(item.id.toString() + u' ' + item.fingerprint + u' ' + *item.payload.textValue()
            + u' ' + item.source.name + u' ' + QString::number(item.createdAt.toMSecsSinceEpoch())
            + u' ' + QString::number(item.lastUsedAt.toMSecsSinceEpoch()));
    }
    return lines.join(u'\n');
}

} // namespace

class HistoryFeedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // After any mix of changes, what the feed keeps is what a fresh listing reads.

    void keptListEqualsAFreshListing_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }

    void keptListEqualsAFreshListing()
    {
        QFETCH(quint32, seed);
        QTemporaryDir folder;
        auto opened = HistoryRepository::open(folder.path());
        QVERIFY(opened);
        HistoryRepository &repository = **opened;
        HistoryFeed feed(repository);
        QRandomGenerator random(seed);
        // Times advance by whole seconds, often not at all and sometimes backwards, so
        // that equal times (settled by row age) come up.
        QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
        QCOMPARE(describe(feed.items()), QString());

        for (int step = 0; step < 400; ++step) {
            now = now.addSecs(qint64(random.bounded(4)) - 1);
            const int action = int(random.bounded(100));
            if (action < 55) {
                // New or repeated content: a small pool makes repeats (refreshes) common.
                const ParsedClipboard capture
                    = text(QStringLiteral("text %1").arg(random.bounded(60)));
                QVERIFY(repository.record(capture, ClipboardParser::fingerprint(capture), now));
            } else if (action < 75) {
                const QList<ClipboardItem> current = *repository.fetchItems();
                if (!current.isEmpty())
                    QVERIFY(repository.deleteItem(current.at(random.bounded(current.size())).id));
            } else if (action < 85) {
                QVERIFY(repository.purge(HistoryRetention::oneDay, now.addSecs(86'400 - 30)));
            } else if (action < 87) {
                QVERIFY(repository.clearHistory());
            } else {
                // The overlay opens: the list is read from the feed.
                QCOMPARE(describe(feed.items()), describe(*repository.fetchItems()));
            }
        }
        QCOMPARE(describe(feed.items()), describe(*repository.fetchItems()));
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
        QCOMPARE(feed.items().size(), 5);
        const ParsedClipboard again = text(QStringLiteral("1"));
        QVERIFY(repository.record(again, ClipboardParser::fingerprint(again), now.addSecs(10)));
        QVERIFY(repository.deleteItem(feed.items().last().id));
        QCOMPARE(describe(feed.items()), describe(*repository.fetchItems()));
        QCOMPARE(*feed.items().first().payload.textValue(), QStringLiteral("1"));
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
        QCOMPARE(feed.items().size(), 0);
        QDateTime now = QDateTime::currentDateTimeUtc();
        for (int step = 0; step < 1000; ++step) {
            now = now.addSecs(1);
            const ParsedClipboard capture = text(QStringLiteral("text %1").arg(step % 300));
            QVERIFY(repository.record(capture, ClipboardParser::fingerprint(capture), now));
            if (step % 7 == 0) {
                const QList<ClipboardItem> current = *repository.fetchItems();
                QVERIFY(repository.deleteItem(current.at(current.size() / 2).id));
            }
        }
        QCOMPARE(describe(feed.items()), describe(*repository.fetchItems()));
        QCOMPARE(feed.fetchCount(), 1);
    }
};

CORVEL_TEST(HistoryFeedTest);
#include "historyfeedtest.moc"
