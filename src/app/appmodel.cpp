#include "app/appmodel.h"

#include "app/applog.h"
#include "app/overlaywindowcontroller.h"
#include "persistence/historyrepository.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "stores/linkpreviewservice.h"
#include "stores/networklinkmetadatafetcher.h"

#include <QPointer>

Q_LOGGING_CATEGORY(corvelApp, "corvel.app", QtInfoMsg)

AppModel::AppModel(Environment environment, ShortcutManager &shortcutManager,
    std::optional<AppSettings> settings, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_settingsPersistence(*m_environment.store)
    , m_shortcutPersistence(*m_environment.store)
    , m_loginItem(m_environment.autostartDirectory)
    , m_shortcutManager(shortcutManager)
    , m_settings(settings ? *settings : m_settingsPersistence.load())
    , m_maintenance(this)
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

    if (m_repository) {
        m_pasteboard = m_environment.makePasteboard();
        const QPointer<AppModel> model(this);
        auto currentSettings = [model] { return model ? model->m_settings : AppSettings {}; };
        m_monitor = std::make_unique<ClipboardMonitor>(*m_pasteboard, *m_repository,
            std::move(currentSettings), PrivacyFilter::standard(), m_environment.clock);
        m_monitor->start(m_environment.pollInterval);

        OverlayController::Parts parts;
        parts.repository = m_repository.get();
        parts.linkPreviews = m_linkPreviews.get();
        parts.makeView = m_environment.makeOverlayView;
        parts.desktopEntries = m_desktopEntries.get();
        parts.window = m_environment.makeOverlayWindow
            ? m_environment.makeOverlayWindow()
            : std::make_unique<OverlayWindowController>(m_environment.overlayWindowSystem);
        m_overlay = std::make_unique<OverlayController>(std::move(parts));
        // The first opening must be as quick as the later ones: the history is read
        // once the event loop runs, not when the hot key is pressed.
        QTimer::singleShot(0, m_overlay.get(), &OverlayController::warmUp);
    }

    purge();
    m_maintenance.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_maintenance, &QTimer::timeout, this, &AppModel::purge);
    m_maintenance.start(m_environment.maintenanceInterval);

    m_onboarding = std::make_unique<OnboardingWindowController>(
        OnboardingStateStore(*m_environment.store), m_environment.makeOnboardingView);
    connect(m_onboarding.get(), &OnboardingWindowController::acknowledgementFailed, this,
        [this](const Error &error) {
            setUserNotice(tr("设置保存失败：%1").arg(error.description()));
        });
    m_onboarding->showIfNeeded();

    SettingsWindowController::MakeView makeSettingsView;
    if (m_environment.makeSettingsView)
        makeSettingsView = [this] { return m_environment.makeSettingsView(*this); };
    m_settingsWindow = std::make_unique<SettingsWindowController>(std::move(makeSettingsView));

    applyStoredShortcuts(m_shortcutManager, m_shortcutPersistence.load());
    const QPointer<AppModel> model(this);
    m_shortcutManager.setOnAction([model](ShortcutAction action) {
        if (model && action == ShortcutAction::showHistory)
            model->toggleOverlay();
    });
}

AppModel::~AppModel()
{
    // The pages refer to the model.
    m_settingsWindow.reset();
    m_onboarding.reset();
    // The overlay's views and sessions refer to the repository and the previews.
    m_overlay.reset();
    m_shortcutManager.setOnAction({});
    // The monitor refers to the pasteboard and the repository: it goes first.
    m_monitor.reset();
    m_pasteboard.reset();
}

void AppModel::setSettings(const AppSettings &settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    Q_EMIT settingsChanged();
}

void AppModel::setRecordingPaused(bool paused)
{
    AppSettings changed = m_settings;
    changed.recordingPaused = paused;
    setSettings(changed);
}

void AppModel::toggleOverlay()
{
    if (m_overlay && m_overlay->isShowing()) {
        m_overlay->close();
        return;
    }
    if (!m_repository || !m_overlay) {
        setUserNotice(tr("无法打开历史数据库"));
        return;
    }
    // Captured as the overlay opens, not when the item is chosen: by then the
    // overlay itself is in front.
    m_pasteTarget = m_environment.currentTarget ? m_environment.currentTarget() : nullptr;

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
    m_overlay->open(
        m_settings.linkPreviewsEnabled, m_settings.hideDuringScreenSharing, std::move(callbacks));
}

void AppModel::showHistory()
{
    if (!m_overlay || !m_overlay->isShowing())
        toggleOverlay();
}

void AppModel::closeOverlay()
{
    if (m_overlay)
        m_overlay->close();
}

void AppModel::showSettings()
{
    closeOverlay();
    if (!m_settingsWindow->show())
        qCWarning(corvelApp, "There are no settings pages to show");
}

void AppModel::persistSettings()
{
    std::optional<Error> failure;
    if (const auto saved = m_settingsPersistence.save(m_settings); !saved)
        failure = saved.error();
    // Brought in line even when the settings file could not be written: the switch
    // says what the user wants now.
    if (m_loginItem.isEnabled() != m_settings.launchAtLogin) {
        if (const auto changed = m_loginItem.setEnabled(m_settings.launchAtLogin);
            !changed && !failure)
            failure = changed.error();
    }
    if (failure) {
        qCWarning(
            corvelApp, "The settings were not saved: %s", qUtf8Printable(failure->description()));
        setUserNotice(tr("设置保存失败：%1").arg(failure->description()));
    }
}

QStringList AppModel::applicationIdSuggestions()
{
    QStringList ids = m_desktopEntries->applicationIds();
    if (m_repository) {
        if (auto sources = m_repository->fetchSourceBundleIdentifiers())
            ids.append(*sources);
        else
            qCWarning(corvelApp, "The history's applications could not be listed: %s",
                qUtf8Printable(sources.error().description()));
    }
    ids.sort();
    ids.removeDuplicates();
    return ids;
}

void AppModel::paste(const ClipboardItem &item, bool plainText)
{
    if (!m_pasteCoordinator) {
        m_pastePlatform = m_environment.makePastePlatform();
        const QPointer<AppModel> model(this);
        m_pasteCoordinator = std::make_unique<PasteCoordinator>(
            *m_pastePlatform.writer, *m_pastePlatform.accessibility,
            [model] {
                if (model)
                    model->closeOverlay();
            },
            [model](
                const QString &fingerprint, const QDateTime &until, const QStringList &written) {
                if (model && model->m_monitor)
                    model->m_monitor->suppress(fingerprint, until, written);
            },
            m_environment.clock);
    }
    // The overlay keeps no fingerprints and only the start of long texts: what is
    // pasted is the item as stored. One deleted meanwhile is no longer available.
    std::optional<ClipboardItem> stored;
    if (m_repository) {
        if (auto found = m_repository->fetchItem(item.id))
            stored = std::move(*found);
        else
            qCWarning(corvelApp, "The chosen item could not be read: %s",
                qUtf8Printable(found.error().description()));
    }
    const PasteResult result = !stored
        ? PasteResult::unavailable()
        : m_pasteCoordinator->paste(*stored, plainText || m_settings.defaultPlainText,
            m_settings.defaultPasteBehavior == DefaultPasteBehavior::copyOnly, m_pasteTarget.get());
    const PasteFeedback feedback(m_pastePlatform.playSound);
    setUserNotice(feedback.handle(result, m_settings.soundEnabled));
}

void AppModel::clearHistory()
{
    if (!m_repository)
        return;
    if (const auto cleared = m_repository->clearHistory(); !cleared)
        setUserNotice(tr("历史删除失败：%1").arg(cleared.error().description()));
}

void AppModel::updateShortcut(ShortcutAction action, const Shortcut &shortcut)
{
    const UpdateOutcome outcome = m_shortcutManager.update(action, shortcut);
    switch (outcome.kind()) {
    case UpdateOutcome::Kind::registrationFailed:
        setUserNotice(tr("系统无法注册该快捷键，已保留原设置"));
        return;
    case UpdateOutcome::Kind::conflict:
        //: %1 names the action that already uses the shortcut.
        setUserNotice(tr("快捷键与 %1 冲突").arg(noticeName(*outcome.conflictingAction())));
        return;
    case UpdateOutcome::Kind::accepted:
        saveShortcuts();
        setUserNotice(std::nullopt);
        return;
    }
}

void AppModel::resetShortcuts()
{
    m_shortcutManager.resetToDefaults();
    // Stored again even when nothing changed, so that a damaged list is replaced.
    saveShortcuts();
}

void AppModel::saveShortcuts()
{
    // A failed save keeps the change for this run; the next change saves again.
    if (const auto saved = m_shortcutPersistence.save(m_shortcutManager.shortcuts()); !saved)
        qCWarning(corvelApp, "The shortcuts were not saved: %s",
            qUtf8Printable(saved.error().description()));
}

QString AppModel::shortcutDisplay(ShortcutAction action) const
{
    const auto shortcut = m_shortcutManager.shortcuts().find(action);
    if (shortcut == m_shortcutManager.shortcuts().end())
        return QStringLiteral("—");
    return displayString(*shortcut);
}

void AppModel::prepareForQuit()
{
    if (m_monitor)
        m_monitor->stop();
    m_maintenance.stop();
    if (m_settings.clearHistoryOnQuit)
        clearHistory();
}

void AppModel::setUserNotice(std::optional<QString> notice)
{
    if (notice == m_userNotice)
        return;
    m_userNotice = std::move(notice);
    Q_EMIT userNoticeChanged();
}

void AppModel::purge()
{
    // A failed purge is tried again at the next hour; nothing is lost by waiting.
    if (!m_repository)
        return;
    if (const auto purged = m_repository->purge(m_settings.retention, m_environment.clock());
        !purged)
        qCWarning(corvelApp, "The history was not purged: %s",
            qUtf8Printable(purged.error().description()));
}
