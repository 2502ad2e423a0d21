/*
 * Signals only a notice that differs, so repeating one is silent.
 */
#include "app/usernotices.h"

void UserNotices::setUserNotice(std::optional<QString> notice)
{
    if (notice == m_userNotice)
        return;
    m_userNotice = std::move(notice);
    Q_EMIT userNoticeChanged();
}
