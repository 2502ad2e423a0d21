#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class AppModel;
class QAction;

// The application's only permanent interface: a tray icon titled "Corvel" with
// its menu. Where no tray exists the application still runs.
class TrayIcon final : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(AppModel &model, QObject *parent = nullptr);

    [[nodiscard]] QMenu &menu() { return m_menu; }

Q_SIGNALS:
    void quitRequested();

private:
    void showNotice();

    AppModel &m_model;
    QMenu m_menu;
    QSystemTrayIcon m_icon;
    QAction *m_pause = nullptr;
    QAction *m_noticeSeparator = nullptr;
    QAction *m_notice = nullptr;
};
