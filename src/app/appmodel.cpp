#include "app/appmodel.h"

#include "app/applicationidsuggestions.h"
#include "app/applog.h"
#include "app/clipboardkeeper.h"
#include "app/historyedits.h"
#include "app/historymaintenance.h"
#include "app/overlaywindowcontroller.h"
#include "app/settingscontroller.h"
#include "app/settingswindowcontroller.h"
#include "app/shortcutcontroller.h"
#include "app/usernotices.h"
#include "persistence/historyrepository.h"
#include "persistence/settingspersistence.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "platform/freedesktop/overlaysurface.h"
#include "shortcuts/shortcutmanager.h"
#include "stores/linkpreviewservice.h"
#include "stores/networklinkmetadatafetcher.h"

#include <QPointer>

Q_LOGGING_CATEGORY(corvelApp, "corvel.app", QtInfoMsg)

namespace {

// How long quitting waits for another process to let go of the history, so that the
// changes the user asked for are done.
constexpr std::chrono::milliseconds quitPatience {2000};

} // namespace

AppModel::AppModel(Environment environment, ShortcutManager &shortcutManager,
    std::optional<AppSettings> settings, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_notices(std::make_unique<UserNotices>())
    , m_settings(std::make_unique<SettingsController>(
          *m_environment.store, *m_notices, std::move(settings), m_environment.autostartDirectory))
    , m_shortcuts(
          std::make_unique<ShortcutController>(shortcutManager, *m_environment.store, *m_notices))
    , m_runMarker(m_environment.historyDirectory.isEmpty()
              ? QString()
              : m_environment.historyDirectory + QStringLiteral("/.running"))
{
    m_linkPreviews = std::make_unique<LinkPreviewService>(m_environment.makeLinkFetcher
            ? m_environment.makeLinkFetcher()
            : std::make_unique<NetworkLinkMetadataFetcher>());

    m_desktopEntries = std::make_unique<DesktopEntryIndex>(DesktopEntryIndex::fromEnvironment());

    // Without a history the application still runs: nothing is recorded, and
    // opening the overlay explains why.
    if (auto opened = HistoryRepository::open(m_environment.historyDirectory))
        m_repository = std::move(*opened);
    else
        qCWarning(corvelApp, "Running without a history, which could not be opened: %s",
            qUtf8Printable(opened.error().description()));

    // Copies taken before a change are recorded before it.
    m_edits = std::make_unique<HistoryEdits>(*m_notices, [this] {
        if (!m_monitor || m_monitor->pendingCount() == 0)
            return HistoryEdits::Captures::none;
        return m_monitor->isHeldUp() ? HistoryEdits::Captures::heldUp
                                     : HistoryEdits::Captures::recording;
    });
    m_maintenance = std::make_unique<HistoryMaintenance>(m_repository.get(), *m_settings, *m_edits,
        m_environment.clock, m_environment.maintenanceInterval);
    // A run cut short never cleared what it was asked to clear: that happens now, before
    // anything new is recorded.
    if (m_repository && m_runMarker.previousRunEndedAbruptly()
        && m_settings->settings().clearHistoryOnQuit) {
        qCInfo(corvelApp, "The last run ended abruptly: its history is cleared as asked");
        clearHistory();
    }
    if (m_repository)
        m_runMarker.markRunning();

    const QPointer<AppModel> model(this);
    if (m_repository) {
        m_pasteboard = m_environment.makePasteboard();
        const QPointer<SettingsController> settingsController(m_settings.get());
        auto currentSettings = [settingsController] {
            return settingsController ? settingsController->settings() : AppSettings {};
        };
        m_monitor = std::make_unique<ClipboardMonitor>(*m_pasteboard, *m_repository,
            std::move(currentSettings), PrivacyFilter::standard(), m_environment.clock);
        // Said where the user looks, once for a run of lost copies; the log keeps
        // naming each one.
        connect(
            m_monitor.get(), &ClipboardMonitor::recordingFailed, this, [this](const Error &error) {
                m_notices->setUserNotice(tr("记录失败：%1").arg(error.description()));
            });
        // A change waiting for the copies before it is done the moment they are in.
        connect(m_monitor.get(), &ClipboardMonitor::changeSettled, m_edits.get(),
            &HistoryEdits::captureSettled);
        // A 10 MiB text or a 4K picture takes longer to hash and store than a frame.
        if (auto away = m_monitor->recordOffMainThread(); !away)
            qCWarning(corvelApp, "Copies are recorded on the main thread: %s",
                qUtf8Printable(away.error().description()));
        m_monitor->start(m_environment.pollInterval);

        OverlayController::Parts parts;
        parts.repository = m_repository.get();
        parts.edits = m_edits.get();
        parts.linkPreviews = m_linkPreviews.get();
        parts.makeView = m_environment.makeOverlayView;
        parts.desktopEntries = m_desktopEntries.get();
        parts.releaseDelay = m_environment.overlayReleaseDelay;
        parts.window = std::make_unique<OverlayWindowController>(
            m_environment.makeOverlaySurface ? m_environment.makeOverlaySurface() : nullptr);
        m_overlay = std::make_unique<OverlayController>(std::move(parts));
        // The first opening must be as quick as the later ones: the history is read
        // once the event loop runs, not when the hot key is pressed.
        QTimer::singleShot(0, m_overlay.get(), &OverlayController::warmUp);
    }

    PasteController::Parts pasteParts;
    pasteParts.makePastePlatform = m_environment.makePastePlatform;
    pasteParts.currentTarget = m_environment.currentTarget;
    pasteParts.clock = m_environment.clock;
    pasteParts.canPostPasteKey = m_environment.capabilities.postsPasteKey.available;
    pasteParts.repository = m_repository.get();
    pasteParts.closeOverlay = [model] {
        if (model)
            model->closeOverlay();
    };
    pasteParts.suppressWrite
        = [model](const QString &fingerprint, const QDateTime &until, const QStringList &written) {
              if (model && model->m_monitor)
                  model->m_monitor->suppress(fingerprint, until, written);
          };
    pasteParts.terminalClasses
        = [store = m_environment.store] { return loadTerminalClasses(*store); };
    m_pasting = std::make_unique<PasteController>(std::move(pasteParts), *m_settings, *m_notices);
    if (m_monitor) {
        // It puts copies back with the paste's own writer.
        m_clipboardKeeper = std::make_unique<ClipboardKeeper>(
            *m_pasteboard, *m_monitor, *m_repository,
            [model] { return model ? model->m_pasting->writer() : nullptr; }, m_environment.clock);
    }

    m_maintenance->start();

    m_onboarding = std::make_unique<OnboardingWindowController>(
        OnboardingStateStore(*m_environment.store), m_environment.makeOnboardingView);
    connect(m_onboarding.get(), &OnboardingWindowController::acknowledgementFailed, this,
        [this](const Error &error) {
            m_notices->setUserNotice(tr("设置保存失败：%1").arg(error.description()));
        });
    m_onboarding->showIfNeeded();

    SettingsWindowController::MakeView makeSettingsView;
    if (m_environment.makeSettingsView)
        makeSettingsView = [this] { return m_environment.makeSettingsView(settingsServices()); };
    m_settingsWindow = std::make_unique<SettingsWindowController>(std::move(makeSettingsView));

    // Said once, where the user looks: the history stays usable.
    if (!m_environment.capabilities.readsClipboard.available)
        m_notices->setUserNotice(
            tr("此桌面不允许 Corvel 读取剪贴板，不会记录新的内容；历史仍可打开和复制。"));

    m_shortcuts->applyStored();
    shortcutManager.setOnAction([model](ShortcutAction action) {
        if (model && action == ShortcutAction::showHistory)
            model->toggleOverlay();
    });
}

AppModel::~AppModel()
{
    // The pages refer to the controllers.
    m_settingsWindow.reset();
    m_onboarding.reset();
    // The overlay's views and sessions refer to the repository and the previews.
    m_overlay.reset();
    m_shortcuts->manager().setOnAction({});
    // The keeper refers to the monitor, the pasteboard, the repository and the writer.
    m_clipboardKeeper.reset();
    m_pasting.reset();
    // The monitor refers to the pasteboard and the repository: it goes first.
    m_monitor.reset();
    m_pasteboard.reset();
}

SettingsServices AppModel::settingsServices()
{
    const QPointer<AppModel> model(this);
    return SettingsServices {*m_settings, *m_shortcuts, *m_notices, *m_linkPreviews,
        [model] {
            if (model)
                model->clearHistory();
        },
        [model] {
            if (!model)
                return QStringList();
            const auto &running = model->m_environment.runningApplications;
            return applicationIdSuggestions(*model->m_desktopEntries, model->repository(),
                running ? running() : QList<ApplicationHints>());
        },
        m_environment.capabilities, m_environment.hotKeyInstructions};
}

const AppSettings &AppModel::settings() const
{
    return m_settings->settings();
}

const std::optional<QString> &AppModel::userNotice() const
{
    return m_notices->userNotice();
}

ApplicationTargeting *AppModel::pasteTarget() const
{
    return m_pasting->pasteTarget();
}

void AppModel::toggleOverlay()
{
    if (m_overlay && m_overlay->isShowing()) {
        m_overlay->close();
        return;
    }
    if (!m_repository || !m_overlay) {
        m_notices->setUserNotice(tr("无法打开历史数据库"));
        return;
    }
    // Captured as the overlay opens, not when the item is chosen: by then the
    // overlay itself is in front.
    m_pasting->captureTarget();

    const QPointer<AppModel> model(this);
    OverlaySession::Callbacks callbacks;
    callbacks.onPaste = [model](const ClipboardItem &item, bool plainText) {
        if (model)
            model->paste(item, plainText);
    };
    callbacks.onClose = [model] {
        if (model)
            model->closeOverlay();
    };
    callbacks.onOpenSettings = [model] {
        if (model)
            model->showSettings();
    };
    const AppSettings &current = settings();
    m_overlay->open(
        current.linkPreviewsEnabled, current.hideDuringScreenSharing, std::move(callbacks));
}

void AppModel::showHistory()
{
    // With no overlay at all this still calls toggleOverlay(), which then gives the notice about
    // the missing history.
    if (!m_overlay || !m_overlay->isShowing())
        toggleOverlay();
}

// The paste target is kept on closing: the coordinator can call this in the middle of a paste,
// while it works with the raw pointer to that target.
void AppModel::closeOverlay()
{
    if (m_overlay)
        m_overlay->close();
}

void AppModel::paste(const ClipboardItem &item, bool plainText)
{
    m_pasting->paste(item, plainText);
}

void AppModel::showSettings()
{
    closeOverlay();
    if (!m_settingsWindow->show())
        qCWarning(corvelApp, "There are no settings pages to show");
}

void AppModel::persistSettings()
{
    m_settings->persistSettings();
}

void AppModel::updateShortcut(ShortcutAction action, const Shortcut &shortcut)
{
    m_shortcuts->updateShortcut(action, shortcut);
}

QString AppModel::shortcutDisplay(ShortcutAction action) const
{
    return m_shortcuts->shortcutDisplay(action);
}

void AppModel::clearHistory()
{
    m_maintenance->clearHistory();
}

void AppModel::prepareForQuit()
{
    if (m_monitor) {
        m_monitor->stop();
        // Nothing taken may be stored after the history is cleared below.
        m_monitor->finishRecording();
    }
    m_maintenance->stop();
    if (settings().clearHistoryOnQuit)
        clearHistory();
    m_edits->finish(quitPatience);
    // A run that could not do all it was asked is taken as cut short: a clearing asked
    // for then happens at the next start.
    if (m_repository && m_edits->pendingCount() == 0)
        m_runMarker.markEnded();
}
