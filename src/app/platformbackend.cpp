#include "app/platformbackend.h"

#include "app/applog.h"
#include "platform/freedesktop/themesound.h"
#include "platform/x11/ewmhwindows.h"
#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/x11clipboardreader.h"
#include "platform/x11/x11clipboardwriter.h"
#include "platform/x11/x11frontmostwindow.h"
#include "platform/x11/x11keyinjector.h"
#include "platform/x11/x11shortcutregistrar.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

class X11Backend final : public PlatformBackend
{
public:
    explicit X11Backend(QString historyDirectory)
        : m_historyDirectory(std::move(historyDirectory))
    { }

    [[nodiscard]] QString name() const override { return QStringLiteral("X11"); }

    [[nodiscard]] std::unique_ptr<ShortcutRegistering> makeShortcutRegistrar() override
    {
        return std::make_unique<X11ShortcutRegistrar>();
    }

    [[nodiscard]] std::unique_ptr<PasteboardReading> makePasteboardReader() override
    {
        // The session's clipboard manager, unless another one runs.
        return std::make_unique<X11ClipboardReader>(
            QString(), X11ClipboardReader::Role::clipboardManager);
    }

    [[nodiscard]] AppModel::PastePlatform makePastePlatform() override
    {
        auto sound = std::make_shared<ThemeSound>();
        return AppModel::PastePlatform {
            std::make_unique<X11ClipboardWriter>(QGuiApplication::clipboard(), m_historyDirectory),
            std::make_unique<X11KeyInjector>(), [sound] { sound->play(); }};
    }

    [[nodiscard]] std::unique_ptr<ApplicationTargeting> currentTarget() override
    {
        return X11FrontmostWindow().currentTarget();
    }

    [[nodiscard]] OverlayWindowController::WindowSystem overlayWindowSystem() override
    {
        return x11OverlayWindowSystem();
    }

    // Any client can read any window's contents on X11; there is nothing to ask for.
    [[nodiscard]] bool canHideFromScreenCapture() const override { return false; }

private:
    QString m_historyDirectory;
};

} // namespace

AppModel::Environment PlatformBackend::environment()
{
    AppModel::Environment environment;
    environment.makePasteboard = [this] { return makePasteboardReader(); };
    environment.makePastePlatform = [this] { return makePastePlatform(); };
    environment.currentTarget = [this] { return currentTarget(); };
    environment.overlayWindowSystem = overlayWindowSystem();
    environment.canHideFromScreenCapture = canHideFromScreenCapture();
    return environment;
}

std::unique_ptr<PlatformBackend> makePlatformBackend(const QString &historyDirectory)
{
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb")
        qCWarning(corvelApp,
            "Qt runs on \"%s\": the clipboard and hot keys are reached through X11 at $DISPLAY",
            qUtf8Printable(platform));
    return std::make_unique<X11Backend>(historyDirectory);
}

OverlayWindowController::WindowSystem x11OverlayWindowSystem()
{
    OverlayWindowController::WindowSystem system;
    system.hasCompositingManager = [] {
        xcb_connection_t *connection = x11::qtConnection();
        return connection && x11::compositingManagerRunning(connection);
    };
    system.prepareAsPanel = [](quint64 window) {
        if (xcb_connection_t *connection = x11::qtConnection())
            x11::markAsPanel(connection, xcb_window_t(window));
    };
    system.activate = [](quint64 window) {
        if (xcb_connection_t *connection = x11::qtConnection())
            x11::requestActivation(connection, xcb_window_t(window));
    };
    return system;
}
