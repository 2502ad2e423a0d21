#pragma once

#include "app/onboardingwindowcontroller.h"
#include "app/overlaycontroller.h"
#include "app/overlaywindowcontroller.h"
#include "app/settingswindowcontroller.h"
#include "capture/clipboardmonitor.h"
#include "capture/pasteboardreading.h"
#include "paste/accessibilitycontrolling.h"
#include "paste/applicationtargeting.h"
#include "paste/pasteboardwriting.h"
#include "paste/pastecoordinator.h"
#include "paste/pastefeedback.h"
#include "persistence/appsettings.h"
#include "persistence/keyvaluestore.h"
#include "persistence/settingspersistence.h"
#include "platform/freedesktop/loginitemclient.h"
#include "shortcuts/shortcutmanager.h"
#include "shortcuts/shortcutpersistence.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClipboardKeeper;
class DesktopEntryIndex;
class HistoryRepository;
class LinkMetadataFetching;
class LinkPreviewService;
class OverlayWindowController;

// The one central object of the running application: it owns the long-lived
// parts, wires them at start-up and turns outcomes into the one-line notice the
// tray menu shows. It does not do their work.
class AppModel final : public QObject
{
    Q_OBJECT

public:
    // The platform parts of pasting, made on the first paste of the run.
    struct PastePlatform
    {
        std::unique_ptr<PasteboardWriting> writer;
        std::unique_ptr<AccessibilityControlling> accessibility;
        std::function<void()> playSound;
    };

    // What the model is built from; the entry passes the system's parts, tests their own.
    struct Environment
    {
        // Settings, shortcuts and the first-run flag live here. Not owned.
        KeyValueStore *store = nullptr;
        // Where the history database and its images live.
        QString historyDirectory;
        // Called once, only when the history could be opened.
        std::function<std::unique_ptr<PasteboardReading>()> makePasteboard;
        std::function<PastePlatform()> makePastePlatform;
        // The application in front right now, or nothing.
        std::function<std::unique_ptr<ApplicationTargeting>()> currentTarget;
        std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc;
        // Makes the overlay's view for each opening (the entry hands in the widgets').
        OverlayController::ViewFactory makeOverlayView;
        // The overlay's window; by default on the session's screens.
        std::function<std::unique_ptr<OverlayWindowController>()> makeOverlayWindow;
        // How the default overlay window is shown; from the platform backend.
        OverlayWindowController::WindowSystem overlayWindowSystem;
        // Fetches link titles; by default over the network.
        std::function<std::unique_ptr<LinkMetadataFetching>()> makeLinkFetcher;
        // Makes the welcome page, given what its button does (the entry hands in the
        // widget); without it no welcome is shown.
        OnboardingWindowController::MakeView makeOnboardingView;
        // Makes the settings pages for the model (the entry hands in the widget);
        // without it the settings window cannot be opened.
        std::function<std::unique_ptr<QWidget>(AppModel &)> makeSettingsView;
        // Where the login item is written; the session's autostart folder when empty.
        QString autostartDirectory;
        // Whether the desktop can keep the overlay out of screen captures and screen
        // sharing; X11 has no way to. The setting is kept either way.
        bool canHideFromScreenCapture = false;
        std::chrono::milliseconds pollInterval {500};
        std::chrono::milliseconds maintenanceInterval {std::chrono::hours(1)};
    };

    // Without settings the stored ones are loaded (the defaults when none are usable).
    AppModel(Environment environment, ShortcutManager &shortcutManager,
        std::optional<AppSettings> settings = std::nullopt, QObject *parent = nullptr);
    ~AppModel() override;

    [[nodiscard]] const AppSettings &settings() const { return m_settings; }
    // Changes the value in memory only; nothing is saved from here.
    void setSettings(const AppSettings &settings);
    void setRecordingPaused(bool paused);

    // Saves the settings and brings the login item in line with them; a failure
    // becomes the notice. The settings pages call it after every change.
    void persistSettings();

    [[nodiscard]] const std::optional<QString> &userNotice() const { return m_userNotice; }
    void setUserNotice(std::optional<QString> notice);

    // Absent when the history could not be opened at start-up; never replaced later.
    [[nodiscard]] HistoryRepository *repository() const { return m_repository.get(); }
    [[nodiscard]] ClipboardMonitor *monitor() const { return m_monitor.get(); }
    [[nodiscard]] bool isMaintenanceRunning() const { return m_maintenance.isActive(); }

    // Opens the history overlay, or closes it when it is showing.
    void toggleOverlay();
    // Opens the history overlay unless it is showing already.
    void showHistory();
    // Hides the overlay if it is showing; nothing else.
    void closeOverlay();
    // The overlay's parts; null without a history.
    [[nodiscard]] OverlayController *overlay() const { return m_overlay.get(); }
    // The one service every link card asks for its title.
    [[nodiscard]] LinkPreviewService &linkPreviewService() const { return *m_linkPreviews; }
    // Closes the overlay and brings the one settings window to the front.
    void showSettings();
    [[nodiscard]] SettingsWindowController &settingsWindow() const { return *m_settingsWindow; }
    [[nodiscard]] bool canHideFromScreenCapture() const
    {
        return m_environment.canHideFromScreenCapture;
    }
    // What the ignored-applications field offers: the installed applications and the
    // sources found in the history, each once, in ascending order. Reads the
    // installed entries and the whole history; not for anything that runs often.
    [[nodiscard]] QStringList applicationIdSuggestions();
    // Pastes an item chosen in the overlay, as the history holds it, into the
    // application captured when the overlay opened.
    void paste(const ClipboardItem &item, bool plainText);
    [[nodiscard]] ApplicationTargeting *pasteTarget() const { return m_pasteTarget.get(); }
    void clearHistory();

    [[nodiscard]] ShortcutManager &shortcutManager() const { return m_shortcutManager; }
    // Applies a recorded shortcut; a refusal or conflict becomes the notice.
    void updateShortcut(ShortcutAction action, const Shortcut &shortcut);
    // The current shortcut of an action as shown to the user, or "—".
    [[nodiscard]] QString shortcutDisplay(ShortcutAction action) const;
    // Every shortcut back to its default, and the whole list stored again.
    void resetShortcuts();
    // Stops background work before the application terminates.
    void prepareForQuit();

    // Present while the welcome window is open.
    [[nodiscard]] OnboardingWindowController &onboarding() { return *m_onboarding; }

Q_SIGNALS:
    void settingsChanged();
    void userNoticeChanged();

private:
    void purge();
    void saveShortcuts();
    // The writer of the paste platform, made at its first use.
    [[nodiscard]] PasteboardWriting *pasteWriter();

    Environment m_environment;
    SettingsPersistence m_settingsPersistence;
    ShortcutPersistence m_shortcutPersistence;
    LoginItemClient m_loginItem;
    ShortcutManager &m_shortcutManager;
    AppSettings m_settings;
    std::optional<QString> m_userNotice;
    std::unique_ptr<HistoryRepository> m_repository;
    std::unique_ptr<PasteboardReading> m_pasteboard;
    std::unique_ptr<ClipboardMonitor> m_monitor;
    // Keeps a copy on the clipboard when the application that made it quits.
    std::unique_ptr<ClipboardKeeper> m_clipboardKeeper;
    QTimer m_maintenance;
    std::unique_ptr<ApplicationTargeting> m_pasteTarget;
    PastePlatform m_pastePlatform;
    std::unique_ptr<PasteCoordinator> m_pasteCoordinator;
    std::unique_ptr<OnboardingWindowController> m_onboarding;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<LinkPreviewService> m_linkPreviews;
    // The installed applications: the overlay's source icons and the settings'
    // suggestions. Read on first use.
    std::unique_ptr<DesktopEntryIndex> m_desktopEntries;
    // Absent exactly when the repository is.
    std::unique_ptr<OverlayController> m_overlay;
};
