// Measures pasting back on Wayland from outside, as the user feels it: the real corvel
// executable runs under a headless compositor of the benchmark's own (sway, or KWin
// where CORVEL_WAYLAND_COMPOSITOR says "kwin"), a native Qt text field has the focus,
// `corvel --toggle` opens the history over it, and Return is pressed (wtype on sway,
// KWin's fake input under KWin). Each round is timed from the key to the field
// reporting the pasted text.
//
// waylandpastebench [ROUNDS=20]
//
// As root, give CORVEL_WAYLAND_USER for sway (scripts/test makes one). Prints each
// round, then the median and the longest.

#include "corvelhome.h"
#include "headlesscompositor.h"
#include "outsidekeys.h"
#include "platform/wayland/waylandpasteconnection.h"

#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr auto fieldAppId = "org.corvel.BenchField";

int fail(const char *why)
{
    std::fprintf(stderr, "waylandpastebench: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;

    HeadlessCompositor compositor;
    if (const QString why = compositor.start(); !why.isEmpty())
        return fail(qPrintable(why));
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(compositor.socket()));

    WaylandTest::CorvelHome home;
    if (!home.isValid())
        return fail("cannot make a home for corvel");
    QProcessEnvironment environment = home.environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), compositor.socket());
    home.process = std::make_unique<QProcess>();
    home.process->setProcessEnvironment(environment);
    home.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    home.process->start(QStringLiteral(CORVEL_EXECUTABLE), {});
    bool recording = false;
    for (int attempt = 0; attempt < 40 && !recording; ++attempt) {
        const QString probe = QStringLiteral("bench probe %1").arg(attempt);
        QProcess::execute(QStringLiteral("wl-copy"), {probe});
        recording = QTest::qWaitFor([&] { return home.texts().contains(probe); }, 1000);
    }
    if (!recording)
        return fail("corvel never recorded a copy");

    QProcess field;
    field.start(QStringLiteral(CORVEL_WAYLAND_WINDOW),
        {QString::fromLatin1(fieldAppId), QStringLiteral("--field")});
    WaylandPasteConnection windows;
    if (!windows.canActivate() || !windows.canPostKeys())
        return fail("the compositor grants no window list or keys to the benchmark");
    const auto inFront = [&windows] {
        const auto activated = windows.activated();
        return activated ? activated->second : QString();
    };

    // Whether the field has reported a line starting so since last asked.
    const auto fieldSaid = [&field](const QString &prefix) {
        bool said = false;
        while (field.canReadLine())
            said = QString::fromUtf8(field.readLine()).startsWith(prefix) || said;
        return said;
    };

    QList<double> milliseconds;
    for (int round = 0; round < rounds; ++round) {
        const QString copy = QStringLiteral("paste %1;").arg(round);
        QProcess::execute(QStringLiteral("wl-copy"), {copy});
        if (!QTest::qWaitFor([&] { return home.texts().value(0) == copy; }, 10000))
            return fail("a copy was not recorded");
        if (!QTest::qWaitFor([&] { return inFront() == QLatin1String(fieldAppId); }, 10000))
            return fail("the field never had the focus");
        field.readAll();
        QProcess toggle;
        toggle.setProcessEnvironment(environment);
        toggle.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--toggle")});
        if (!toggle.waitForFinished(10000) || toggle.exitCode() != 0)
            return fail("corvel --toggle failed");
        // The strip is a layer surface, no window in front: it has come when the field
        // loses the keyboard.
        if (!QTest::qWaitFor([&] { return fieldSaid(QStringLiteral("focus: out")); }, 10000))
            return fail("the history never took the keyboard");
        // Its first frame and the keyboard focus, as a person would wait for them.
        QTest::qWait(300);
        field.readAll();

        QElapsedTimer elapsed;
        elapsed.start();
        if (!WaylandTest::pressKeys({KEY_ENTER}))
            return fail("cannot press Return");
        bool pasted = false;
        while (!pasted && elapsed.elapsed() < 5000 && field.waitForReadyRead(5000)) {
            // Every line read, also those after the text (the field's time stamps).
            while (field.canReadLine())
                pasted = QString::fromUtf8(field.readLine()).trimmed().endsWith(copy) || pasted;
        }
        if (!pasted)
            return fail("the field never got the paste");
        milliseconds.append(double(elapsed.nsecsElapsed()) / 1e6);
        std::printf(
            "round %d: Return -> text in the field %.1f ms\n", round + 1, milliseconds.last());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("%s, %d rounds: median %.1f ms, longest %.1f ms\n",
        HeadlessCompositor::isKWin() ? "KWin" : "sway", rounds,
        milliseconds.at(milliseconds.size() / 2), milliseconds.last());
    field.kill();
    field.waitForFinished();
    return 0;
}
