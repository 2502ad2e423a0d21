// Measures the strip on a wlroots compositor as the user feels it, against a headless
// sway it starts itself (as root, as the user that CORVEL_WAYLAND_USER names), the
// real executable and a history of ITEMS captures, over a native text field:
// 1. the first opening after start-up: Corvel started, `corvel --toggle` run the moment
//    it says it is ready, once per start, over STARTS starts;
// 2. later openings of one running Corvel, ROUNDS of them.
// Each opening is timed from `corvel --toggle` (what a sway binding runs) to the strip
// taking the keyboard from the field, which the compositor does as it maps the strip
// with its first frame, and to the first screen capture (grim) that shows the strip,
// which adds grim's own time. Pasting back is waylandpastebench's.
//
// waylandstripbench [ITEMS=10000] [ROUNDS=20] [STARTS=10] [SCALE=1]
// (at SCALE the output is 1280x800 in the compositor's units, SCALE times that in pixels)

#include "corvelhome.h"
#include "headlesscompositor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

qint64 now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The benchmark's native text field, whose report lines carry the monotonic clock.
class Field final
{
public:
    bool start()
    {
        m_process.start(QStringLiteral(CORVEL_WAYLAND_WINDOW),
            {QStringLiteral("org.corvel.BenchField"), QStringLiteral("--field")});
        return QTest::qWaitFor([this] { return since(QStringLiteral("focus: in"), 0) > 0; }, 10000);
    }
    ~Field()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // When a line starting with prefix came at or after the moment given; 0 while none.
    qint64 since(const QString &prefix, qint64 moment)
    {
        read();
        for (const auto &[line, at] : std::as_const(m_events)) {
            if (at >= moment && line.startsWith(prefix))
                return at;
        }
        return 0;
    }

    qint64 waitFor(const QString &prefix, qint64 moment)
    {
        qint64 at = 0;
        static_cast<void>(QTest::qWaitFor([&] { return (at = since(prefix, moment)) > 0; }, 10000));
        return at;
    }

private:
    void read()
    {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(u"at: ") && !m_pending.isEmpty())
                m_events.append({std::exchange(m_pending, {}), line.mid(4).toLongLong()});
            else
                m_pending = line;
        }
    }

    QProcess m_process;
    QString m_pending;
    QList<std::pair<QString, qint64>> m_events;
};

QImage screen()
{
    QProcess grim;
    grim.start(
        QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
    if (!grim.waitForFinished(5000) || grim.exitCode() != 0)
        return {};
    return QImage::fromData(grim.readAllStandardOutput(), "PPM");
}

bool stripShown(const QImage &shot, QRgb desktop)
{
    return !shot.isNull() && shot.pixel(shot.width() / 2, shot.height() - 1) != desktop
        && shot.pixel(shot.width() / 2, shot.height() - 300) != desktop;
}

bool run(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

struct Summary
{
    double median = 0;
    double p90 = 0;
    double worst = 0;
};

Summary summarise(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 9 / 10)],
        values.back()};
}

void print(const char *what, const std::vector<double> &values)
{
    const Summary summary = summarise(values);
    std::printf("%-58s median %6.1f ms, p90 %6.1f ms, worst %6.1f ms (%zu runs)\n", what,
        summary.median, summary.p90, summary.worst, values.size());
}

// One `corvel --toggle` that opens the strip: milliseconds until the strip has the
// keyboard and until a capture shows it; nothing when it did not open.
struct Opening
{
    double focused = 0;
    double captured = 0;
};

std::optional<Opening> open(Field &field, const QProcessEnvironment &environment, QRgb desktop)
{
    const qint64 started = now();
    QProcess toggling;
    toggling.setProcessEnvironment(environment);
    toggling.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--toggle")});
    qint64 shownAt = 0;
    while (shownAt == 0 && now() - started < 10'000'000'000) {
        if (stripShown(screen(), desktop))
            shownAt = now();
    }
    const qint64 focusAt = field.waitFor(QStringLiteral("focus: out"), started);
    toggling.waitForFinished();
    if (shownAt == 0 || focusAt == 0)
        return std::nullopt;
    return Opening {double(focusAt - started) / 1e6, double(shownAt - started) / 1e6};
}

// Closes the strip again and waits for the field to have the keyboard back.
bool close(Field &field, const QProcessEnvironment &environment)
{
    const qint64 closing = now();
    return run(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--toggle")}, environment)
        && field.waitFor(QStringLiteral("focus: in"), closing) > 0;
}

// Starts Corvel in the home and waits until it says it is ready.
bool startCorvel(WaylandTest::CorvelHome &home, const QProcessEnvironment &environment)
{
    QProcess &corvel = home.corvel();
    corvel.setProcessEnvironment(environment);
    corvel.setProcessChannelMode(QProcess::SeparateChannels);
    corvel.setStandardOutputFile(QProcess::nullDevice());
    corvel.start(QStringLiteral(CORVEL_EXECUTABLE), {});
    QByteArray log;
    return corvel.waitForStarted()
        && QTest::qWaitFor(
            [&] {
                log += corvel.readAllStandardError();
                return log.contains("Ready: the clipboard is watched")
                    || corvel.state() == QProcess::NotRunning;
            },
            30000)
        && corvel.state() == QProcess::Running;
}

void stopCorvel(WaylandTest::CorvelHome &home)
{
    QProcess &corvel = home.corvel();
    corvel.terminate();
    if (!corvel.waitForFinished(10000))
        corvel.kill();
    corvel.waitForFinished();
}

int fail(const char *why)
{
    std::fprintf(stderr, "waylandstripbench: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int starts = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const int scale = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;

    HeadlessCompositor compositor;
    if (const QString why = compositor.start(); !why.isEmpty())
        return fail(qPrintable(why));
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(compositor.socket()));
    if (scale > 1
        && !compositor.swaymsg(
            {QStringLiteral("output"), QStringLiteral("HEADLESS-1"), QStringLiteral("resolution"),
                QStringLiteral("%1x%2").arg(1280 * scale).arg(800 * scale), QStringLiteral("scale"),
                QString::number(scale)}))
        return fail("cannot scale the output");

    WaylandTest::CorvelHome home;
    const QString historyFolder = home.filePath(QStringLiteral("XDG_DATA_HOME/Corvel"));
    if (!home.isValid() || !QDir().mkpath(historyFolder))
        return fail("cannot make a home for corvel");
    QProcessEnvironment environment = home.waylandEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), compositor.socket());
    // It says when it is ready.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvel.app.debug=true"));
    if (!run(QStringLiteral(CORVEL_BENCH_FILLHISTORY), {historyFolder, QString::number(items)},
            environment))
        return fail("cannot fill the history");

    Field field;
    if (!field.start())
        return fail("the text field never had the keyboard");
    const QImage before = screen();
    if (before.isNull())
        return fail("grim cannot capture the screen");
    const QRgb desktop = before.pixel(before.width() / 2, before.height() - 1);

    std::vector<double> firstFocused;
    std::vector<double> firstCaptured;
    for (int start = 0; start < starts; ++start) {
        if (!startCorvel(home, environment))
            return fail("corvel did not start");
        const std::optional<Opening> opening = open(field, environment, desktop);
        if (!opening)
            return fail("the strip did not open after start-up");
        firstFocused.push_back(opening->focused);
        firstCaptured.push_back(opening->captured);
        QTest::qWait(200);
        if (!close(field, environment))
            return fail("the strip did not close");
        stopCorvel(home);
        QTest::qWait(300);
    }

    if (!startCorvel(home, environment))
        return fail("corvel did not start");
    std::vector<double> focused;
    std::vector<double> captured;
    // The first opening of this start is timed above.
    for (int round = 0; round <= rounds; ++round) {
        const std::optional<Opening> opening = open(field, environment, desktop);
        if (!opening)
            return fail("the strip did not open");
        if (round > 0) {
            focused.push_back(opening->focused);
            captured.push_back(opening->captured);
        }
        QTest::qWait(200);
        if (!close(field, environment))
            return fail("the strip did not close");
        QTest::qWait(300);
    }
    stopCorvel(home);

    std::printf("%d items, headless sway at scale %d, %s\n", items, scale,
        qPrintable(QSysInfo::prettyProductName()));
    print("first opening after start-up: --toggle -> keyboard", firstFocused);
    print("first opening after start-up: --toggle -> grim capture", firstCaptured);
    print("later openings: --toggle -> strip has the keyboard", focused);
    print("later openings: --toggle -> first grim capture", captured);
    return 0;
}
