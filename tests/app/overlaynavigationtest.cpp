/*
 * Checks two pieces of arithmetic behind the overlay without opening a window: which card is
 * selected as the list of cards changes or the selection moves, and which rectangle the overlay
 * takes on a given set of screens. Each data row carries the input and the expected result, and
 * the slot named like its _data method runs once per row on fresh values, so the rows depend on no
 * order.
 */
#include "app/overlaynavigation.h"

#include "app/overlaygeometry.h"
#include "testregistry.h"

#include <QTest>

namespace {

// Which call a row makes. Only sync reads the row's count; the two moves leave it aside, so their
// rows carry 0 there.
enum class Step { sync, previous, next };

OverlayNavigation at(std::optional<int> selected, int count)
{
    return OverlayNavigation {selected, count};
}

} // namespace

// QFETCH and addColumn pass values through the meta-type system, which needs these declarations at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(OverlayNavigation)
Q_DECLARE_METATYPE(Step)

class OverlayNavigationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void steps_data()
    {
        QTest::addColumn<OverlayNavigation>("start");
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("count");
        QTest::addColumn<OverlayNavigation>("expected");

        QTest::addRow("initial value") << OverlayNavigation {} << Step::sync << 0 << at({}, 0);
        QTest::addRow("first list selects the first card")
            << OverlayNavigation {} << Step::sync << 5 << at(0, 5);
        // Index 4 no longer exists among three cards, so the selection falls to the last index, 2,
        // and is not cleared.
        QTest::addRow("shrinking keeps the last card") << at(4, 5) << Step::sync << 3 << at(2, 3);
        QTest::addRow("growing keeps the selection") << at(1, 3) << Step::sync << 10 << at(1, 10);
        QTest::addRow("empty list clears the selection")
            << at(2, 3) << Step::sync << 0 << at({}, 0);
        QTest::addRow("after an empty list the first card")
            << at({}, 0) << Step::sync << 4 << at(0, 4);
        QTest::addRow("previous from the first wraps")
            << at(0, 5) << Step::previous << 0 << at(4, 5);
        QTest::addRow("next from the last wraps") << at(4, 5) << Step::next << 0 << at(0, 5);
        // With nothing selected, next enters at the first card and previous at the last, index 4
        // of five.
        QTest::addRow("next without selection") << at({}, 5) << Step::next << 0 << at(0, 5);
        QTest::addRow("previous without selection") << at({}, 5) << Step::previous << 0 << at(4, 5);
        QTest::addRow("next in the middle") << at(1, 3) << Step::next << 0 << at(2, 3);
        QTest::addRow("previous in the middle") << at(2, 3) << Step::previous << 0 << at(1, 3);
        QTest::addRow("next with no cards") << at({}, 0) << Step::next << 0 << at({}, 0);
        QTest::addRow("previous with no cards") << at({}, 0) << Step::previous << 0 << at({}, 0);
        QTest::addRow("one card stays") << at(0, 1) << Step::next << 0 << at(0, 1);
    }

    void steps()
    {
        QFETCH(OverlayNavigation, start);
        QFETCH(Step, step);
        QFETCH(int, count);
        QFETCH(OverlayNavigation, expected);
        OverlayNavigation navigation = start;
        switch (step) {
        case Step::sync:
            navigation.sync(count);
            break;
        case Step::previous:
            navigation.movePrevious();
            break;
        case Step::next:
            navigation.moveNext();
            break;
        }
        QCOMPARE(navigation, expected);
    }
};

class OverlayGeometryTest : public QObject
{
    Q_OBJECT

    // A wide screen on the left with a panel at its top, a portrait one on its right
    // whose top lies lower, and a short one below the first.
    const QList<OverlayScreen> screens {
        {QRect(0, 0, 2560, 1440), QRect(0, 32, 2560, 1408)},
        {QRect(2560, 200, 1080, 1920), QRect(2560, 200, 1080, 1872)},
        {QRect(0, 1440, 1280, 300), QRect(0, 1440, 1280, 300)},
    };

private Q_SLOTS:
    void frames_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("primary");
        QTest::addColumn<std::optional<QRect>>("expected");
        QTest::addRow("first screen")
            << QPoint(100, 100) << 0 << std::optional(QRect(0, 1440 - 332, 2560, 332));
        // The free part ends at 200 + 1872 = 2072, so a frame 332 high starts at 1740, clear of
        // the screen's own end at 2120.
        QTest::addRow("second screen, bottom above its dock")
            << QPoint(3000, 1000) << 0 << std::optional(QRect(2560, 2072 - 332, 1080, 332));
        QTest::addRow("a short screen gives its whole height")
            << QPoint(10, 1500) << 0 << std::optional(QRect(0, 1440, 1280, 300));
        // y = 10 lies above the free part, which starts at 32, yet the pointer is on this screen.
        // Primary is 1 here, so falling back to it would give the other screen's frame and fail.
        QTest::addRow("the whole screen counts, not the free part")
            << QPoint(100, 10) << 1 << std::optional(QRect(0, 1440 - 332, 2560, 332));
        // x = 3000 is within the second screen's width, but y = 50 is above its top at 200, so no
        // screen holds the pointer.
        QTest::addRow("between screens: the primary one")
            << QPoint(3000, 50) << 1 << std::optional(QRect(2560, 2072 - 332, 1080, 332));
    }

    void frames()
    {
        QFETCH(QPoint, pointer);
        QFETCH(int, primary);
        QFETCH(std::optional<QRect>, expected);
        QCOMPARE(overlayFrame(screens, pointer, primary), expected);
    }

    void noScreenNoFrame()
    {
        QCOMPARE(overlayFrame({}, QPoint(0, 0), 0), std::nullopt);
        // A primary index that names no screen is no screen either.
        QCOMPARE(overlayFrame(screens, QPoint(-5000, 0), 7), std::nullopt);
    }
};

CORVEL_TEST(OverlayNavigationTest);
CORVEL_TEST(OverlayGeometryTest);
#include "overlaynavigationtest.moc"
