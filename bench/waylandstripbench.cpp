// Measures the strip on a wlroots compositor as the user feels it, against a headless
// sway it starts itself (as root, as the user that CORVEL_WAYLAND_USER names), the
// real executable and a history of ITEMS captures:
// 1. `corvel --toggle` (what a sway binding runs) to the strip taking the keyboard
//    from a native text field, which the compositor does as it maps the strip with
//    its first frame; and to the first screen capture (grim) that shows the strip,
//    which adds grim's own time;
// 2. Return pressed (wtype) in the open strip to the text arriving in that field.
//
// waylandstripbench [ITEMS=10000] [ROUNDS=20] [SCALE=1]
// (at SCALE the output is 1280x800 in the compositor's units, SCALE times that in pixels)

#include "headlesscompositor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
        m_process.start(QStringLiteral(CORVEL_BENCH_WINDOW),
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
    std::printf("%-58s median %6.1f ms, p90 %6.1f ms, worst %6.1f ms (%zu rounds)\n", what,
        summary.median, summary.p90, summary.worst, values.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const int scale = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;

    HeadlessCompositor compositor;
    if (const QString why = compositor.start(); !why.isEmpty()) {
        std::fprintf(stderr, "no compositor: %s\n", qPrintable(why));
        return 1;
    }
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(compositor.socket()));
    if (scale > 1
        && !compositor.swaymsg(
            {QStringLiteral("output"), QStringLiteral("HEADLESS-1"), QStringLiteral("resolution"),
                QStringLiteral("%1x%2").arg(1280 * scale).arg(800 * scale), QStringLiteral("scale"),
                QString::number(scale)})) {
        std::fprintf(stderr, "cannot scale the output\n");
        return 1;
    }

    QTemporaryDir home;
    for (const char *folder : {"XDG_CONFIG_HOME/Corvel", "XDG_DATA_HOME/Corvel", "XDG_RUNTIME_DIR"})
        QDir().mkpath(home.filePath(QLatin1String(folder)));
    QFile::setPermissions(home.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(home.filePath(QStringLiteral("XDG_CONFIG_HOME/Corvel/Corvel.conf")));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write("[General]\nCorvel.OnboardingAcknowledged.v1=true\n");
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QLatin1String(folder), home.filePath(QLatin1String(folder)));
    if (!run(QStringLiteral(CORVEL_BENCH_FILLHISTORY),
            {home.filePath(QStringLiteral("XDG_DATA_HOME/Corvel")), QString::number(items)},
            environment)) {
        std::fprintf(stderr, "cannot fill the history\n");
        return 1;
    }

    Field field;
    if (!field.start()) {
        std::fprintf(stderr, "the text field never had the keyboard\n");
        return 1;
    }
    const QImage before = screen();
    if (before.isNull()) {
        std::fprintf(stderr, "grim cannot capture the screen\n");
        return 1;
    }
    const QRgb desktop = before.pixel(before.width() / 2, before.height() - 1);

    QProcess corvel;
    corvel.setProcessEnvironment(environment);
    corvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    corvel.start(QStringLiteral(CORVEL_EXECUTABLE), {});
    if (!corvel.waitForStarted())
        return 1;
    // Started and watching the clipboard; the first opening is timed on its own.
    QTest::qWait(3000);

    const QString corvelProgram = QStringLiteral(CORVEL_EXECUTABLE);
    const QStringList toggle {QStringLiteral("--toggle")};
    std::vector<double> focusTaken;
    std::vector<double> captured;
    std::vector<double> pasted;
    double firstFocus = 0;
    for (int round = 0; round <= rounds; ++round) {
        // Opening.
        const qint64 started = now();
        QProcess toggling;
        toggling.setProcessEnvironment(environment);
        toggling.start(corvelProgram, toggle);
        qint64 shownAt = 0;
        while (shownAt == 0 && now() - started < 10'000'000'000) {
            if (stripShown(screen(), desktop))
                shownAt = now();
        }
        const qint64 focusAt = field.waitFor(QStringLiteral("focus: out"), started);
        toggling.waitForFinished();
        if (shownAt == 0 || focusAt == 0) {
            std::fprintf(stderr, "the strip did not open in round %d\n", round);
            return 1;
        }
        if (round == 0)
            firstFocus = double(focusAt - started) / 1e6;
        else {
            focusTaken.push_back(double(focusAt - started) / 1e6);
            captured.push_back(double(shownAt - started) / 1e6);
        }
        QTest::qWait(200);

        // Scaled, the opening alone is timed: a second --toggle closes the strip. (On
        // a scaled output the keys pressed right after an opening have not reached the
        // strip in this benchmark, before these changes too.)
        if (scale > 1) {
            QProcess closing;
            closing.setProcessEnvironment(environment);
            closing.start(corvelProgram, toggle);
            closing.waitForFinished();
            if (!QTest::qWaitFor([&] { return !stripShown(screen(), desktop); }, 10000)) {
                std::fprintf(stderr, "the strip did not close in round %d\n", round);
                return 1;
            }
            QTest::qWait(300);
            continue;
        }

        // Pasting the newest card back with Return.
        const qint64 pressed = now();
        if (!run(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Return")},
                environment)) {
            std::fprintf(stderr, "wtype failed\n");
            return 1;
        }
        const qint64 textAt = field.waitFor(QStringLiteral("text: "), pressed);
        if (textAt == 0) {
            std::fprintf(stderr, "nothing was pasted in round %d\n", round);
            return 1;
        }
        if (round > 0)
            pasted.push_back(double(textAt - pressed) / 1e6);
        field.waitFor(QStringLiteral("focus: in"), pressed);
        QTest::qWait(300);
    }

    std::printf("%d items, headless sway at scale %d, %s\n", items, scale,
        qPrintable(QSysInfo::prettyProductName()));
    std::printf(
        "%-58s %6.1f ms\n", "first opening: --toggle -> strip has the keyboard", firstFocus);
    print("--toggle -> strip has the keyboard (mapped)", focusTaken);
    print("--toggle -> first grim capture showing the strip", captured);
    if (!pasted.empty())
        print("Return (wtype) -> text in the field focused before", pasted);
    corvel.terminate();
    corvel.waitForFinished();
    return 0;
}
