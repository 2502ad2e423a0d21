#include "app/platformbackend.h"

#include "app/applog.h"
#include "platform/freedesktop/overlaysurface.h"
#include "platform/freedesktop/themesound.h"
#include "platform/wayland/ownselection.h"
#include "platform/wayland/waylandclipboardreader.h"
#include "platform/wayland/waylandclipboardwriter.h"
#include "platform/wayland/waylandkeyinjector.h"
#include "platform/wayland/waylandpasteconnection.h"
#include "platform/wayland/waylandprobe.h"
#include "platform/wayland/waylandtopleveltarget.h"
#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/x11clipboardreader.h"
#include "platform/x11/x11clipboardwriter.h"
#include "platform/x11/x11frontmostwindow.h"
#include "platform/x11/x11keyinjector.h"
#include "platform/x11/x11overlaysurface.h"
#include "platform/x11/x11shortcutregistrar.h"
#include "platform/x11/xtestkeyboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

namespace {

// A clipboard that never changes, for a session Corvel cannot read: the history can
// still be opened and copied from.
class UnreadablePasteboard final : public PasteboardReading
{
public:
    [[nodiscard]] qint64 changeCount() const override { return 0; }
    [[nodiscard]] std::optional<PasteboardSnapshot> snapshot() override { return std::nullopt; }
};

// Holds no hot key: the desktop has no service Corvel can reach.
class UnavailableShortcutRegistrar final : public ShortcutRegistering
{
public:
    void registerShortcut(const Shortcut &, ShortcutAction, Registered registered) override
    {
        if (registered)
            registered(false);
    }
    void unregisterShortcut(const Shortcut &) override { }
};

// Posts nothing: without a way to press the key, a chosen card is only copied.
class UnavailableKeyInjector final : public AccessibilityControlling
{
public:
    [[nodiscard]] bool isTrusted() const override { return false; }
    void requestPermission() override { }
    [[nodiscard]] bool postPasteShortcut(PasteChord) override { return false; }
};

bool x11DisplayOpens(const QString &display)
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(qUtf8Printable(display), &screen);
    const bool opened = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return opened;
}

class X11Backend final : public PlatformBackend
{
public:
    X11Backend(QString historyDirectory, bool throughXWayland)
        : m_historyDirectory(std::move(historyDirectory))
        , m_readable(x11DisplayOpens(qEnvironmentVariable("DISPLAY")))
        , m_throughXWayland(throughXWayland)
    { }

    [[nodiscard]] QString name() const override { return QStringLiteral("X11"); }

    [[nodiscard]] BackendCapabilities capabilities() const override
    {
        xcb_connection_t *connection = x11::qtConnection();
        // The window-side parts go over Qt's own connection: they need Qt on X11.
        const Capability onQtConnection = connection
            ? Capability::yes()
            : Capability::no(QStringLiteral("Qt does not run on X11 (QT_QPA_PLATFORM=xcb)"));
        BackendCapabilities capabilities;
        capabilities.readsClipboard = m_readable
            ? Capability::yes()
            : Capability::no(QStringLiteral("the X display cannot be opened"));
        capabilities.knowsSourceApplication = onQtConnection;
        capabilities.postsPasteKey = !connection ? onQtConnection
            : x11::hasXTest(connection)
            ? Capability::yes()
            : Capability::no(QStringLiteral("the X server has no XTEST extension"));
        // The compositor hands XWayland the keys only while an X11 window has the focus.
        capabilities.globalHotKey = m_throughXWayland
            ? Capability::no(QStringLiteral("XWayland gets the keys only while an X11 window "
                                            "is in front"))
            : onQtConnection;
        capabilities.placesStripAtBottom = onQtConnection;
        capabilities.hidesFromScreenCapture
            = Capability::no(QStringLiteral("X11 lets every client read every window"));
        return capabilities;
    }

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

    [[nodiscard]] PastePlatform makePastePlatform() override
    {
        auto sound = std::make_shared<ThemeSound>();
        return PastePlatform {
            std::make_unique<X11ClipboardWriter>(QGuiApplication::clipboard(), m_historyDirectory),
            std::make_unique<X11KeyInjector>(), [sound] { sound->play(); }};
    }

    [[nodiscard]] std::unique_ptr<ApplicationTargeting> currentTarget() override
    {
        return X11FrontmostWindow().currentTarget();
    }

    [[nodiscard]] std::unique_ptr<OverlaySurface> makeOverlaySurface() override
    {
        if (!x11::qtConnection())
            return std::make_unique<OverlaySurface>();
        return std::make_unique<X11OverlaySurface>();
    }

private:
    QString m_historyDirectory;
    bool m_readable;
    bool m_throughXWayland;
};

// A Wayland session whose compositor offers data control: the clipboard is read and
// written natively. On wlroots compositors the previous toplevel is activated again
// and the paste key posted through a virtual keyboard, on Plasma through KDE's window
// list and KWin's fake input; elsewhere a chosen card is copied and the user pastes. The hot key
// and the strip come with later work.
class WaylandBackend final : public PlatformBackend
{
public:
    WaylandBackend(QString historyDirectory, WaylandProbe probe)
        : m_historyDirectory(std::move(historyDirectory))
        , m_probe(std::move(probe))
        , m_ownSelection(std::make_shared<wayland::OwnSelection>())
    { }

    [[nodiscard]] QString name() const override { return QStringLiteral("Wayland"); }

    [[nodiscard]] BackendCapabilities capabilities() const override
    {
        BackendCapabilities capabilities;
        capabilities.readsClipboard = Capability::yes();
        const auto whyNoSource = m_probe.whyNoSourceApplication();
        capabilities.knowsSourceApplication
            = whyNoSource ? Capability::no(*whyNoSource) : Capability::yes();
        capabilities.postsPasteKey = postsPasteKey();
        capabilities.globalHotKey
            = Capability::no(QStringLiteral("Wayland lets no application take a global key"));
        capabilities.placesStripAtBottom
            = Capability::no(QStringLiteral("the compositor places ordinary windows"));
        capabilities.hidesFromScreenCapture = Capability::no(
            QStringLiteral("the compositor offers no way to keep a window out of captures"));
        return capabilities;
    }

    [[nodiscard]] QStringList statusDetails() const override { return m_probe.report(); }

    [[nodiscard]] std::unique_ptr<ShortcutRegistering> makeShortcutRegistrar() override
    {
        return std::make_unique<UnavailableShortcutRegistrar>();
    }

    [[nodiscard]] std::unique_ptr<PasteboardReading> makePasteboardReader() override
    {
        return std::make_unique<WaylandClipboardReader>(QString(), m_ownSelection);
    }

    [[nodiscard]] PastePlatform makePastePlatform() override
    {
        auto sound = std::make_shared<ThemeSound>();
        std::unique_ptr<AccessibilityControlling> keys;
        if (m_pasteConnection && m_pasteConnection->canPostKeys())
            keys = std::make_unique<WaylandKeyInjector>(m_pasteConnection);
        else
            keys = std::make_unique<UnavailableKeyInjector>();
        // Qt's own clipboard on Wayland writes only in answer to an input event.
        return PastePlatform {
            std::make_unique<WaylandClipboardWriter>(QString(), m_ownSelection, m_historyDirectory),
            std::move(keys), [sound] { sound->play(); }};
    }

    [[nodiscard]] std::unique_ptr<ApplicationTargeting> currentTarget() override
    {
        if (!m_pasteConnection || !m_pasteConnection->canActivate())
            return nullptr;
        return WaylandToplevelTarget::current(m_pasteConnection);
    }

    [[nodiscard]] std::unique_ptr<OverlaySurface> makeOverlaySurface() override
    {
        return std::make_unique<OverlaySurface>();
    }

protected:
    void prepare() override
    {
        if (!m_pasteConnection && !m_probe.whyNoPasteBack())
            m_pasteConnection = std::make_shared<WaylandPasteConnection>();
    }

private:
    [[nodiscard]] Capability postsPasteKey() const
    {
        if (const auto why = m_probe.whyNoPasteBack())
            return Capability::no(*why);
        if (m_pasteConnection && m_pasteConnection->error())
            return Capability::no(m_pasteConnection->error()->description());
        return Capability::yes();
    }

    QString m_historyDirectory;
    WaylandProbe m_probe;
    // What our own source serves, answered from memory when the reader sees it.
    std::shared_ptr<wayland::OwnSelection> m_ownSelection;
    // Made at start, before the first paste: the target and the keys go through it.
    std::shared_ptr<WaylandPasteConnection> m_pasteConnection;
};

// A session Corvel has no backend for: it keeps running, and its history can still be
// opened and copied from.
class UnsupportedBackend final : public PlatformBackend
{
public:
    explicit UnsupportedBackend(QString historyDirectory)
        : m_historyDirectory(std::move(historyDirectory))
    { }

    [[nodiscard]] QString name() const override { return QStringLiteral("none"); }

    [[nodiscard]] BackendCapabilities capabilities() const override
    {
        // The choice says why, once.
        const Capability no = Capability::no(QStringLiteral("no backend for this session"));
        return {no, no, no, no, no, no};
    }

    [[nodiscard]] std::unique_ptr<ShortcutRegistering> makeShortcutRegistrar() override
    {
        return std::make_unique<UnavailableShortcutRegistrar>();
    }

    [[nodiscard]] std::unique_ptr<PasteboardReading> makePasteboardReader() override
    {
        return std::make_unique<UnreadablePasteboard>();
    }

    [[nodiscard]] PastePlatform makePastePlatform() override
    {
        auto sound = std::make_shared<ThemeSound>();
        // Qt's clipboard, whatever it can reach.
        return PastePlatform {
            std::make_unique<X11ClipboardWriter>(QGuiApplication::clipboard(), m_historyDirectory),
            std::make_unique<UnavailableKeyInjector>(), [sound] { sound->play(); }};
    }

    [[nodiscard]] std::unique_ptr<ApplicationTargeting> currentTarget() override { return nullptr; }

    [[nodiscard]] std::unique_ptr<OverlaySurface> makeOverlaySurface() override
    {
        return std::make_unique<OverlaySurface>();
    }

private:
    QString m_historyDirectory;
};

} // namespace

SessionFacts SessionFacts::fromEnvironment(const QString &qtPlatform)
{
    SessionFacts facts;
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    facts.display = qEnvironmentVariable("DISPLAY");
    facts.qtPlatform = qtPlatform;
    if (!facts.waylandDisplay.isEmpty()) {
        const WaylandProbe probe = WaylandProbe::run();
        facts.waylandDataControl = probe.hasDataControl();
        facts.whyNoWaylandCapture = probe.whyNoCapture().value_or(QString());
    }
    return facts;
}

BackendChoice chooseBackend(const SessionFacts &session)
{
    const bool wayland = session.sessionType == u"wayland"
        || (session.sessionType.isEmpty() && !session.waylandDisplay.isEmpty());
    if (!session.waylandDisplay.isEmpty() && session.waylandDataControl)
        return {BackendChoice::Kind::wayland,
            QStringLiteral("a Wayland session at %1 whose compositor offers data control")
                .arg(session.waylandDisplay)};
    const QString whyNotWayland = session.whyNoWaylandCapture.isEmpty()
        ? QStringLiteral("the compositor offers no data control")
        : session.whyNoWaylandCapture;
    if (session.display.isEmpty()) {
        return {BackendChoice::Kind::none,
            wayland ? QStringLiteral("a Wayland session without XWayland (DISPLAY is not set) "
                                     "where %1")
                          .arg(whyNotWayland)
                    : QStringLiteral("neither DISPLAY nor a Wayland session is set")};
    }
    if (wayland)
        return {BackendChoice::Kind::x11,
            QStringLiteral("a Wayland session where %1, so X11 through XWayland at DISPLAY=%2")
                .arg(whyNotWayland, session.display),
            true};
    return {BackendChoice::Kind::x11,
        session.sessionType == u"x11"
            ? QStringLiteral("an X11 session at DISPLAY=%1").arg(session.display)
            : QStringLiteral("DISPLAY=%1 is set").arg(session.display)};
}

bool displayOpens(const BackendChoice &choice)
{
    return choice.kind == BackendChoice::Kind::x11
        && x11DisplayOpens(qEnvironmentVariable("DISPLAY"));
}

QString PlatformBackend::hotKeyInstructions() const
{
    if (capabilities().globalHotKey.available)
        return {};
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower();
    if (desktop.contains(u"sway"))
        return QCoreApplication::translate("PlatformBackend",
            "此桌面不让 Corvel 注册全局快捷键。请在 sway 配置中加入一行："
            "bindsym Mod4+Shift+v exec corvel --toggle");
    if (desktop.contains(u"gnome"))
        return QCoreApplication::translate("PlatformBackend",
            "此桌面不让 Corvel 注册全局快捷键。请在“设置 → 键盘 → 自定义快捷键”中"
            "为命令 corvel --toggle 添加一个快捷键。");
    if (desktop.contains(u"kde"))
        return QCoreApplication::translate("PlatformBackend",
            "此桌面不让 Corvel 注册全局快捷键。请在“系统设置 → 快捷键”中"
            "为命令 corvel --toggle 添加一个自定义快捷键。");
    return QCoreApplication::translate("PlatformBackend",
        "此桌面不让 Corvel 注册全局快捷键。请在桌面的键盘设置中"
        "为命令 corvel --toggle 绑定一个快捷键。");
}

AppModel::Environment PlatformBackend::environment()
{
    prepare();
    AppModel::Environment environment;
    environment.makePasteboard = [this] { return makePasteboardReader(); };
    environment.makePastePlatform = [this] { return makePastePlatform(); };
    environment.currentTarget = [this] { return currentTarget(); };
    environment.makeOverlaySurface = [this] { return makeOverlaySurface(); };
    environment.capabilities = capabilities();
    environment.hotKeyInstructions = hotKeyInstructions();
    return environment;
}

void PlatformBackend::logChoice(const BackendChoice &choice) const
{
    qCInfo(corvelApp, "Backend: %s, for %s", qUtf8Printable(name()), qUtf8Printable(choice.reason));
    for (const auto &[what, capability] : capabilities().named()) {
        if (!capability.available)
            qCWarning(corvelApp, "Not available here: %s (%s)", qUtf8Printable(what),
                qUtf8Printable(capability.reason));
    }
}

std::unique_ptr<PlatformBackend> makePlatformBackend(
    const BackendChoice &choice, const QString &historyDirectory)
{
    switch (choice.kind) {
    case BackendChoice::Kind::x11:
        return std::make_unique<X11Backend>(historyDirectory, choice.throughXWayland);
    case BackendChoice::Kind::wayland:
        return std::make_unique<WaylandBackend>(historyDirectory, WaylandProbe::run());
    case BackendChoice::Kind::none:
        break;
    }
    return std::make_unique<UnsupportedBackend>(historyDirectory);
}

QString statusReport(const BackendChoice &choice, const PlatformBackend *backend,
    const QString &historyDirectory, const QString &showHistoryShortcut)
{
    QString report;
    QTextStream out(&report);
    out << "Backend: " << (backend ? backend->name() : QStringLiteral("none")) << ", for "
        << choice.reason << "\n";
    const BackendCapabilities capabilities
        = backend ? backend->capabilities() : BackendCapabilities {};
    for (const auto &[what, capability] : capabilities.named()) {
        out << "  " << what << ": " << (capability.available ? "yes" : "no");
        if (!capability.available && !capability.reason.isEmpty())
            out << " (" << capability.reason << ")";
        out << "\n";
    }
    if (backend) {
        for (const QString &detail : backend->statusDetails())
            out << "  " << detail << "\n";
    }
    out << "History: "
        << (historyDirectory.isEmpty() ? QStringLiteral("none (the system names no data folder)")
                                       : QDir::toNativeSeparators(
                                           historyDirectory + QStringLiteral("/history.sqlite3")))
        << "\n";
    out << "Hot key: ";
    if (capabilities.globalHotKey.available)
        out << showHistoryShortcut << ", a global hot key\n";
    else if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(u"sway", Qt::CaseInsensitive))
        out << "none; add to the sway config: bindsym Mod4+Shift+v exec corvel --toggle\n";
    else
        out << "none; bind a key to `corvel --toggle` in the desktop's keyboard settings\n";
    return report;
}
