#include "app/platformbackend.h"

#include "app/applog.h"
#include "platform/freedesktop/themesound.h"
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
        return std::make_unique<X11ClipboardReader>();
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
