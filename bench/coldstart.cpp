// Start-up of the real executable with a history of 10,000 items (or the counts given):
// from the process being started to the tray icon shown and the clipboard watched, and
// the resident memory once it has settled. Needs an X display with a window manager.
//
// Usage: coldstart <corvel> <fillhistory> [item counts...]   (default: 0 10000)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// An odd number, so times[runs / 2], the eighth of fifteen sorted values, is the exact median.
constexpr int runs = 15;

// Takes the VmRSS line of the process status, which Linux gives in kB, and divides by 1024: 51200
// kB becomes 50.0. Returns -1 when the file cannot be opened, as after the process has ended, or
// has no such line.
double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

QProcessEnvironment environmentFor(const QString &home)
{
    // Starts from the caller's environment so that DISPLAY and the like are kept, then moves the
    // home and XDG folders under the given one, away from the user's own settings and history.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvel.app.debug=true"));
    return environment;
}

// Milliseconds from starting corvel to its ready line; -1 when it never came.
double startOnce(const QString &corvel, const QProcessEnvironment &environment, double *resident)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // waitForReadyRead only reports data on the current read channel, so without this the wait
    // below would not wake for standard error.
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(corvel, {});
    QByteArray said;
    double ready = -1;
    // Waits in slices of 100 ms so that the ten-second limit is checked even while corvel is
    // silent. The output is gathered in one buffer because the ready line may arrive split over
    // two reads.
    while (clock.elapsed() < 10000 && ready < 0) {
        if (!process.waitForReadyRead(100))
            continue;
        said += process.readAllStandardError();
        if (said.contains("Ready: the clipboard is watched"))
            ready = double(clock.nsecsElapsed()) / 1e6;
    }
    if (ready >= 0 && resident) {
        // Settled: the overlay's list is read once the event loop runs.
        QThread::sleep(5);
        *resident = residentMegabytes(process.processId());
    }
    // Asks for a normal exit first and kills only after five seconds, so that one start is over
    // before the next is timed.
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    return ready;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: coldstart <corvel> <fillhistory> [item counts...]\n");
        return 2;
    }
    const QString corvel = QString::fromLocal8Bit(argv[1]);
    const QString fill = QString::fromLocal8Bit(argv[2]);
    QList<int> counts;
    for (int i = 3; i < argc; ++i)
        counts.append(QByteArray(argv[i]).toInt());
    if (counts.isEmpty())
        counts = {0, 10000};

    for (const int count : std::as_const(counts)) {
        QTemporaryDir home;
        QDir().mkpath(home.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The temporary QSettings writes its file when it is destroyed at the end of this
        // statement, before corvel is first started.
        QSettings(home.filePath(QStringLiteral("config/Corvel/Corvel.conf")), QSettings::IniFormat)
            .setValue(QStringLiteral("Corvel.OnboardingAcknowledged.v1"), true);
        // Fills the folder that XDG_DATA_HOME leads to in environmentFor. QProcess::execute
        // returns a negative number when the program cannot be run, so this test covers that as
        // well as a failing exit code.
        if (QProcess::execute(
                fill, {home.filePath(QStringLiteral("data/Corvel")), QString::number(count)})
            != 0) {
            std::fprintf(stderr, "could not fill the history\n");
            return 1;
        }
        const QProcessEnvironment environment = environmentFor(home.path());

        std::vector<double> times;
        double resident = -1;
        // All runs share one home, so only run 0 meets a freshly filled history. Memory is read in
        // that run alone, which spares the others the five-second wait.
        for (int run = 0; run < runs; ++run) {
            const double ms = startOnce(corvel, environment, run == 0 ? &resident : nullptr);
            if (ms < 0) {
                std::fprintf(stderr, "corvel never became ready\n");
                return 1;
            }
            times.push_back(ms);
        }
        // Must be read before the sort, which puts the fastest run in front.
        const double first = times.front();
        std::sort(times.begin(), times.end());
        std::printf("%6d items: start -> ready  first %.1f ms, median %.1f ms, max %.1f ms "
                    "(%d starts); resident after 5 s %.1f MB\n",
            count, first, times[times.size() / 2], times.back(), runs, resident);
        // Shows each count's result as soon as it is known, even when the output goes to a pipe or
        // file.
        std::fflush(stdout);
    }
    return 0;
}
