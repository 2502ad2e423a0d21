#include "app/applog.h"
#include "app/appmodel.h"
#include "app/instancechannel.h"
#include "app/instancelock.h"
#include "app/interfacelanguage.h"
#include "app/platformbackend.h"
#include "app/trayicon.h"
#include "corvelversion.h"
#include "persistence/historylocation.h"
#include "persistence/settingsstore.h"
#include "shortcuts/shortcutmanager.h"
#include "shortcuts/shortcutpersistence.h"
#include "ui/historyoverlayview.h"
#include "ui/onboardingview.h"
#include "ui/settingsview.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int)
{
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

// The session ends us with SIGTERM or SIGINT: leave through the event loop so that
// the database is closed cleanly.
void quitOnTermination(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QApplication::quit);
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// The X11 backend's window parts (the window in front, the paste key, the strip) go
// over Qt's own connection, so Qt runs on X11 wherever that backend is chosen: also in
// a Wayland session that Corvel reaches through XWayland, where Qt would take Wayland.
// True when it was asked for here rather than by the user.
bool runQtOnTheBackendsDisplay(bool backendsDisplayOpens)
{
    if (!backendsDisplayOpens || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// Answers `corvel --status`: what the backend of this session can do, as a bug report
// needs it. Qt is started only where the backend needs it and a display is there.
int printStatus(int argc, char **argv)
{
    const QString historyDirectory = defaultHistoryDirectory();
    BackendChoice choice = chooseBackend(SessionFacts::fromEnvironment());
    std::unique_ptr<QCoreApplication> app;
    if (displayOpens(choice)) {
        runQtOnTheBackendsDisplay(true);
        app = std::make_unique<QGuiApplication>(argc, argv);
        choice = chooseBackend(SessionFacts::fromEnvironment(QGuiApplication::platformName()));
    } else {
        // The session bus, where the desktop's portal is asked, wants an application.
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const std::unique_ptr<PlatformBackend> backend = makePlatformBackend(choice, historyDirectory);
    backend->waitForAnswers();
    SettingsStore store;
    const ShortcutMap shortcuts = ShortcutPersistence(store).load();
    const Shortcut showHistory = shortcuts.value(
        ShortcutAction::showHistory, defaultShortcuts().value(ShortcutAction::showHistory));
    QTextStream(stdout) << "Corvel " CORVEL_VERSION "\n"
                        << statusReport(choice, backend.get(), historyDirectory, showHistory);
    return 0;
}

InstanceChannel::Command commandOf(bool toggle)
{
    return toggle ? InstanceChannel::Command::toggle : InstanceChannel::Command::show;
}

// What a later start says once the running Corvel has taken its command.
int handedOver(bool toggle)
{
    if (!toggle)
        QTextStream(stderr) << "Corvel is already running in this session; its history "
                               "is shown.\n";
    return 0;
}

// Hands what was asked of this start to the Corvel that runs in this session.
int handOver(bool toggle)
{
    const auto sent
        = InstanceChannel::send(commandOf(toggle), InstanceChannel::defaultSocketPath());
    if (!sent) {
        QTextStream(stderr) << "Corvel is already running in this session but does not "
                               "answer: "
                            << sent.error().description() << "\n";
        return 1;
    }
    return handedOver(toggle);
}

} // namespace

int main(int argc, char **argv)
{
#if defined(__GLIBC__)
    // Large arrays (the kept history's list, a long text while it is packed) come from
    // and go back to the system directly. glibc otherwise raises this threshold to the
    // largest array freed, and the next such array is carved out of the heap, which
    // then stays large after the history is let go.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // Answered before QApplication exists, so that --help, --version and a command
    // for the running Corvel work without a display of their own. Other options may
    // be Qt's own (-display, -platform).
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Clipboard history: records what you copy and opens it with Shift+Super+V."));
    // Qt's own options are words with one dash (-reverse, -visual), not letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption toggle(QStringLiteral("toggle"),
        QStringLiteral("Open the history, or close it when it is open; starts Corvel when it "
                       "is not running. Bind it to a key where global hot keys are not "
                       "available."));
    parser.addOption(toggle);
    const QCommandLineOption status(QStringLiteral("status"),
        QStringLiteral("Print how Corvel works in this desktop session: the backend and why, "
                       "what it can do, where the history is and how it is opened."));
    parser.addOption(status);
    {
        QStringList arguments;
        for (int index = 0; index < argc; ++index)
            arguments.append(QString::fromLocal8Bit(argv[index]));
        (void)parser.parse(arguments);
    }
    if (parser.isSet(help)) {
        // Without an application object Qt cannot name the program itself.
        QTextStream(stdout) << parser.helpText().replace(
            QStringLiteral("<executable_name>"), QStringLiteral("corvel"));
        return 0;
    }
    if (parser.isSet(version)) {
        QTextStream(stdout) << "Corvel " CORVEL_VERSION "\n";
        return 0;
    }
    const bool toggleAtStart = parser.isSet(toggle);
    if (parser.isSet(status))
        return printStatus(argc, argv);

    // One Corvel per session, decided before any application object exists: a later
    // start only hands its command over, with no display, fonts or plug-ins of its own,
    // so that `corvel --toggle` bound to a key opens the history at once.
    QCoreApplication::setApplicationName(QStringLiteral("Corvel"));
    const QString runtimeDirectory
        = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(runtimeDirectory);
    InstanceLock instanceLock(runtimeDirectory + QStringLiteral("/Corvel.lock"));
    const auto claim = instanceLock.acquire();
    if (claim && *claim == InstanceLock::Claim::running)
        return handOver(toggleAtStart);
    // A Corvel whose lock file was removed or replaced under it still answers here.
    if (claim
        && InstanceChannel::send(commandOf(toggleAtStart), InstanceChannel::defaultSocketPath(),
            std::chrono::milliseconds(0)))
        return handedOver(toggleAtStart);

    // The icons live in the GUI library, whose resource initialiser the linker would drop.
    Q_INIT_RESOURCE(icons);
    const SessionFacts session = SessionFacts::fromEnvironment();
    const BackendChoice expected = chooseBackend(session);
    const bool platformChosen = runQtOnTheBackendsDisplay(displayOpens(expected));
    leaveTitleBarsToTheCompositor(session, expected);
    QApplication app(argc, argv);
    // The programs Corvel starts choose for themselves.
    if (platformChosen)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("Corvel"));
    QApplication::setDesktopFileName(QStringLiteral("org.corvel.Corvel"));
    // Corvel lives in the tray; closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Before any text is made: every window, menu and notice reads the translation.
    if (const auto translation = InterfaceLanguage::chooseTranslation(
            QLocale::system().uiLanguages(), InterfaceLanguage::builtInTranslations());
        translation && !InterfaceLanguage::install(*translation, app))
        qCWarning(corvelApp, "The %s translation is missing; the texts stay Chinese",
            qUtf8Printable(*translation));
    // Said only now, in the user's language.
    if (!claim) {
        QTextStream(stderr) << QCoreApplication::translate("main", "Corvel 无法启动：%1")
                                   .arg(claim.error().description())
                            << "\n";
        return 1;
    }

    quitOnTermination(app);

    const QString historyDirectory = defaultHistoryDirectory();
    const BackendChoice choice
        = chooseBackend(SessionFacts::fromEnvironment(QGuiApplication::platformName()));
    const std::unique_ptr<PlatformBackend> backend = makePlatformBackend(choice, historyDirectory);
    backend->logChoice(choice);
    // The registrar and manager come first, so that the default hot key is held
    // before anything else can claim it.
    const std::unique_ptr<ShortcutRegistering> registrar = backend->makeShortcutRegistrar();
    ShortcutManager shortcutManager(*registrar);

    SettingsStore store;
    AppModel::Environment environment = backend->environment();
    environment.store = &store;
    environment.historyDirectory = historyDirectory;
    // The entry alone knows the widgets: the model is handed a way to make them.
    environment.makeOverlayView = [](OverlaySession &session, HistoryCardModel &cards) {
        return new HistoryOverlayView(session, cards);
    };
    // No Linux desktop asks the user for a permission to paste: the welcome says how the
    // history opens instead, with the key the user chose, stored from an earlier run, as
    // far as the desktop has answered; a later answer updates the page.
    const Shortcut storedShowHistory = ShortcutPersistence(store).load().value(
        ShortcutAction::showHistory, defaultShortcuts().value(ShortcutAction::showHistory));
    const auto guide = [&backend, storedShowHistory] {
        OnboardingGuide guide;
        guide.pastingNeedsPermission = false;
        if (backend->capabilities().globalHotKey.available)
            guide.hotKey = displayString(storedShowHistory);
        guide.hotKeyInstructions = backend->hotKeyInstructions(storedShowHistory);
        return guide;
    };
    const auto onboarding = std::make_shared<QPointer<OnboardingView>>();
    environment.makeOnboardingView = [guide, onboarding](std::function<void()> onContinue) {
        auto view = std::make_unique<OnboardingView>(std::move(onContinue), guide());
        *onboarding = view.get();
        return view;
    };
    environment.makeSettingsView
        = [](const SettingsServices &services) { return std::make_unique<SettingsView>(services); };
    AppModel model(std::move(environment), shortcutManager);

    InstanceChannel channel;
    if (const auto listening = channel.listen(); !listening)
        qCWarning(corvelApp, "Later starts cannot reach this Corvel: %s",
            qUtf8Printable(listening.error().description()));
    QObject::connect(&channel, &InstanceChannel::commandReceived, &model,
        [&model](InstanceChannel::Command command) {
            if (command == InstanceChannel::Command::toggle)
                model.toggleOverlay();
            else
                model.showHistory();
        });
    if (toggleAtStart)
        QTimer::singleShot(0, &model, &AppModel::toggleOverlay);

    TrayIcon tray({model.settingsController(), model.notices(), model.shortcuts(),
        backend->capabilities().globalHotKey.available, [&model] { model.toggleOverlay(); },
        [&model] { model.showSettings(); }});
    QObject::connect(&tray, &TrayIcon::quitRequested, &app, &QApplication::quit);
    backend->setHotKeyAnswered([&backend, &tray, guide, onboarding] {
        tray.setHasGlobalHotKey(backend->capabilities().globalHotKey.available);
        if (*onboarding)
            (*onboarding)->setGuide(guide());
    });
    // Every orderly end, not only the tray's: SIGTERM and SIGINT come through the
    // event loop, and the session manager ends the loop at logout.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &model, &AppModel::prepareForQuit);

    // Measured by the start-up benchmark: from here on copies are recorded and the
    // tray icon is up.
    qCDebug(corvelApp, "Ready: the clipboard is watched and the tray icon shown");
    return QApplication::exec();
}
