#include "platform/wayland/layeroverlaysurface.h"

#include "testregistry.h"
#include "waylandsupport.h"

#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

// The strip's surface in the test's own process, where its widgets can be looked at:
// what a lost connection leaves of them.
class LayerOverlaySurfaceTest : public QObject
{
    Q_OBJECT

    WaylandTest::Session m_session;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("CORVEL_WAYLAND_DISPLAY"))
            QSKIP("the compositor is not the test's own to stop");
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // The compositor goes away while the strip is shown with a menu open: the menu is
    // closed and Qt's again, the panel hidden as the controller hides it, Qt's events no
    // longer watched; the panel is an ordinary window while no compositor answers, and
    // the strip again once one does.
    void aLostConnectionLeavesTheWidgetsAsBefore()
    {
        const std::unique_ptr<LayerOverlaySurface> surface = LayerOverlaySurface::open();
        QVERIFY(surface);
        QWidget panel;
        auto *menu = new QMenu(&panel);
        menu->addAction(QStringLiteral("one"));
        connect(surface.get(), &OverlaySurface::focusLost, &panel, [&] {
            if (panel.isVisible())
                surface->hide(panel);
        });
        const QRect frame(0, 468, 1280, 332);
        surface->prepare(panel);
        surface->show(panel, frame, false);
        QTRY_VERIFY_WITH_TIMEOUT(surface->isMapped(), 10000);
        menu->popup(panel.mapToGlobal(QPoint(100, 100)));
        QVERIFY(menu->isVisible());
        QVERIFY(menu->testAttribute(Qt::WA_DontShowOnScreen));

        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("connection to the compositor was lost")));
        m_session.compositor().stop();
        QTRY_VERIFY_WITH_TIMEOUT(!panel.isVisible(), 10000);
        QVERIFY(!menu->isVisible());
        QVERIFY(!menu->testAttribute(Qt::WA_DontShowOnScreen));
        menu->popup(QPoint(10, 10));
        QVERIFY(!menu->testAttribute(Qt::WA_DontShowOnScreen));
        menu->close();

        surface->show(panel, frame, false);
        QVERIFY(panel.isVisible());
        QVERIFY(!panel.testAttribute(Qt::WA_DontShowOnScreen));
        surface->hide(panel);
        QVERIFY(!panel.isVisible());

        QCOMPARE(m_session.compositor().start(), QString());
        surface->show(panel, frame, false);
        QTRY_VERIFY_WITH_TIMEOUT(surface->isMapped(), 10000);
        QVERIFY(panel.testAttribute(Qt::WA_DontShowOnScreen));
        menu->popup(panel.mapToGlobal(QPoint(100, 100)));
        QVERIFY(menu->testAttribute(Qt::WA_DontShowOnScreen));
        surface->hide(panel);
        QVERIFY(!menu->isVisible());
    }
};

CORVEL_TEST(LayerOverlaySurfaceTest);
#include "layeroverlaysurfacetest.moc"
