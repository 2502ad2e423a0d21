#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class SettingsController;
class ShortcutController;
class UserNotices;

// The application's only permanent interface: a tray icon titled "Corvel" with
// its menu. Where no tray exists the application still runs.
class TrayIcon final : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        // The pause switch shows and changes the settings; the notice is shown under it.
        SettingsController &settings;
        UserNotices &notices;
        // The open entry shows the show-history hot key in force, where there is one.
        ShortcutController &shortcuts;
        bool hasGlobalHotKey = true;
        std::function<void()> toggleOverlay;
        std::function<void()> showSettings;
    };

    // The settings and notices must outlive the icon.
    explicit TrayIcon(Parts parts, QObject *parent = nullptr);

    [[nodiscard]] QMenu &menu() { return m_menu; }
    // The desktop said late whether a global hot key is held.
    void setHasGlobalHotKey(bool has);

Q_SIGNALS:
    void quitRequested();

private:
    void showNotice();
    void showHotKey();

    Parts m_parts;
    QMenu m_menu;
    QSystemTrayIcon m_icon;
    QAction *m_open = nullptr;
    QAction *m_pause = nullptr;
    QAction *m_noticeSeparator = nullptr;
    QAction *m_notice = nullptr;
};
