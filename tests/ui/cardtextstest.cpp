/*
 * Checks the short texts on a card: how old an item is, its shortcut hint, its number of
 * characters and its size in pixels. Most ages are worked out from two given moments and a given
 * zone, so neither the machine's clock nor its time zone matters; one test leaves the zone out and
 * builds its moments from today's local date.
 */
#include "ui/cardtexts.h"

#include "model/clipboardpayload.h"
#include "testregistry.h"

#include <QTest>
#include <QTimeZone>

class CardTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Ages at a fixed moment in a fixed time zone: 15:00 on 12 March 2024 at UTC+8.
    void relativeAges_data()
    {
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("then");
        QTest::addColumn<QString>("expected");
        const QTimeZone china(8 * 3600);
        const auto at = [](const QTimeZone &zone, const char *when) {
            QDateTime moment = QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate);
            // Sets the zone and keeps the clock reading: 15:00 becomes 15:00 at UTC+8, which is
            // 07:00 UTC.
            moment.setTimeZone(zone);
            return moment;
        };
        const QDateTime now = at(china, "2024-03-12T15:00:00");
        const auto ago = [&](const char *name, qint64 seconds, const char *expected) {
            // Seconds count back from now, so -30 is a moment half a minute ahead.
            QTest::addRow("%s", name)
                << china << now << now.addSecs(-seconds) << QString::fromUtf8(expected);
        };
        ago("now", 0, "刚刚");
        ago("in the future", -30, "刚刚");
        ago("59 s", 59, "刚刚");
        ago("5 min", 5 * 60 + 20, "5 分钟前");
        ago("3 h", 3 * 3600 + 59, "3 小时前");
        // 25 hours before 15:00 is 14:00 on 11 March, one date back.
        ago("a day", 25 * 3600, "昨天");
        ago("4 days", 4 * 86400, "4 天前");
        ago("2 weeks", 15 * 86400, "2 周前");
        ago("3 months", 95 * 86400, "3 个月前");
        ago("2 years", 800 * 86400, "2 年前");

        // "昨天" is the calendar day before, not 24 to 47 hours.
        QTest::addRow("the evening before, under a day: hours")
            << china << at(china, "2024-03-12T08:00:00") << at(china, "2024-03-11T20:00:00")
            << QStringLiteral("12 小时前");
        // From 22:00 on the 10th to 08:00 on the 12th: 34 hours, two dates apart.
        QTest::addRow("two evenings before, 34 h: two days")
            << china << at(china, "2024-03-12T08:00:00") << at(china, "2024-03-10T22:00:00")
            << QStringLiteral("2 天前");
        QTest::addRow("the morning before, 39 h: yesterday")
            << china << at(china, "2024-03-12T23:00:00") << at(china, "2024-03-11T08:00:00")
            << QStringLiteral("昨天");
        // Five days and two hours have passed, but the dates, 6 and 12 March, are six apart.
        QTest::addRow("six days, counted by date")
            << china << at(china, "2024-03-12T01:00:00") << at(china, "2024-03-06T23:00:00")
            << QStringLiteral("6 天前");
        // The same two moments are two days apart at UTC+8 and one at UTC.
        const QDateTime late = at(china, "2024-03-10T23:00:00");
        // At UTC+8 the dates are 10 and 12 March; at UTC the moments are 15:00 on the 10th and
        // 23:30 on the 11th. The names tell the time of day: late is the earlier moment.
        const QDateTime early = at(china, "2024-03-12T07:30:00");
        QTest::addRow("days of the zone: UTC+8")
            << china << early << late << QStringLiteral("2 天前");
        QTest::addRow("days of the zone: UTC")
            << QTimeZone::utc() << early.toUTC() << late.toUTC() << QStringLiteral("昨天");
    }

    void relativeAges()
    {
        QFETCH(QTimeZone, zone);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, then);
        QFETCH(QString, expected);
        QCOMPARE(CardTexts::relativeAge(then, now, zone), expected);
    }

    // Without a zone, the days are those of local time.
    void relativeAgesInLocalTime()
    {
        const QDate today = QDate::currentDate();
        const QDateTime morning(today, QTime(8, 0));
        const QDateTime eveningBefore(today.addDays(-2), QTime(22, 0));
        // Both moments are handed over in UTC, so the function has to turn them into local time
        // itself before it counts dates.
        QCOMPARE(CardTexts::relativeAge(eveningBefore.toUTC(), morning.toUTC()),
            QStringLiteral("2 天前"));
    }

    void quickPickHintsGoOnPastNine()
    {
        // The position counts from 0, the hint from 1.
        QCOMPARE(CardTexts::quickPickHint(0), QStringLiteral("Ctrl+1"));
        QCOMPARE(CardTexts::quickPickHint(9), QStringLiteral("Ctrl+10"));
        QCOMPARE(CardTexts::quickPickHint(12), QStringLiteral("Ctrl+13"));
    }

    void charactersAsTheUserSeesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::addRow("empty") << QString() << qsizetype(0);
        QTest::addRow("latin") << QStringLiteral("abc") << qsizetype(3);
        // Four emoji held together by three joiners: eleven UTF-16 units, one character to the
        // reader.
        QTest::addRow("family emoji")
            << QStringLiteral("👨‍👩‍👧‍👦") << qsizetype(1);
        QTest::addRow("combining accent") << QStringLiteral("e\u0301") << qsizetype(1);
        QTest::addRow("chinese") << QStringLiteral("你好，世界") << qsizetype(5);
        QTest::addRow("ten thousand") << QString(10000, QLatin1Char('x')) << qsizetype(10000);
    }

    void charactersAsTheUserSeesThem()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QCOMPARE(userPerceivedLength(text), count);
        QCOMPARE(CardTexts::characterCountText(count),
            QString::number(count) + QStringLiteral(" 个字符"));
    }

    void pixelSizeHasNoGrouping()
    {
        QCOMPARE(CardTexts::pixelSizeText(12000, 800), QStringLiteral("12000 × 800"));
    }
};

CORVEL_TEST(CardTextsTest);
#include "cardtextstest.moc"
