#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The one-line notice that the tray menu and the settings pages show: the outcome of
// the last operation worth reporting. No timer clears it; the next notice replaces it.
class UserNotices final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] const std::optional<QString> &userNotice() const { return m_userNotice; }
    void setUserNotice(std::optional<QString> notice);

Q_SIGNALS:
    void userNoticeChanged();

private:
    std::optional<QString> m_userNotice;
};
