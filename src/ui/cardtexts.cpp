#include "ui/cardtexts.h"

#include <QCoreApplication>

namespace CardTexts {

namespace {

/* TRANSLATOR ClipboardCard

   The small texts of a card in the history: how long ago it was copied, how long
   its text is, and what stands where no preview can be shown. */

// calendarDays(then, now) counts the days between their dates; asked only for more
// than a day.
template<typename CalendarDays>
QString age(const QDateTime &then, const QDateTime &now, CalendarDays calendarDays)
{
    const qint64 seconds = std::max<qint64>(then.secsTo(now), 0);
    const int minutes = int(seconds / 60);
    const int hours = int(seconds / 3600);
    if (seconds < 60)
        return QCoreApplication::translate("ClipboardCard", "刚刚");
    if (hours < 1)
        return QCoreApplication::translate("ClipboardCard", "%n 分钟前", nullptr, minutes);
    if (hours < 24)
        return QCoreApplication::translate("ClipboardCard", "%n 小时前", nullptr, hours);
    // When the clocks go back, 24 hours may end on the day they began: yesterday all
    // the same.
    const int days = int(std::max<qint64>(calendarDays(then, now), 1));
    const int weeks = days / 7;
    const int months = days / 30;
    const int years = days / 365;
    if (days == 1)
        return QCoreApplication::translate("ClipboardCard", "昨天");
    if (days < 7)
        return QCoreApplication::translate("ClipboardCard", "%n 天前", nullptr, days);
    if (days < 30)
        return QCoreApplication::translate("ClipboardCard", "%n 周前", nullptr, weeks);
    if (days < 365)
        return QCoreApplication::translate("ClipboardCard", "%n 个月前", nullptr, months);
    return QCoreApplication::translate("ClipboardCard", "%n 年前", nullptr, years);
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
    //: The length of a copied text.
    return QCoreApplication::translate("ClipboardCard", "%n 个字符", nullptr, int(count));
}

QString pixelSizeText(qint64 width, qint64 height)
{
    return QString::number(width) + QStringLiteral(" × ") + QString::number(height);
}

} // namespace CardTexts
