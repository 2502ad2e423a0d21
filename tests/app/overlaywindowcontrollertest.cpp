/*
 * Shows OverlayWindowController's panel on a real X server and checks its geometry, window states,
 * focus handling and ownership of the content. A second window of this process, m_elsewhere, stays
 * open through all the tests and plays the other application that takes the focus or gets it back.
 * The window manager answers asynchronously, so activation and placement are polled with QTRY
 * checks or qWaitFor(), and a test lets one focus change settle before it asks for the next.
 */
#include "app/overlaywindowcontroller.h"

#include "platform/x11/ewmhwindows.h"
#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/x11overlaysurface.h"
#include "testregistry.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The atoms of a property of type ATOM, by name.
QStringList atomNames(xcb_window_t window, const char *property)
{
    xcb_connection_t *connection = x11::qtConnection();
    const xcb_atom_t name = x11::internAtom(connection, property);
    // Reads at most 64 units of 32 bits, that is 64 atoms, and leaves the property in place. A
    // null reply, as for a window that is gone, gives an empty list.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_ATOM_ATOM, 0, 64), nullptr);
    QStringList names;
    if (!reply)
        return names;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    // The length is in bytes and an atom takes 4, so 12 bytes are 3 atoms.
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
        xcb_get_atom_name_reply_t *atomName
            = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr);
        if (atomName) {
            // The name has no terminating NUL, hence the explicit length. It is copied into the
            // QString before the reply is freed.
            names.append(QString::fromLatin1(
                xcb_get_atom_name_name(atomName), xcb_get_atom_name_name_length(atomName)));
            std::free(atomName);
        }
    }
    // xcb allocates replies with malloc and leaves them to the caller; atoms points into this one,
    // so it is freed after the loop.
    std::free(reply);
    return names;
}

// The real screen with the pointer somewhere on it.
OverlayWindowController::Layout realScreen()
{
    OverlayWindowController::Layout layout = OverlayWindowController::currentLayout(std::nullopt);
    // Puts the pointer on the primary screen wherever the real one is, because the geometry check
    // measures against that screen.
    layout.pointer = layout.screens.value(layout.primaryIndex).geometry.center();
    return layout;
}

} // namespace

// The overlay's window under a real X server and window manager.
class OverlayWindowControllerTest : public QObject
{
    Q_OBJECT

    QWidget m_elsewhere;

    // Activates a window of this process the way another application's would be.
    bool focusElsewhere()
    {
        // Asks the window manager over X11 instead of calling Qt's activateWindow(). The request
        // returns before the focus has moved, hence the wait of up to 5 seconds.
        x11::requestActivation(x11::qtConnection(), xcb_window_t(m_elsewhere.winId()));
        return QTest::qWaitFor([this] { return m_elsewhere.isActiveWindow(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_elsewhere.setWindowTitle(QStringLiteral("Corvel test: elsewhere"));
        m_elsewhere.resize(300, 200);
        m_elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_elsewhere));
        // Gives this window the focus before the first panel appears, so there is one to hand it
        // back to.
        QVERIFY(focusElsewhere());
    }

    void showsAlongTheBottomWithTheFocus()
    {
        OverlayWindowController controller(std::make_unique<X11OverlaySurface>(), &realScreen);
        QVERIFY(!controller.isShowing());
        QVERIFY(!controller.panel());
        auto *content = new QLineEdit;
        QVERIFY(controller.show(content, true));
        QWidget *panel = controller.panel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTRY_VERIFY(panel->isActiveWindow());
        QVERIFY(content->hasFocus());

        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. On
        // a free area of 1920 by 1080 at the origin, 1079 + 1 - 332 puts the top at 748, and the
        // panel ends exactly at 1080.
        QTRY_COMPARE(panel->frameGeometry(),
            QRect(available.left(), available.bottom() + 1 - 332, available.width(), 332));
        QVERIFY(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        const QStringList states = atomNames(xcb_window_t(panel->winId()), "_NET_WM_STATE");
        // On every desktop shows as the desktop number, not as a state, with openbox.
        for (const char *state :
            {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            QVERIFY2(states.contains(QLatin1String(state)), qPrintable(states.join(u' ')));
        QCOMPARE(x11::cardinalProperty(x11::qtConnection(), xcb_window_t(panel->winId()),
                     x11::internAtom(x11::qtConnection(), "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL),
            std::optional<quint32>(0xFFFFFFFF));
        controller.hide();
        QVERIFY(!controller.isShowing());
    }

    void hidesWhenAnotherWindowTakesTheFocus()
    {
        OverlayWindowController controller(std::make_unique<X11OverlaySurface>(), &realScreen);
        // Connected before the first showing, so the count at the end covers the dialog phase as
        // well.
        QSignalSpy hidden(&controller, &OverlayWindowController::hidden);
        QVERIFY(controller.show(new QLineEdit, false));
        QTRY_VERIFY(controller.panel()->isActiveWindow());

        // Its own dialog does not close it.
        auto *dialog = new QDialog(controller.panel());
        // The dialog deletes itself once closed, so the pointer must not be used after close().
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        QTRY_VERIFY(dialog->isActiveWindow());
        // That nothing happens cannot be polled for, so a wrong hide gets 100 ms to arrive before
        // the check.
        QTest::qWait(100);
        QVERIFY(controller.isShowing());
        dialog->close();
        QTRY_VERIFY(controller.panel()->isActiveWindow());

        QVERIFY(focusElsewhere());
        QTRY_VERIFY(!controller.isShowing());
        // Losing the focus must be announced exactly once.
        QCOMPARE(hidden.size(), 1);
    }

    void reusesThePanelAndReplacesTheContent()
    {
        OverlayWindowController controller(std::make_unique<X11OverlaySurface>(), &realScreen);
        // QPointer turns null when its widget is deleted, which is how the test sees below that
        // the second showing destroyed the first content.
        QPointer<QWidget> first = new QLineEdit;
        QVERIFY(controller.show(first, false));
        QWidget *panel = controller.panel();
        QTRY_VERIFY(panel->isActiveWindow());
        controller.hide();
        // Hiding hands the focus back; a showing right away would race with that.
        QTRY_VERIFY(m_elsewhere.isActiveWindow());
        auto *second = new QLineEdit;
        QVERIFY(controller.show(second, false));
        QCOMPARE(controller.panel(), panel);
        QVERIFY(!first);
        // The panel is the parent of the content and so owns it.
        QCOMPARE(second->parentWidget(), panel);
        QTRY_VERIFY(panel->isActiveWindow());
        QVERIFY(second->hasFocus());
        // The window manager has settled the panel's activation before another comes.
        QTRY_COMPARE(
            x11::activeWindow(x11::qtConnection()), std::optional(xcb_window_t(panel->winId())));
        QVERIFY(focusElsewhere());
    }

    void withoutScreensNothingIsShown()
    {
        OverlayWindowController controller(
            nullptr, [] { return OverlayWindowController::Layout {}; });
        // A refused showing deletes the content too: show() takes ownership whatever it returns,
        // and a caller must not touch the widget after false.
        QPointer<QWidget> content = new QLineEdit;
        QVERIFY(!controller.show(content, false));
        QVERIFY(!controller.panel());
        QVERIFY(!controller.isShowing());
        QVERIFY(!content);
    }
};

CORVEL_TEST(OverlayWindowControllerTest);
#include "overlaywindowcontrollertest.moc"
