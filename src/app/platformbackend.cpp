#include "app/platformbackend.h"

#include "app/applog.h"
#include "platform/freedesktop/desktopkeybindings.h"
#include "platform/freedesktop/overlaysurface.h"
#include "platform/freedesktop/portalshortcutregistrar.h"
#include "platform/freedesktop/portalshortcutsoffer.h"
#include "platform/freedesktop/themesound.h"
#include "platform/wayland/layeroverlaysurface.h"
#include "platform/wayland/ownselection.h"
#include "platform/wayland/waylandclipboardreader.h"
#include "platform/wayland/waylandclipboardwriter.h"
#include "platform/wayland/waylandkeyinjector.h"
#include "platform/wayland/waylandpasteconnection.h"
#include "platform/wayland/waylandprobe.h"
#include "platform/wayland/waylandtopleveltarget.h"
#include "platform/x11/applicationwindows.h"
#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/x11clipboardreader.h"
#include "platform/x11/x11clipboardwriter.h"
#include "platform/x11/x11frontmostwindow.h"
#include "platform/x11/x11keyinjector.h"
#include "platform/x11/x11overlaysurface.h"
#include "platform/x11/x11shortcutregistrar.h"
#include "platform/x11/xtestkeyboard.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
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

// Holds no hot key of its own and gives every registration the same answer. Refusing:
// the desktop has no service Corvel can reach. Accepting: the desktop's own key
// bindings run `corvel --toggle`, and the user binds there the key chosen here, which
// the instructions name.
class AnsweringShortcutRegistrar final : public ShortcutRegistering
{
public:
    explicit AnsweringShortcutRegistrar(bool accepts)
        : m_accepts(accepts)
    { }
    void registerShortcut(const Shortcut &, ShortcutAction, Registered registered) override
    {
        if (registered)
            registered(m_accepts);
    }
    void unregisterShortcut(const Shortcut &) override { }

private:
    bool m_accepts;
};

enum class Desktop { sway, gnome, kde, other };

Desktop currentDesktop()
{
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower();
    if (desktop.contains(u"sway"))
        return Desktop::sway;
    if (desktop.contains(u"gnome"))
        return Desktop::gnome;
    if (desktop.contains(u"kde"))
        return Desktop::kde;
    return Desktop::other;
}

// The command a desktop's key binding runs: this very executable, by its absolute path,
// since a compositor started from a display manager need not have the user's PATH.
QString toggleCommand()
{
    QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (program.isEmpty())
        program = QStringLiteral("corvel");
    return DesktopKeyBindings::shellWord(program) + QStringLiteral(" --toggle");
}

QString portalDetail(std::optional<uint> version)
{
    if (!version)
        return QStringLiteral("GlobalShortcuts portal: asked, not answered yet");
    return *version > 0
        ? QStringLiteral("GlobalShortcuts portal: version %1, the hot key goes through it")
              .arg(*version)
        : QStringLiteral("GlobalShortcuts portal: none in this session");
}

// The hot key through the portal while it has not answered: nothing holds it yet.
Capability portalNotAnswered()
{
    return Capability::no(
        QStringLiteral("the desktop's GlobalShortcuts portal has not answered yet"));
}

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
    {
        // A grab on XWayland misses the keys of native windows: the portal, where there
        // is one, sees them all.
        if (throughXWayland)
            watchPortal(m_portal.emplace());
    }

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
        const std::optional<uint> portalVersion
            = m_portal ? m_portal->version() : std::optional<uint>(0);
        if (!portalVersion)
            capabilities.globalHotKey = portalNotAnswered();
        else if (*portalVersion > 0)
            capabilities.globalHotKey = Capability::yes();
        else if (m_throughXWayland && onQtConnection.available)
            capabilities.globalHotKey = Capability::no(QStringLiteral(
                "XWayland sees the key only while an X11 window has the focus: bind it to "
                "`corvel --toggle` in the desktop's keyboard settings"));
        else
            capabilities.globalHotKey = onQtConnection;
        capabilities.placesStripAtBottom = onQtConnection;
        capabilities.hidesFromScreenCapture
            = Capability::no(QStringLiteral("X11 lets every client read every window"));
        return capabilities;
    }

    [[nodiscard]] QStringList statusDetails() const override
    {
        if (!m_portal)
            return {};
        return {portalDetail(m_portal->version())};
    }

    [[nodiscard]] std::unique_ptr<ShortcutRegistering> makeShortcutRegistrar() override
    {
        if (!m_portal)
            return std::make_unique<X11ShortcutRegistrar>();
        // Under XWayland it still serves the X11 windows; the desktop's own binding
        // serves the others.
        return std::make_unique<PortalOrFallbackRegistrar>(
            *m_portal, [] { return std::make_unique<X11ShortcutRegistrar>(); });
    }

    void waitForAnswers() override
    {
        if (m_portal)
            (void)m_portal->waitForVersion();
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

    [[nodiscard]] QList<ApplicationHints> runningApplications() const override
    {
        xcb_connection_t *connection = x11::qtConnection();
        if (!connection)
            return {};
        x11::AtomCache atoms(connection);
        return x11::runningApplications(connection, atoms);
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
    std::optional<PortalShortcutsOffer> m_portal;
};

// A Wayland session whose compositor offers data control: the clipboard is read and
// written natively. On wlroots compositors the previous toplevel is activated again
// and the paste key posted through a virtual keyboard, on Plasma through KDE's window
// list and KWin's fake input; elsewhere a chosen card is copied and the user pastes.
// Where the compositor has a layer shell, the strip is a layer surface of its own along
// the bottom of the output. The hot key goes through the GlobalShortcuts portal where
// the desktop offers it (KDE), else through a key binding of the desktop's own that
// runs `corvel --toggle` (sway).
class WaylandBackend final : public PlatformBackend
{
public:
    WaylandBackend(QString historyDirectory, WaylandProbe probe)
        : m_historyDirectory(std::move(historyDirectory))
        , m_probe(std::move(probe))
        , m_ownSelection(std::make_shared<wayland::OwnSelection>())
    {
        watchPortal(m_portal);
    }

    [[nodiscard]] QString name() const override { return QStringLiteral("Wayland"); }

    [[nodiscard]] BackendCapabilities capabilities() const override
    {
        BackendCapabilities capabilities;
        capabilities.readsClipboard = Capability::yes();
        const auto whyNoSource = m_probe.whyNoSourceApplication();
        capabilities.knowsSourceApplication
            = whyNoSource ? Capability::no(*whyNoSource) : Capability::yes();
        capabilities.postsPasteKey = postsPasteKey();
        const std::optional<uint> portalVersion = m_portal.version();
        capabilities.globalHotKey = !portalVersion ? portalNotAnswered()
            : *portalVersion > 0
            ? Capability::yes()
            : Capability::no(QStringLiteral("Wayland lets no application take a global key, and "
                                            "the desktop offers no GlobalShortcuts portal"));
        capabilities.placesStripAtBottom = m_probe.layerShell > 0
            ? Capability::yes()
            : Capability::no(QStringLiteral(
                "the compositor offers no layer shell and places ordinary windows itself"));
        capabilities.hidesFromScreenCapture = Capability::no(
            QStringLiteral("the compositor offers no way to keep a window out of captures"));
        return capabilities;
    }

    [[nodiscard]] QStringList statusDetails() const override
    {
        return m_probe.report() << portalDetail(m_portal.version());
    }

    [[nodiscard]] std::unique_ptr<ShortcutRegistering> makeShortcutRegistrar() override
    {
        return std::make_unique<PortalOrFallbackRegistrar>(
            m_portal, [] { return std::make_unique<AnsweringShortcutRegistrar>(true); });
    }

    void waitForAnswers() override { (void)m_portal.waitForVersion(); }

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

    [[nodiscard]] QList<ApplicationHints> runningApplications() const override
    {
        if (!m_pasteConnection)
            return {};
        // Corvel's own windows carry its desktop entry's name as their app_id.
        QList<ApplicationHints> running = m_pasteConnection->runningApplications();
        running.removeIf([own = QGuiApplication::desktopFileName()](
                             const ApplicationHints &hints) { return hints.appId == own; });
        return running;
    }

    [[nodiscard]] std::unique_ptr<OverlaySurface> makeOverlaySurface() override
    {
        if (m_probe.layerShell > 0) {
            if (auto surface = LayerOverlaySurface::open())
                return surface;
        }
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
    PortalShortcutsOffer m_portal;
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
        return std::make_unique<AnsweringShortcutRegistrar>(false);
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
        facts.waylandServerDecorations = probe.xdgDecoration > 0;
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

void leaveTitleBarsToTheCompositor(const SessionFacts &session, const BackendChoice &choice)
{
    // Qt on X11 never loads it; the user's own setting stands. The programs Corvel
    // starts inherit it, and on this compositor get its title bars as Corvel does.
    if (choice.kind == BackendChoice::Kind::wayland && session.waylandServerDecorations
        && !qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

QString swayBinding(const Shortcut &showHistory)
{
    return QStringLiteral("bindsym %1 exec %2")
        .arg(DesktopKeyBindings::swayKeys(showHistory).value_or(QStringLiteral("Mod4+Shift+v")),
            toggleCommand());
}

QString PlatformBackend::hotKeyInstructions(const Shortcut &showHistory) const
{
    if (capabilities().globalHotKey.available)
        return {};
    const QString key = displayString(showHistory);
    switch (currentDesktop()) {
    case Desktop::sway:
        // The line on a line of its own, to be copied whole.
        return QCoreApplication::translate("PlatformBackend",
                   "此桌面不让 Corvel 注册全局快捷键。请在 sway 配置中加入下面一行，然后执行 "
                   "swaymsg reload：")
            + u'\n' + swayBinding(showHistory);
    case Desktop::gnome:
        //: %1 is the command to run, %2 the key to press for it.
        return QCoreApplication::translate("PlatformBackend",
            "此桌面不让 Corvel 在其他应用的窗口上注册全局快捷键。请在“设置 → 键盘 → "
            "查看及自定义快捷键 "
            "→ 自定义快捷键”中添加一个快捷键：命令填写 %1，快捷键按 %2。")
            .arg(toggleCommand(), key);
    case Desktop::kde:
        //: %1 is the command to run, %2 the key to press for it.
        return QCoreApplication::translate("PlatformBackend",
            "此桌面不让 Corvel 注册全局快捷键。请在“系统设置 → 快捷键”中添加一个自定义快捷键："
            "命令填写 %1，快捷键按 %2。")
            .arg(toggleCommand(), key);
    case Desktop::other:
        break;
    }
    //: %1 is the command to run, %2 the key to press for it.
    return QCoreApplication::translate("PlatformBackend",
        "此桌面不让 Corvel 注册全局快捷键。请在桌面的键盘设置中为命令 %1 绑定快捷键 %2。")
        .arg(toggleCommand(), key);
}

void PlatformBackend::watchPortal(PortalShortcutsOffer &offer)
{
    QObject::connect(&offer, &PortalShortcutsOffer::answered, &offer, [this] {
        if (m_hotKeyAnswered)
            m_hotKeyAnswered();
    });
}

AppModel::Environment PlatformBackend::environment()
{
    prepare();
    AppModel::Environment environment;
    environment.makePasteboard = [this] { return makePasteboardReader(); };
    environment.makePastePlatform = [this] { return makePastePlatform(); };
    environment.currentTarget = [this] { return currentTarget(); };
    environment.runningApplications = [this] { return runningApplications(); };
    environment.makeOverlaySurface = [this] { return makeOverlaySurface(); };
    environment.capabilities = capabilities();
    environment.hotKeyInstructions
        = [this](const Shortcut &showHistory) { return hotKeyInstructions(showHistory); };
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
    const QString &historyDirectory, const Shortcut &showHistory)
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
    const QString key = displayString(showHistory);
    if (capabilities.globalHotKey.available)
        out << key << ", a global hot key\n";
    else if (currentDesktop() == Desktop::sway)
        out << "none; add to the sway config, then run swaymsg reload: " << swayBinding(showHistory)
            << "\n";
    else if (currentDesktop() == Desktop::gnome)
        out << "none for native windows; add a custom shortcut in Settings, Keyboard, View and "
               "Customize Shortcuts, Custom Shortcuts, with the command `"
            << toggleCommand() << "` and the key " << key << "\n";
    else
        out << "none; bind " << key << " to `" << toggleCommand()
            << "` in the desktop's keyboard settings\n";
    return report;
}
