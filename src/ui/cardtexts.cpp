#include "ui/cardtexts.h"

#include <QCoreApplication>

namespace CardTexts {

/* TRANSLATOR ClipboardCard

   The small texts of a card in the history: how long ago it was copied, how long
   its text is, and what stands where no preview can be shown. */
QString relativeAge(const QDateTime &then, const QDateTime &now)
{
    const qint64 seconds = std::max<qint64>(then.secsTo(now), 0);
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / (24 * 3600);
    const qint64 weeks = days / 7;
    const qint64 months = days / 30;
    const qint64 years = days / 365;
    if (seconds < 60)
        return QCoreApplication::translate("ClipboardCard", "刚刚");
    if (hours < 1)
        return QCoreApplication::translate("ClipboardCard", "%n 分钟前", nullptr, int(minutes));
    if (days < 1)
        return QCoreApplication::translate("ClipboardCard", "%n 小时前", nullptr, int(hours));
    if (days == 1)
        return QCoreApplication::translate("ClipboardCard", "昨天");
    if (days < 7)
        return QCoreApplication::translate("ClipboardCard", "%n 天前", nullptr, int(days));
    if (days < 30)
        return QCoreApplication::translate("ClipboardCard", "%n 周前", nullptr, int(weeks));
    if (days < 365)
        return QCoreApplication::translate("ClipboardCard", "%n 个月前", nullptr, int(months));
    return QCoreApplication::translate("ClipboardCard", "%n 年前", nullptr, int(years));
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
