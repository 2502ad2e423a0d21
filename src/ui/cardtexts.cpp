#include "ui/cardtexts.h"

#include <QCoreApplication>

namespace CardTexts {

namespace {

// calendarDays(then, now) counts the days between their dates; asked only for more
// than a day.
template<typename CalendarDays>
QString age(const QDateTime &then, const QDateTime &now, CalendarDays calendarDays)
{
    const qint64 seconds = std::max<qint64>(then.secsTo(now), 0);
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("ClipboardCard", text); };
    if (seconds < 60)
        return tr("刚刚");
    if (seconds < 3600)
        return tr("%1 分钟前").arg(seconds / 60);
    if (seconds < 24 * 3600)
        return tr("%1 小时前").arg(seconds / 3600);
    // When the clocks go back, 24 hours may end on the day they began: yesterday all
    // the same.
    const qint64 days = std::max<qint64>(calendarDays(then, now), 1);
    if (days == 1)
        return tr("昨天");
    if (days < 7)
        return tr("%1 天前").arg(days);
    if (days < 30)
        return tr("%1 周前").arg(days / 7);
    if (days < 365)
        return tr("%1 个月前").arg(days / 30);
    return tr("%1 年前").arg(days / 365);
}

} // namespace

QString relativeAge(const QDateTime &then, const QDateTime &now)
{
    return age(then, now, [](const QDateTime &from, const QDateTime &to) {
        return from.toLocalTime().date().daysTo(to.toLocalTime().date());
    });
}

QString relativeAge(const QDateTime &then, const QDateTime &now, const QTimeZone &zone)
{
    return age(then, now, [&zone](const QDateTime &from, const QDateTime &to) {
        return from.toTimeZone(zone).date().daysTo(to.toTimeZone(zone).date());
    });
}

QString quickPickHint(int index)
{
    return QStringLiteral("Ctrl+") + QString::number(index + 1);
}

QString characterCountText(qsizetype count)
{
    return QCoreApplication::translate("ClipboardCard", "%1 个字符").arg(count);
}

QString pixelSizeText(qint64 width, qint64 height)
{
    return QString::number(width) + QStringLiteral(" × ") + QString::number(height);
}

} // namespace CardTexts
