/*
 * Compares the short strings that CardTexts builds, and the length that userPerceivedLength
 * measures, with fixed expected values. Two of the tests take their cases from tables: Qt Test
 * calls the function ending in _data first, then runs the test body once per row.
 */
#include "ui/cardtexts.h"

#include "model/clipboardpayload.h"
#include "testregistry.h"

#include <QTest>

class CardTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relativeAges_data()
    {
        // Positive values lie in the past, negative ones in the future.
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        QTest::addRow("now") << qint64(0) << QStringLiteral("刚刚");
        QTest::addRow("in the future") << qint64(-30) << QStringLiteral("刚刚");
        QTest::addRow("59 s") << qint64(59) << QStringLiteral("刚刚");
        // 320 seconds are 5 minutes and 20 seconds; the remainder is dropped.
        QTest::addRow("5 min") << qint64(5 * 60 + 20) << QStringLiteral("5 分钟前");
        QTest::addRow("3 h") << qint64(3 * 3600 + 59) << QStringLiteral("3 小时前");
        QTest::addRow("a day") << qint64(25 * 3600) << QStringLiteral("昨天");
        QTest::addRow("4 days") << qint64(4 * 86400) << QStringLiteral("4 天前");
        QTest::addRow("2 weeks") << qint64(15 * 86400) << QStringLiteral("2 周前");
        // 95 days hold three months of about 30 days, and 800 days two years of 365, again without
        // the remainder.
        QTest::addRow("3 months") << qint64(95 * 86400) << QStringLiteral("3 个月前");
        QTest::addRow("2 years") << qint64(800 * 86400) << QStringLiteral("2 年前");
    }

    void relativeAges()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        // Read once and passed in, so that a slow run cannot push an age over a limit.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(CardTexts::relativeAge(now.addSecs(-secondsAgo), now), expected);
    }

    void quickPickHintsGoOnPastNine()
    {
        // The index counts from 0, the hint from 1.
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
        QTest::addRow("family emoji")
            << QStringLiteral("👨‍👩‍👧‍👦") << qsizetype(1);
        // Two UTF-16 units, the letter and its accent, count as one character.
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
