#pragma once

#include "app/appmodel.h"
#include "app/settingscontroller.h"
#include "app/settingswindowcontroller.h"
#include "app/trayicon.h"
#include "app/usernotices.h"
#include "countingkeyvaluestore.h"
#include "fakeshortcutregistrar.h"
#include "persistence/settingsstore.h"
#include "recordingpasteplatform.h"
#include "scriptedpasteboard.h"
#include "shortcuts/shortcutmanager.h"
#include "stores/linkmetadatafetcher.h"

#include <QTemporaryDir>
#include <QWidget>

using namespace std::chrono_literals;

// The tray icon as the entry wires it to a model.
inline TrayIcon::Parts trayParts(AppModel &model)
{
    return {model.settingsController(), model.notices(), model.shortcuts(), true,
        [&model] { model.toggleOverlay(); }, [&model] { model.showSettings(); }};
}

// A model over a temporary history folder and settings file, a clipboard the
// test copies into, and a registrar that holds whatever it is asked to (or the
// system's).
struct AppModelFixture
{
    static inline const QDateTime now
        = QDateTime::fromString(QStringLiteral("2026-05-10T12:00:00Z"), Qt::ISODate);

    static ParsedClipboard textCapture(const QString &text)
    {
        return ParsedClipboard {ClipboardPayload::text(text), ClipboardSource::unknown(), {}, {}};
    }

    // settingsFile: relative to the temporary folder. hotKeys: the system's registrar
    // in place of the fake one; it must outlive the fixture.
    explicit AppModelFixture(const QString &settingsFile = QStringLiteral("Corvel.conf"),
        ShortcutRegistering *hotKeys = nullptr)
        : store(dir.filePath(settingsFile))
        , writes(store)
        , manager(hotKeys ? *hotKeys : registrar)
    { }

    std::unique_ptr<AppModel> start(std::optional<AppSettings> settings = AppSettings {},
        std::chrono::milliseconds maintenance = 1h)
    {
        AppModel::Environment environment;
        environment.store = &writes;
        environment.historyDirectory = historyDirectory();
        environment.makePasteboard = [this] {
            auto made = std::make_unique<ScriptedPasteboard>();
            pasteboard = made.get();
            return made;
        };
        environment.makePastePlatform = [this] {
            ++pastePlatformsMade;
            auto writer = std::make_unique<RecordingPasteboard>(calls);
            this->writer = writer.get();
            auto accessibility = std::make_unique<RecordingAccessibility>(calls);
            this->accessibility = accessibility.get();
            return PastePlatform {std::move(writer), std::move(accessibility),
                [this] { calls.append(QStringLiteral("sound")); }};
        };
        environment.currentTarget = [this]() -> std::unique_ptr<ApplicationTargeting> {
            if (!frontmostApplication)
                return nullptr;
            auto target = std::make_unique<RecordingTarget>(calls);
            target->answerAfter = activationAnswerAfter;
            target->classes = frontmostClasses;
            return target;
        };
        environment.runningApplications = [this] { return runningApplications; };
        environment.clock = [] { return now; };
        environment.pollInterval = 5ms;
        environment.maintenanceInterval = maintenance;
        environment.overlayReleaseDelay = overlayReleaseDelay;
        environment.autostartDirectory = autostartDirectory();
        environment.makeSettingsView = makeSettingsView;
        environment.capabilities.hidesFromScreenCapture.available = canHideFromScreenCapture;
        environment.capabilities.postsPasteKey.available = canPostPasteKey;
        environment.capabilities.readsClipboard.available = canReadClipboard;
        environment.makeLinkFetcher = makeLinkFetcher;
        environment.makeOverlayView = makeOverlayView;
        if (hotKeyInstructions) {
            environment.capabilities.globalHotKey.available = false;
            environment.hotKeyInstructions = hotKeyInstructions;
        }
        return std::make_unique<AppModel>(std::move(environment), manager, settings);
    }

    QString historyDirectory() const { return dir.filePath(QStringLiteral("history")); }
    QString databasePath() const { return historyDirectory() + QStringLiteral("/history.sqlite3"); }
    QString autostartDirectory() const { return dir.filePath(QStringLiteral("autostart")); }

    QTemporaryDir dir;
    SettingsStore store;
    // The model's way to the store: counts what it writes.
    CountingKeyValueStore writes;
    FakeShortcutRegistrar registrar;
    ShortcutManager manager;
    ScriptedPasteboard *pasteboard = nullptr;
    QStringList calls;
    RecordingPasteboard *writer = nullptr;
    RecordingAccessibility *accessibility = nullptr;
    bool frontmostApplication = true;
    // What the window system calls the application in front.
    QStringList frontmostClasses;
    // What the backend says the open windows are.
    QList<ApplicationHints> runningApplications;
    int pastePlatformsMade = 0;
    std::chrono::milliseconds overlayReleaseDelay = OverlayController::defaultReleaseDelay;
    std::function<std::unique_ptr<QWidget>(const SettingsServices &)> makeSettingsView;
    bool canHideFromScreenCapture = false;
    bool canPostPasteKey = true;
    bool canReadClipboard = true;
    // A desktop where Corvel holds no global key, and what it says to bind instead.
    HotKeyInstructions hotKeyInstructions;
    // The captured target answers its activation at once, or this much later.
    std::optional<std::chrono::milliseconds> activationAnswerAfter;
    // By default links are fetched over the network.
    std::function<std::unique_ptr<LinkMetadataFetching>()> makeLinkFetcher;
    // The overlay's view; none by default.
    OverlayController::ViewFactory makeOverlayView;
};
