#include "app/trayicon.h"

#include "app/appmodel.h"
#include "platform/freedesktop/symbolicons.h"

#include <QAction>

TrayIcon::TrayIcon(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    m_pause = m_menu.addAction(QStringLiteral("暂停记录"));
    m_pause->setCheckable(true);
    m_pause->setChecked(m_model.settings().recordingPaused);
    connect(m_pause, &QAction::toggled, &m_model, &AppModel::setRecordingPaused);
    connect(&m_model, &AppModel::settingsChanged, this,
        [this] { m_pause->setChecked(m_model.settings().recordingPaused); });

    m_noticeSeparator = m_menu.addSeparator();
    m_notice = m_menu.addAction(QString());
    m_notice->setEnabled(false);
    showNotice();
    connect(&m_model, &AppModel::userNoticeChanged, this, &TrayIcon::showNotice);

    m_menu.addSeparator();
    QAction *quit = m_menu.addAction(QStringLiteral("退出 Corvel"));
    connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);

    m_icon.setIcon(symbolIcon(u"clipboard"));
    m_icon.setToolTip(QStringLiteral("Corvel"));
    m_icon.setContextMenu(&m_menu);
    m_icon.show();
}

void TrayIcon::showNotice()
{
    const std::optional<QString> &notice = m_model.userNotice();
    m_noticeSeparator->setVisible(notice.has_value());
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));
}
