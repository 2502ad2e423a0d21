#pragma once

#include "app/backendcapabilities.h"
#include "shortcuts/shortcut.h"

#include <QString>
#include <QStringList>

#include <functional>

class LinkPreviewService;
class SettingsController;
class ShortcutController;
class UserNotices;

// How to reach the history with a show-history shortcut where the desktop has no global
// hot key for Corvel (the key binding to add there); empty where it has one.
using HotKeyInstructions = std::function<QString(const Shortcut &showHistory)>;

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
    HotKeyInstructions hotKeyInstructions;
};
