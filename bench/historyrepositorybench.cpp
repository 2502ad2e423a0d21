// Fills a history on disk with 1,000, 10,000 and 100,000 realistic captures and
// times the repository's operations at each size. Goals: fetchItems of 10,000
// items under 40 ms, record under 2 ms (median) at 100,000 items.
//
// Usage: historyrepositorybench [size...]   (each size in a temporary folder)

#include "capture/clipboardparser.h"
#include "capturemaker.h"
#include "persistence/historyrepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Samples of one operation, in milliseconds. Asking for a percentile sorts the list in place, so
// the order in which samples were taken is lost, but more can still be added afterwards because
// each request sorts again.
struct Timings
{
    QList<double> milliseconds;

    // Reads the timer while it runs, so call it straight after the timed operation; whatever comes
    // between the two is counted as well.
    void add(const QElapsedTimer &timer) { milliseconds.append(timer.nsecsElapsed() / 1e6); }
    // Picks an existing sample by nearest rank instead of interpolating; p runs from 0 to 1. With
    // 15 samples, 0.9 gives 0.9 * 14 + 0.5 = 13.1, so index 13, the second largest. With 300, the
    // median is index 150, the upper of the two middle samples. No samples gives 0.
    double percentile(double p)
    {
        std::sort(milliseconds.begin(), milliseconds.end());
        if (milliseconds.isEmpty())
            return 0;
        const auto index = qsizetype(p * double(milliseconds.size() - 1) + 0.5);
        return milliseconds[index];
    }
    double median() { return percentile(0.5); }
};

// Being noreturn, it lets need() use the value right after its check.
[[noreturn]] void stop(const Error &error)
{
    std::fprintf(stderr, "failed: %s\n", qPrintable(error.description()));
    std::exit(1);
}

// Unwraps a result by moving its value out. A failure ends the whole benchmark, so a failed
// operation does not end up among the samples.
template<typename T> T need(Result<T> result)
{
    if (!result)
        stop(result.error());
    return std::move(*result);
}

void need(Result<void> result)
{
    if (!result)
        stop(result.error());
}

// The phases build on each other: the repeats need the pool gathered while filling, the deletions
// need the list from the last fetch, and the purges come last because they shrink the history. The
// size must be large enough to yield captures that are not images.
void run(qint64 size)
{
    QTemporaryDir temporary;
    const QString directory = temporary.filePath(QStringLiteral("Corvel"));
    auto repository = need(HistoryRepository::open(directory));
    CaptureMaker maker {static_cast<quint32>(size)};

    // Two months of history, oldest first; besides the new captures, one in ten
    // repeats an earlier one.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 span = 60LL * 86'400'000;
    QList<ParsedClipboard> repeatable;
    QElapsedTimer fillTimer;
    fillTimer.start();
    for (qint64 i = 0; i < size; ++i) {
        // Multiplying before dividing keeps the steps even. With 1,000 items they are 86.4 minutes
        // apart: item 0 lies 60 days back, item 500 lies 30 days back, and the last stays one step
        // before now.
        const QDateTime at = now.addMSecs(-span + span * i / size);
        const ParsedClipboard capture = maker.next();
        if (repeatable.size() < 1000 && capture.payload.kind() != ClipboardPayload::Kind::image)
            repeatable.append(capture);
        need(repository->record(capture, ClipboardParser::fingerprint(capture), at));
        if (i % 10 == 9) {
            const ParsedClipboard &again
                = repeatable[QRandomGenerator::global()->bounded(repeatable.size())];
            // One millisecond later keeps the times rising, as even at 100,000 items the next
            // capture is about 52 seconds away.
            need(repository->record(again, ClipboardParser::fingerprint(again), at.addMSecs(1)));
        }
    }
    // Includes making the captures and their fingerprints, not just recording them.
    const double fillSeconds = fillTimer.nsecsElapsed() / 1e9;
    const QString database = directory + QStringLiteral("/history.sqlite3");
    // SQLite may still hold recent pages in the write-ahead log, so its size is added; a missing
    // log counts as 0.
    const double megabytes
        = double(QFileInfo(database).size() + QFileInfo(database + QStringLiteral("-wal")).size())
        / (1024.0 * 1024.0);
    const qint64 stored = need(repository->fetchItems()).size();

    // Opening at start-up, with the check of every table and column.
    Timings opening;
    for (int i = 0; i < 15; ++i) {
        // Releases the open repository before the timer starts, so that closing it is not measured
        // as part of opening.
        repository.reset();
        QElapsedTimer timer;
        timer.start();
        repository = need(HistoryRepository::open(directory));
        opening.add(timer);
    }

    // New captures at this size.
    Timings record;
    Timings recordText;
    QDateTime at = now;
    for (int i = 0; i < 300; ++i) {
        const ParsedClipboard capture = maker.next();
        // Continues from now in steps of a millisecond, so each capture is newer than all those
        // before it. Making the capture is not timed, but its fingerprint is.
        at = at.addMSecs(1);
        QElapsedTimer timer;
        timer.start();
        need(repository->record(capture, ClipboardParser::fingerprint(capture), at));
        record.add(timer);
        if (capture.payload.kind() == ClipboardPayload::Kind::text)
            recordText.add(timer);
    }
    // Repeats of stored content (the refresh path).
    Timings refresh;
    for (int i = 0; i < 200; ++i) {
        // Cycles through the pool, starting over if it holds fewer than 200 captures.
        const ParsedClipboard &capture = repeatable[i % repeatable.size()];
        at = at.addMSecs(1);
        QElapsedTimer timer;
        timer.start();
        need(repository->record(capture, ClipboardParser::fingerprint(capture), at));
        refresh.add(timer);
    }

    Timings fetch;
    QList<ClipboardItem> items;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        // From the second pass on, the time includes freeing the previous list. The last list
        // supplies the ids to delete.
        items = need(repository->fetchItems());
        fetch.add(timer);
    }

    // What the privacy page offers as ignored applications: read when the page is made.
    Timings sources;
    qsizetype sourceCount = 0;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        sourceCount = need(repository->fetchSourceBundleIdentifiers()).size();
        sources.add(timer);
    }

    // The hourly purge usually finds nothing.
    Timings purgeNothing;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The oldest capture is 60 days old, well within a year.
        need(repository->purge(HistoryRetention::oneYear, now));
        purgeNothing.add(timer);
    }

    Timings deletion;
    for (int i = 0; i < 200; ++i) {
        // Drawn before the timer starts, from a list that is not refreshed, so an id can come up
        // more than once.
        const QUuid id = items[QRandomGenerator::global()->bounded(items.size())].id;
        QElapsedTimer timer;
        timer.start();
        need(repository->deleteItem(id));
        deletion.add(timer);
    }

    // Half of the history is older than a month: one purge removes it.
    QElapsedTimer purgeTimer;
    purgeTimer.start();
    // Timed once, since a second run would find this work already done.
    const qint64 purged = need(repository->purge(HistoryRetention::oneMonth, now));
    const double purgeMilliseconds = purgeTimer.nsecsElapsed() / 1e6;
    // An hour later the hourly purge removes that hour's share.
    purgeTimer.restart();
    // An hour is 1/1440 of the 60 days: about 69 captures at 100,000 items, but fewer than one at
    // 1,000.
    const qint64 purgedHourly
        = need(repository->purge(HistoryRetention::oneMonth, now.addSecs(3600)));
    const double hourlyMilliseconds = purgeTimer.nsecsElapsed() / 1e6;

    std::printf("\n%lld items (%lld listed after filling, filled in %.1f s, database %.1f MB)\n",
        static_cast<long long>(size), static_cast<long long>(stored), fillSeconds, megabytes);
    std::printf("  open                    median %7.3f ms   p90 %7.3f ms\n", opening.median(),
        opening.percentile(0.9));
    std::printf("  record, new content     median %7.3f ms   p90 %7.3f ms   (texts only: median "
                "%.3f ms)\n",
        record.median(), record.percentile(0.9), recordText.median());
    std::printf("  record, repeat          median %7.3f ms   p90 %7.3f ms\n", refresh.median(),
        refresh.percentile(0.9));
    // This count includes the new captures recorded after filling, unlike the listed count above.
    std::printf("  fetchItems              median %7.3f ms   p90 %7.3f ms   (%lld items)\n",
        fetch.median(), fetch.percentile(0.9), static_cast<long long>(items.size()));
    std::printf("  source applications     median %7.3f ms   p90 %7.3f ms   (%lld applications)\n",
        sources.median(), sources.percentile(0.9), static_cast<long long>(sourceCount));
    std::printf("  deleteItem              median %7.3f ms   p90 %7.3f ms\n", deletion.median(),
        deletion.percentile(0.9));
    std::printf("  purge, nothing to do    median %7.3f ms\n", purgeNothing.median());
    std::printf("  purge, one month        %7.3f ms   (%lld items removed)\n", purgeMilliseconds,
        static_cast<long long>(purged));
    std::printf("  purge, an hour later    %7.3f ms   (%lld items removed)\n", hourlyMilliseconds,
        static_cast<long long>(purgedHourly));
    // Shows each size's results as soon as they are ready, even when the output goes to a pipe.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toLongLong());
    if (sizes.isEmpty())
        sizes = {1000, 10000, 100000};
    for (const qint64 size : std::as_const(sizes))
        run(size);
    return 0;
}
