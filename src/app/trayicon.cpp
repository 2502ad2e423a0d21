/*
 * Builds the tray menu once and then keeps its entries in step with the settings, shortcuts and
 * notices through their signals. Clicks go out through the callbacks in the parts, the pause
 * switch straight to the settings, and quitting as a signal for the owner to act on.
 */
#include "app/trayicon.h"

#include "app/settingscontroller.h"
#include "app/shortcutcontroller.h"
#include "app/usernotices.h"
#include "platform/freedesktop/symbolicons.h"
#include "shortcuts/shortcutmanager.h"

#include <QAction>

TrayIcon::TrayIcon(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
    m_open = m_menu.addAction(QString());
    showHotKey();
    connect(&m_parts.shortcuts.manager(), &ShortcutManager::shortcutsChanged, this,
        &TrayIcon::showHotKey);
    connect(m_open, &QAction::triggered, this, [this] {
        if (m_parts.toggleOverlay)
            m_parts.toggleOverlay();
    });

    m_pause = m_menu.addAction(tr("暂停记录"));
    m_pause->setCheckable(true);
    // Set before toggled is connected, so that showing the stored state is not taken for a change
    // by the user.
    m_pause->setChecked(m_parts.settings.settings().recordingPaused);
    connect(m_pause, &QAction::toggled, &m_parts.settings, &SettingsController::setRecordingPaused);
    // Follows a pause switched elsewhere. A click here also comes back: toggled(true) stores true,
    // settingsChanged calls setChecked(true), and as the entry is already checked no further
    // toggled follows.
    connect(&m_parts.settings, &SettingsController::settingsChanged, this,
        [this] { m_pause->setChecked(m_parts.settings.settings().recordingPaused); });

    m_noticeSeparator = m_menu.addSeparator();
    m_notice = m_menu.addAction(QString());
    m_notice->setEnabled(false);
    showNotice();
    connect(&m_parts.notices, &UserNotices::userNoticeChanged, this, &TrayIcon::showNotice);

    m_menu.addSeparator();
    QAction *settings = m_menu.addAction(tr("设置…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setShortcutVisibleInContextMenu(true);
    connect(settings, &QAction::triggered, this, [this] {
        if (m_parts.showSettings)
            m_parts.showSettings();
    });

    QAction *quit = m_menu.addAction(tr("退出 Corvel"));
    connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);

    m_icon.setIcon(symbolIcon(u"clipboard"));
    m_icon.setToolTip(QStringLiteral("Corvel"));
    // The icon does not own the menu; m_menu is declared before m_icon and so is destroyed after
    // it.
    m_icon.setContextMenu(&m_menu);
    // A left click opens the history, as Linux tray users expect.
    connect(&m_icon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            // Other activations, such as the context click that brings up the menu, must not open
            // the history too.
            if (reason == QSystemTrayIcon::Trigger && m_parts.toggleOverlay)
                m_parts.toggleOverlay();
        });
    m_icon.show();
}

void TrayIcon::setHasGlobalHotKey(bool has)
{
    // The label is rebuilt because the key is part of its text.
    m_parts.hasGlobalHotKey = has;
    showHotKey();
}

void TrayIcon::showHotKey()
{
    // The key that opens the history from anywhere, written as the settings write it; a
    // menu draws what follows the tab in its column of keys.
    QString text = tr("打开剪贴板历史");
    if (m_parts.hasGlobalHotKey)
        text += u'\t' + m_parts.shortcuts.shortcutDisplay(ShortcutAction::showHistory);
    m_open->setText(text);
}

void TrayIcon::showNotice()
{
    const std::optional<QString> &notice = m_parts.notices.userNotice();
    // The separator goes with the notice, so that no stray line is left in the menu.
    m_noticeSeparator->setVisible(notice.has_value());
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));
}
