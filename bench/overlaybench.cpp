// The overlay's speed at 1,000, 10,000 and 100,000 items: from the hot key to the
// card row painted on screen (the first opening after start-up and later ones), from a
// keystroke in the search field to the row repainted, and the resident memory after
// opening and searching. Needs an X display with a window manager.
//
// Usage: overlaybench [--breakdown] [item counts...]   (default: 1000 10000 100000)
// --breakdown also prints where the resident memory lies (bench/smapsbreakdown.py).
// Under `valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no` only the
// measured paths are counted, the openings and the keystrokes in dumps of their own.

#include "app/historycardmodel.h"
#include "app/overlaycontroller.h"
#include "app/overlaywindowcontroller.h"
#include "capturemaker.h"
#include "persistence/historyrepository.h"
#include "platform/x11/x11overlaysurface.h"
#include "stores/linkpreviewservice.h"
#include "stores/networklinkmetadatafetcher.h"
#include "ui/historyoverlayview.h"
#include "ui/typefilteringsearchfield.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Counts the paints of a widget; a paint event is handled completely inside the
// processEvents() call that delivers it.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Milliseconds until the next paint of the card row has been handled.
double untilPainted(PaintCounter &counter, const QElapsedTimer &since)
{
    const int before = counter.paints;
    while (counter.paints == before) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (since.elapsed() > 10000)
            return -1;
    }
    return double(since.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A line of /proc/self/status in KiB: "VmRSS", "RssAnon", "RssFile".
qint64 statusKiB(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    // The icons live in a static library, whose resource initialiser the linker drops.
    Q_INIT_RESOURCE(icons);
    QApplication application(argc, argv);
    std::vector<int> counts;
    bool breakdown = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--breakdown")
            breakdown = true;
        else
            counts.push_back(QByteArray(argv[i]).toInt());
    }
    if (counts.empty())
        counts = {1000, 10000, 100000};

    // Resident memory in MiB, and of it the part that maps files (the history
    // database, fonts, libraries) rather than the process's own.
    std::printf("%8s %8s %10s %10s %11s %11s %9s %9s\n", "items", "fill s", "first ms", "later ms",
        "key med ms", "key max ms", "RSS MiB", "file MiB");
    for (const int count : counts) {
        QTemporaryDir folder;
        auto opened = HistoryRepository::open(folder.path());
        if (!opened) {
            std::fprintf(stderr, "cannot open: %s\n", qPrintable(opened.error().description()));
            return 1;
        }
        HistoryRepository &repository = **opened;
        QElapsedTimer fill;
        fill.start();
        CaptureMaker maker {quint32(count)};
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < count; ++i) {
            const ParsedClipboard capture = maker.next();
            (void)repository.record(
                capture, ClipboardParser::fingerprint(capture), now.addMSecs(qint64(i) - count));
        }
        const double fillSeconds = double(fill.elapsed()) / 1000;

        LinkPreviewService links(std::make_unique<NetworkLinkMetadataFetcher>());
        OverlayController::Parts parts;
        parts.repository = &repository;
        parts.linkPreviews = &links;
        PaintCounter counter;
        HistoryOverlayView *view = nullptr;
        parts.makeView = [&](OverlaySession &session, HistoryCardModel &cards) {
            view = new HistoryOverlayView(session, cards);
            view->cardRow()->viewport()->installEventFilter(&counter);
            return view;
        };
        parts.window
            = std::make_unique<OverlayWindowController>(std::make_unique<X11OverlaySurface>());
        OverlayController overlay(std::move(parts));
        CALLGRIND_START_INSTRUMENTATION;
        // As the application does once its event loop runs.
        overlay.warmUp();

        std::vector<double> openings;
        for (int round = 0; round < 6; ++round) {
            QElapsedTimer since;
            since.start();
            CALLGRIND_TOGGLE_COLLECT;
            overlay.open(false, true, {});
            openings.push_back(untilPainted(counter, since));
            CALLGRIND_TOGGLE_COLLECT;
            if (round == 0)
                CALLGRIND_DUMP_STATS_AT("first opening");
            QTest::qWait(100);
            if (round + 1 < 6) {
                overlay.close();
                QTest::qWait(100);
                // A copy between openings, as happens in use.
                const ParsedClipboard capture = maker.next();
                (void)repository.record(capture, ClipboardParser::fingerprint(capture),
                    QDateTime::currentDateTimeUtc());
            }
        }

        QLineEdit *field = view->searchField()->searchField();
        field->setFocus();
        QTest::qWait(200);
        CALLGRIND_DUMP_STATS_AT("later openings");
        std::vector<double> keystrokes;
        auto type = [&](auto key) {
            QElapsedTimer since;
            since.start();
            CALLGRIND_TOGGLE_COLLECT;
            QTest::keyClick(field, key);
            keystrokes.push_back(untilPainted(counter, since));
            CALLGRIND_TOGGLE_COLLECT;
        };
        for (const char key : QByteArray("return value"))
            type(key);
        for (int i = 0; i < 12; ++i)
            type(Qt::Key_Backspace);
        CALLGRIND_DUMP_STATS_AT("keystrokes");
        CALLGRIND_STOP_INSTRUMENTATION;
        QTest::qWait(200);
        const double rss = double(statusKiB("VmRSS")) / 1024;
        const double fileRss = double(statusKiB("RssFile")) / 1024;
        const std::vector<double> later(openings.begin() + 1, openings.end());
        std::printf("%8d %8.1f %10.1f %10.1f %11.1f %11.1f %9.1f %9.1f\n", count, fillSeconds,
            openings.front(), median(later), median(keystrokes),
            *std::max_element(keystrokes.begin(), keystrokes.end()), rss, fileRss);
        std::fflush(stdout);
        if (breakdown) {
            QProcess::execute(QStringLiteral("python3"),
                {QStringLiteral(CORVEL_BENCH_DIR "/smapsbreakdown.py"),
                    QString::number(QCoreApplication::applicationPid())});
        }
        overlay.close();
    }
    return 0;
}
