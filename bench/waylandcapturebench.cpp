// Measures the Wayland capture path, from a copy to its row in the history: the
// reader on its own connection, the monitor and a real history database, as Corvel
// wires them, against a headless compositor of the benchmark's own (sway, or KWin
// where CORVEL_WAYLAND_COMPOSITOR says "kwin").
//
// waylandcapturebench OWNER [COPIES=20] [SERIES=200] [SERIES_SPACING_MS=100]
//
// OWNER is the data-control owner built beside it. Runs the compositor itself: as
// root, as the user that CORVEL_WAYLAND_USER names. Then
// 1. makes COPIES copies at random moments (0 to 1 s apart) and times each from the
//    owner's change reaching the compositor to its row being committed;
// 2. makes SERIES copies SERIES_SPACING_MS apart and counts how many were recorded;
// 3. copies a 4K screenshot-sized PNG and checks the stored image byte for byte.

#include "capture/clipboardmonitor.h"
#include "headlesscompositor.h"
#include "persistence/historyrepository.h"
#include "persistence/imagefilestore.h"
#include "platform/wayland/waylandclipboardreader.h"
#include "testimages.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class Copier
{
public:
    Copier(QString program, QString folder)
        : m_program(std::move(program))
        , m_folder(std::move(folder))
    { }
    ~Copier()
    {
        for (auto &owner : m_owners)
            owner->kill(), owner->waitForFinished();
    }

    // The moment the compositor had the change; -1 when the owner failed.
    qint64 copy(const QByteArray &type, const QByteArray &bytes)
    {
        const QString path = m_folder + QStringLiteral("/copy-%1").arg(m_owners.size());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return -1;
        file.close();
        auto &owner = m_owners.emplace_back(std::make_unique<QProcess>());
        owner->start(m_program, {QString::fromUtf8(type) + u'=' + path});
        if (!QTest::qWaitFor([&owner] { return owner->canReadLine(); }, 10000))
            return -1;
        const QByteArray line = owner->readLine().trimmed();
        // Owners whose clipboard was taken have ended; let them go.
        std::erase_if(m_owners, [&owner](const std::unique_ptr<QProcess> &process) {
            return process != owner && process->state() == QProcess::NotRunning;
        });
        return line.startsWith("ready ") ? line.sliced(6).toLongLong() : -1;
    }

private:
    QString m_program;
    QString m_folder;
    std::vector<std::unique_ptr<QProcess>> m_owners;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: waylandcapturebench OWNER [COPIES] [SERIES] [SPACING_MS]\n");
        return 2;
    }
    const int copies = arguments.value(2, QStringLiteral("20")).toInt();
    const int series = arguments.value(3, QStringLiteral("200")).toInt();
    const int spacing = arguments.value(4, QStringLiteral("100")).toInt();

    HeadlessCompositor compositor;
    if (const QString why = compositor.start(); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(compositor.socket()));
    QTemporaryDir folder;
    auto repository = HistoryRepository::open(folder.filePath(QStringLiteral("history")));
    if (!repository) {
        std::fprintf(stderr, "%s\n", qPrintable(repository.error().description()));
        return 1;
    }
    WaylandClipboardReader reader;
    if (reader.error())
        return 1;
    ClipboardMonitor monitor(reader, **repository, [] { return AppSettings {}; });
    monitor.start(std::chrono::milliseconds(500));
    // The monitor records in the reader's change handler: by this signal the row is in.
    qint64 recordedAt = 0;
    QObject::connect(&reader, &WaylandClipboardReader::changed,
        [&recordedAt] { recordedAt = monotonicNanoseconds(); });
    const auto rows = [&repository] {
        const auto items = (*repository)->fetchItems();
        return items ? items->size() : -1;
    };
    Copier copier(arguments[1], folder.path());

    QList<double> latencies;
    for (int copy = 0; copy < copies; ++copy) {
        QTest::qWait(QRandomGenerator::global()->bounded(1000));
        const qsizetype before = rows();
        const qint64 takenAt
            = copier.copy("text/plain;charset=utf-8", "latency " + QByteArray::number(copy));
        if (takenAt < 0 || !QTest::qWaitFor([&] { return rows() > before; }, 5000)) {
            std::fprintf(stderr, "copy %d was not recorded\n", copy);
            return 1;
        }
        latencies.append(double(recordedAt - takenAt) / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("copy -> row over %d copies: median %.1f ms, min %.1f ms, max %.1f ms\n", copies,
        (latencies[(copies - 1) / 2] + latencies[copies / 2]) / 2, latencies.first(),
        latencies.last());

    const qsizetype before = rows();
    for (int copy = 0; copy < series; ++copy) {
        const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        copier.copy("text/plain;charset=utf-8", "series " + QByteArray::number(copy));
        QTest::qWait(int(std::max<qint64>(0, spacing - started.elapsed())));
    }
    static_cast<void>(QTest::qWaitFor([&] { return rows() >= before + series; }, 5000));
    std::printf("%d copies %d ms apart: %lld recorded\n", series, spacing, qint64(rows() - before));

    const QByteArray png = encodedImage(noiseImage(3840, 2160, 2026), "PNG");
    const qsizetype beforeImage = rows();
    const qint64 takenAt = copier.copy("image/png", png);
    if (!QTest::qWaitFor([&] { return rows() > beforeImage; }, 30000)) {
        std::fprintf(stderr, "the 4K PNG was not recorded\n");
        return 1;
    }
    const ClipboardItem item = (*repository)->fetchItems()->first();
    const auto stored = item.payload.imageValue()
        ? ImageFileStore(folder.filePath(QStringLiteral("history")))
              .read(item.payload.imageValue()->relativePath)
        : Result<QByteArray>(fail(Error::Kind::fileSystem));
    std::printf("4K PNG (%lld bytes): recorded %.0f ms after the copy, stored %s\n",
        qint64(png.size()), double(recordedAt - takenAt) / 1e6,
        stored && *stored == png ? "byte for byte" : "DIFFERENT");
    return stored && *stored == png ? 0 : 1;
}
