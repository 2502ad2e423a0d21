#pragma once

#include "app/backendcapabilities.h"
#include "app/onboardingwindowcontroller.h"
#include "app/overlaycontroller.h"
#include "app/pastecontroller.h"
#include "app/runmarker.h"
#include "app/settingsservices.h"
#include "capture/clipboardmonitor.h"
#include "capture/pasteboardreading.h"
#include "persistence/appsettings.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "shortcuts/shortcut.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClipboardKeeper;
class HistoryEdits;
class HistoryMaintenance;
class HistoryRepository;
class KeyValueStore;
class LinkMetadataFetching;
class LinkPreviewService;
class OverlaySurface;
class OverlayWindowController;
class SettingsController;
class SettingsWindowController;
class ShortcutController;
class ShortcutManager;
class UserNotices;

// The one central object of the running application: it makes the long-lived parts,
// wires them at start-up and stops them before the end. The jobs are theirs: the
// settings (SettingsController), the shortcuts (ShortcutController), pasting
// (PasteController), retention and deletion (HistoryMaintenance), the notice
// (UserNotices), the overlay (OverlayController) and the windows.
class AppModel final : public QObject
{
    Q_OBJECT

public:
    // What the model is built from; the entry passes the backend's parts, tests their own.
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
        // What the windows open now say of their applications; none without it.
        std::function<QList<ApplicationHints>()> runningApplications;
        std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc;
        // Makes the overlay's view for each opening (the entry hands in the widgets').
        OverlayController::ViewFactory makeOverlayView;
        // How the backend shows the overlay's panel; an ordinary window without it.
        std::function<std::unique_ptr<OverlaySurface>()> makeOverlaySurface;
        // Fetches link titles; by default over the network.
        std::function<std::unique_ptr<LinkMetadataFetching>()> makeLinkFetcher;
        // Makes the welcome page, given what its button does (the entry hands in the
        // widget); without it no welcome is shown.
        OnboardingWindowController::MakeView makeOnboardingView;
        // Makes the settings pages (the entry hands in the widget); without it the
        // settings window cannot be opened.
        std::function<std::unique_ptr<QWidget>(const SettingsServices &)> makeSettingsView;
        // Where the login item is written; the session's autostart folder when empty.
        QString autostartDirectory;
        // What the desktop lets Corvel do, and how the history is reached with a given
        // show-history shortcut without a global hot key.
        BackendCapabilities capabilities = BackendCapabilities::all();
        HotKeyInstructions hotKeyInstructions;
        std::chrono::milliseconds pollInterval {500};
        std::chrono::milliseconds maintenanceInterval {std::chrono::hours(1)};
        std::chrono::milliseconds overlayReleaseDelay = OverlayController::defaultReleaseDelay;
    };

    // Without settings the stored ones are loaded (the defaults when none are usable).
    AppModel(Environment environment, ShortcutManager &shortcutManager,
        std::optional<AppSettings> settings = std::nullopt, QObject *parent = nullptr);
    ~AppModel() override;

    // The parts that do the work, for the views and the entry.
    [[nodiscard]] UserNotices &notices() const { return *m_notices; }
    [[nodiscard]] SettingsController &settingsController() const { return *m_settings; }
    [[nodiscard]] ShortcutController &shortcuts() const { return *m_shortcuts; }
    [[nodiscard]] PasteController &pasting() const { return *m_pasting; }
    [[nodiscard]] HistoryMaintenance &maintenance() const { return *m_maintenance; }
    // The user's changes to the history, kept while another process holds it.
    [[nodiscard]] HistoryEdits &edits() const { return *m_edits; }
    [[nodiscard]] LinkPreviewService &linkPreviewService() const { return *m_linkPreviews; }
    [[nodiscard]] SettingsWindowController &settingsWindow() const { return *m_settingsWindow; }
    [[nodiscard]] OnboardingWindowController &onboarding() const { return *m_onboarding; }
    // The overlay's parts; null without a history.
    [[nodiscard]] OverlayController *overlay() const { return m_overlay.get(); }
    // What the settings pages are made with.
    [[nodiscard]] SettingsServices settingsServices();

    [[nodiscard]] const AppSettings &settings() const;
    [[nodiscard]] const std::optional<QString> &userNotice() const;
    // Absent when the history could not be opened at start-up; never replaced later.
    [[nodiscard]] HistoryRepository *repository() const { return m_repository.get(); }
    [[nodiscard]] ClipboardMonitor *monitor() const { return m_monitor.get(); }
    [[nodiscard]] ApplicationTargeting *pasteTarget() const;

    // Opens the history overlay, or closes it when it is showing.
    void toggleOverlay();
    // Opens the history overlay unless it is showing already.
    void showHistory();
    // Hides the overlay if it is showing; nothing else.
    void closeOverlay();
    // Pastes an item chosen in the overlay into the application captured when the
    // overlay opened.
    void paste(const ClipboardItem &item, bool plainText);
    // Closes the overlay and brings the one settings window to the front.
    void showSettings();
    void persistSettings();
    void updateShortcut(ShortcutAction action, const Shortcut &shortcut);
    [[nodiscard]] QString shortcutDisplay(ShortcutAction action) const;
    void clearHistory();
    // Stops background work before the application terminates, clears the history
    // when the user asked for that, and does the changes a busy database kept, if it
    // lets go in time. Safe to call more than once.
    void prepareForQuit();

private:
    Environment m_environment;
    std::unique_ptr<UserNotices> m_notices;
    std::unique_ptr<SettingsController> m_settings;
    std::unique_ptr<ShortcutController> m_shortcuts;
    std::unique_ptr<LinkPreviewService> m_linkPreviews;
    // The installed applications: the overlay's source icons and the settings'
    // suggestions. Read on first use.
    std::unique_ptr<DesktopEntryIndex> m_desktopEntries;
    std::unique_ptr<HistoryRepository> m_repository;
    std::unique_ptr<HistoryEdits> m_edits;
    RunMarker m_runMarker;
    std::unique_ptr<PasteboardReading> m_pasteboard;
    std::unique_ptr<ClipboardMonitor> m_monitor;
    std::unique_ptr<HistoryMaintenance> m_maintenance;
    std::unique_ptr<PasteController> m_pasting;
    // Keeps a copy when its application quits; absent without a history.
    std::unique_ptr<ClipboardKeeper> m_clipboardKeeper;
    // Absent exactly when the repository is.
    std::unique_ptr<OverlayController> m_overlay;
    std::unique_ptr<OnboardingWindowController> m_onboarding;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
};
