/*
 * Fixes the titles of the history content types and their order, then checks the way back from a
 * title to its type. The titles are Chinese text that serves as each type's raw value, so changing
 * one also changes what the lookup accepts. Only the exact title is recognised; anything else
 * gives no value.
 */
#include "stores/historycontenttype.h"

#include "testregistry.h"

#include <QTest>

class HistoryContentTypeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titlesInMenuOrder()
    {
        QStringList titles;
        for (const HistoryContentType type : allHistoryContentTypes)
            titles.append(rawValue(type));
        QCOMPARE(titles,
            QStringList({QStringLiteral("全部"), QStringLiteral("文本"), QStringLiteral("链接"),
                QStringLiteral("图片"), QStringLiteral("文件")}));
    }

    void fromTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<HistoryContentType>>("expected");
        // The explicit std::optional gives each cell exactly the type that the column was declared
        // with, which Qt Test checks at run time.
        QTest::addRow("全部") << QStringLiteral("全部") << std::optional(HistoryContentType::all);
        QTest::addRow("文本") << QStringLiteral("文本") << std::optional(HistoryContentType::text);
        QTest::addRow("链接") << QStringLiteral("链接") << std::optional(HistoryContentType::url);
        QTest::addRow("图片") << QStringLiteral("图片") << std::optional(HistoryContentType::image);
        QTest::addRow("文件") << QStringLiteral("文件") << std::optional(HistoryContentType::files);
        QTest::addRow("English word")
            << QStringLiteral("All") << std::optional<HistoryContentType>();
        // The enumerator's own spelling is no title, so it is refused like any other unknown word.
        QTest::addRow("case name") << QStringLiteral("all") << std::optional<HistoryContentType>();
        // Surrounding spaces are not trimmed before the comparison.
        QTest::addRow("trailing space")
            << QStringLiteral("全部 ") << std::optional<HistoryContentType>();
        QTest::addRow("leading space")
            << QStringLiteral(" 文件") << std::optional<HistoryContentType>();
        QTest::addRow("empty") << QString() << std::optional<HistoryContentType>();
    }

    void fromTitle()
    {
        QFETCH(QString, title);
        QFETCH(std::optional<HistoryContentType>, expected);
        QCOMPARE(historyContentType(title), expected);
    }
};

CORVEL_TEST(HistoryContentTypeTest);
#include "historycontenttypetest.moc"
