/*
 * Builds the tray icon and its menu and ties both to the model. Actions call the model's slots
 * directly, while the pause mark and the notice follow the model's change signals. Quitting is
 * only announced through a signal, for the owner to act on.
 */
#include "app/trayicon.h"

#include "app/appmodel.h"
#include "platform/freedesktop/symbolicons.h"

#include <QAction>

TrayIcon::TrayIcon(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    QAction *open = m_menu.addAction(tr("打开剪贴板历史"));
    // The menu's own key, shown whatever the global shortcut is.
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    open->setShortcutVisibleInContextMenu(true);
    connect(open, &QAction::triggered, &m_model, &AppModel::toggleOverlay);

    m_pause = m_menu.addAction(tr("暂停记录"));
    m_pause->setCheckable(true);
    // Set before toggled is connected, so showing the stored state does not write it back to the
    // model.
    m_pause->setChecked(m_model.settings().recordingPaused);
    connect(m_pause, &QAction::toggled, &m_model, &AppModel::setRecordingPaused);
    // The mark also follows changes made elsewhere. setChecked() emits toggled only when the state
    // really changes, so the two connections cannot call each other endlessly.
    connect(&m_model, &AppModel::settingsChanged, this,
        [this] { m_pause->setChecked(m_model.settings().recordingPaused); });

    m_noticeSeparator = m_menu.addSeparator();
    m_notice = m_menu.addAction(QString());
    // Disabled, so the notice reads as a label and cannot be chosen.
    m_notice->setEnabled(false);
    showNotice();
    connect(&m_model, &AppModel::userNoticeChanged, this, &TrayIcon::showNotice);

    m_menu.addSeparator();
    QAction *settings = m_menu.addAction(tr("设置…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setShortcutVisibleInContextMenu(true);
    connect(settings, &QAction::triggered, &m_model, &AppModel::showSettings);

    QAction *quit = m_menu.addAction(tr("退出 Corvel"));
    connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);

    m_icon.setIcon(symbolIcon(u"clipboard"));
    m_icon.setToolTip(QStringLiteral("Corvel"));
    m_icon.setContextMenu(&m_menu);
    // A left click opens the history, as Linux tray users expect.
    connect(&m_icon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger is the plain click; other reasons, such as a request for the context menu,
            // must not toggle the overlay.
            if (reason == QSystemTrayIcon::Trigger)
                m_model.toggleOverlay();
        });
    m_icon.show();
}

void TrayIcon::showNotice()
{
    const std::optional<QString> &notice = m_model.userNotice();
    // The separator goes with the notice, so no empty section is left behind.
    m_noticeSeparator->setVisible(notice.has_value());
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));
}
