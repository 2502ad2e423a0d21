#pragma once

#include "testwindow.h"

#include "capture/pasteboardsnapshot.h"
#include "environmentguard.h"
#include "headlesscompositor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace WaylandTest {

// Everything but the source, which depends on the window that happens to be active.
struct Content
{
    QList<QUrl> fileURLs = {};
    std::optional<QByteArray> imageData = {};
    std::optional<PixelSize> imageSize = {};
    std::optional<QString> urlString = {};
    std::optional<QString> text = {};
    QSet<QString> declaredTypes = {};

    friend bool operator==(const Content &, const Content &) = default;
};

inline Content contentOf(const PasteboardSnapshot &snapshot)
{
    return {snapshot.fileURLs, snapshot.imageData, snapshot.imageSize, snapshot.urlString,
        snapshot.text, snapshot.declaredTypes};
}

inline QString describe(const Content &s)
{
    QStringList types = s.declaredTypes.values();
    types.sort();
    QStringList files;
    for (const QUrl &url : s.fileURLs)
        files.append(url.toString());
    return QStringLiteral("files=[%1] image=%2 size=%3 url=%4 text=%5 types=[%6]")
        .arg(files.join(u' '),
            s.imageData ? QString::number(s.imageData->size()) + QStringLiteral(" bytes")
                        : QStringLiteral("none"),
            s.imageSize ? QStringLiteral("%1x%2").arg(s.imageSize->width).arg(s.imageSize->height)
                        : QStringLiteral("none"),
            s.urlString.value_or(QStringLiteral("none")),
            s.text ? QString(u'"' + s.text->left(80) + u'"') : QStringLiteral("none"),
            types.join(u' '));
}

inline QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    return image;
}

inline qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The longest a 10 ms timer on the main thread was late while it ran.
class StallMeter final
{
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            ++m_ticks;
            m_longestLateness = std::max(m_longestLateness, m_sinceTick.restart() - 10);
        });
        m_sinceTick.start();
        m_timer.start();
    }
    [[nodiscard]] int ticks() const { return m_ticks; }
    [[nodiscard]] qint64 longestLateness() const { return m_longestLateness; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    int m_ticks = 0;
    qint64 m_longestLateness = 0;
};

// A compositor of the test class's own, named by WAYLAND_DISPLAY while it lives: a
// headless one (see HeadlessCompositor), or the running compositor whose socket
// CORVEL_WAYLAND_DISPLAY names.
class Session final
{
public:
    // Empty when the compositor runs; else why not.
    [[nodiscard]] QString start()
    {
        if (const QByteArray other = qgetenv("CORVEL_WAYLAND_DISPLAY"); !other.isEmpty()) {
            m_environment.set("WAYLAND_DISPLAY", other);
            return {};
        }
        const QString why = m_compositor.start();
        if (why.isEmpty())
            m_environment.set("WAYLAND_DISPLAY", QFile::encodeName(m_compositor.socket()));
        return why;
    }

    // The headless compositor; not running where CORVEL_WAYLAND_DISPLAY names another.
    [[nodiscard]] HeadlessCompositor &compositor() { return m_compositor; }
    [[nodiscard]] const HeadlessCompositor &compositor() const { return m_compositor; }

private:
    HeadlessCompositor m_compositor;
    EnvironmentGuard m_environment;
};

// Runs a tool of wl-clipboard to its end; its standard output, or nothing when it failed.
inline std::optional<QByteArray> runTool(
    const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    // The event loop turns meanwhile: the owner may be this process's main thread.
    const bool ended
        = QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 10000);
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

inline std::optional<QByteArray> paste(const QByteArray &type)
{
    return runTool(QStringLiteral("wl-paste"),
        {QStringLiteral("--no-newline"), QStringLiteral("--type"), QString::fromUtf8(type)});
}

inline QList<QByteArray> pastedTypes()
{
    const auto listed = runTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
    return listed ? listed->trimmed().split('\n') : QList<QByteArray> {};
}

// The screen as grim takes it, through wlroots' screen copy: whether the history
// shows there, whatever kind of surface the compositor gives it. Null where it fails.
inline QImage screenshot()
{
    const std::optional<QByteArray> png = runTool(
        QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("png"), QStringLiteral("-")});
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

} // namespace WaylandTest

Q_DECLARE_METATYPE(WaylandTest::Content)
