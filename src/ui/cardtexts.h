#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// The small texts of a card, apart from painting so that they can be checked alone.
namespace CardTexts {

// How long ago, in the user's language: "刚刚", "5 分钟前", "3 小时前", "昨天", "4 天前",
// ... Under a day the time passed counts; after that the calendar days, so "昨天" is the
// day before today: in local time, or in zone.
[[nodiscard]] QString relativeAge(const QDateTime &then, const QDateTime &now);
[[nodiscard]] QString relativeAge(
    const QDateTime &then, const QDateTime &now, const QTimeZone &zone);
// The quick-pick hint of the card at index: "Ctrl+1" for the first.
[[nodiscard]] QString quickPickHint(int index);
// "<count> 个字符" or its translation, count being characters as the user sees them.
[[nodiscard]] QString characterCountText(qsizetype count);
// "<width> × <height>" without digit grouping.
[[nodiscard]] QString pixelSizeText(qint64 width, qint64 height);

} // namespace CardTexts
