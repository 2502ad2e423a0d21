/*
 * Checks wayland::wheelSteps(), which turns one pointer frame into a step in Qt's angle units and,
 * for some sources, in pixels. Each data row is a hand-built AxisFrame with the two points
 * expected from it, and the test slot runs once per row. Signs flip on the way: a positive Wayland
 * value, down or right, becomes a negative Qt angle.
 */
#include "platform/wayland/wheelsteps.h"

#include "testregistry.h"

#include <QTest>

#include <wayland-client-protocol.h>

using wayland::AxisFrame;

Q_DECLARE_METATYPE(AxisFrame)

// The strip's wheel: what the compositor's pointer frames say becomes Qt's 120 a notch
// whatever the compositor's units, from the seat's notches where it counts them.
class WheelStepsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesBecomeQtsSteps_data()
    {
        QTest::addColumn<AxisFrame>("frame");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixels");
        const auto wheel = [](QPointF value) {
            AxisFrame frame;
            frame.value = value;
            frame.source = WL_POINTER_AXIS_SOURCE_WHEEL;
            return frame;
        };
        // The count wins over the distance: 15 units at 12 a unit would give 180, while value120Y
        // gives 120.
        AxisFrame frame = wheel({0, 15});
        frame.value120Y = 120;
        QTest::addRow("a notch down in 120ths") << frame << QPoint(0, -120) << QPoint();
        frame = wheel({0, -7.5});
        frame.value120Y = -60;
        QTest::addRow("half a notch up of a fine wheel") << frame << QPoint(0, 60) << QPoint();
        frame = wheel({15, 0});
        frame.discreteX = 1;
        QTest::addRow("a notch right, counted") << frame << QPoint(-120, 0) << QPoint();
        frame = wheel({0, 45});
        frame.discreteY = 3;
        QTest::addRow("three notches down, counted") << frame << QPoint(0, -360) << QPoint();
        // Each axis falls back by itself: x has no count, so its 10 units become 120, while y
        // counts one notch and its 15 units are ignored.
        frame = wheel({10, 15});
        frame.discreteY = 1;
        QTest::addRow("counted on one axis only") << frame << QPoint(-120, -120) << QPoint();
        QTest::addRow("a wheel that counts nothing")
            << wheel({0, -10}) << QPoint(0, 120) << QPoint();
        frame = {};
        frame.value = {0, 4.5};
        frame.source = WL_POINTER_AXIS_SOURCE_FINGER;
        QTest::addRow("two fingers on a touchpad") << frame << QPoint(0, -54) << QPoint(0, -5);
        // The same distance, 4.5 * 12 = 54, but without a named source no pixels are expected.
        frame.source = std::nullopt;
        QTest::addRow("a device the seat does not name") << frame << QPoint(0, -54) << QPoint();
    }

    void framesBecomeQtsSteps()
    {
        QFETCH(AxisFrame, frame);
        QFETCH(QPoint, angle);
        QFETCH(QPoint, pixels);
        const wayland::WheelSteps steps = wayland::wheelSteps(frame);
        QCOMPARE(steps.angle, angle);
        QCOMPARE(steps.pixels, pixels);
    }
};

CORVEL_TEST(WheelStepsTest);
#include "wheelstepstest.moc"
