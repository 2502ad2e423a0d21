#pragma once

#include "app/applicationidsuggestions.h"
#include "app/settingscontroller.h"
#include "app/settingsservices.h"
#include "app/settingswindowcontroller.h"
#include "app/shortcutcontroller.h"
#include "app/usernotices.h"
#include "countingkeyvaluestore.h"
#include "fakeshortcutregistrar.h"
#include "persistence/historyrepository.h"
#include "persistence/settingsstore.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "shortcuts/shortcutmanager.h"
#include "stores/linkpreviewservice.h"
#include "stores/networklinkmetadatafetcher.h"
#include "ui/settingsview.h"

#include <QTemporaryDir>

// What the settings window works on, and nothing more: the settings over a settings
// file, the notices, the shortcuts, a history over a real database, the link previews
// and the installed applications of the environment at construction. The window is
// made through its controller, as the application makes it.
struct SettingsPagesFixture
{
    struct Options
    {
        AppSettings settings;
        bool canHideFromScreenCapture = false;
        // By default links are fetched over the network.
        std::function<std::unique_ptr<LinkMetadataFetching>()> makeLinkFetcher;
        // What the open windows say of their applications.
        QList<ApplicationHints> running;
    };

    explicit SettingsPagesFixture(Options options)
        : store(dir.filePath(QStringLiteral("Corvel.conf")))
        , writes(store)
        , manager(registrar)
        , settings(writes, notices, options.settings, dir.filePath(QStringLiteral("autostart")))
        , shortcuts(manager, writes, notices)
        , linkPreviews(options.makeLinkFetcher ? options.makeLinkFetcher()
                                               : std::make_unique<NetworkLinkMetadataFetcher>())
        , desktopEntries(DesktopEntryIndex::fromEnvironment())
        , repository(*HistoryRepository::open(dir.filePath(QStringLiteral("history"))))
        , window([this, options] {
            BackendCapabilities capabilities = BackendCapabilities::all();
            capabilities.hidesFromScreenCapture.available = options.canHideFromScreenCapture;
            return std::make_unique<SettingsView>(SettingsServices {settings, shortcuts, notices,
                linkPreviews, [this] { (void)repository->clearHistory(); },
                [this, running = options.running] {
                    return applicationIdSuggestions(desktopEntries, repository.get(), running);
                },
                capabilities, {}});
        })
    { }

    QTemporaryDir dir;
    SettingsStore store;
    // The pages' way to the store: counts what they write.
    CountingKeyValueStore writes;
    FakeShortcutRegistrar registrar;
    ShortcutManager manager;
    UserNotices notices;
    SettingsController settings;
    ShortcutController shortcuts;
    LinkPreviewService linkPreviews;
    DesktopEntryIndex desktopEntries;
    std::unique_ptr<HistoryRepository> repository;
    SettingsWindowController window;
};
