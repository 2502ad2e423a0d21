#pragma once

#include "app/backendcapabilities.h"

#include <QString>
#include <QStringList>

#include <functional>

class LinkPreviewService;
class SettingsController;
class ShortcutController;
class UserNotices;

// What the settings window's pages work with; each page takes only its part.
struct SettingsServices
{
    SettingsController &settings;
    ShortcutController &shortcuts;
    UserNotices &notices;
    LinkPreviewService &linkPreviews;
    std::function<void()> clearHistory;
    std::function<QStringList()> applicationIdSuggestions;
    BackendCapabilities capabilities;
    // How to reach the history where the desktop has no global hot key for Corvel;
    // empty where it has.
    QString hotKeyInstructions;
};
