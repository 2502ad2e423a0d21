/*
 * Checks how a target, a window id with an optional process id, is found, activated and recognised
 * as gone on a live X server. The tests move the focus between a separate text field and
 * m_elsewhere, a window of this process, and read the active window back from the server.
 * m_elsewhere is shown once in initTestCase() and must stay open, because later tests activate it
 * or use its id.
 */
#include "platform/x11/x11windowtarget.h"

#include "pastetargets.h"
#include "platform/x11/ewmhwindows.h"
#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/x11frontmostwindow.h"
#include "testregistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

using namespace E2e;

class X11WindowTargetTest : public QObject
{
    Q_OBJECT

    // A window of this process that holds the focus while the target is activated.
    QWidget m_elsewhere;

private Q_SLOTS:
    void initTestCase()
    {
        m_elsewhere.setWindowTitle(QStringLiteral("Corvel test: elsewhere"));
        m_elsewhere.resize(200, 100);
        m_elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_elsewhere));
    }

    void currentTargetIsTheActiveWindowAndItsProcess()
    {
        QtTextField field;
        QVERIFY(field.start());
        QVERIFY(activateWindow(field.window()));

        const std::unique_ptr<X11WindowTarget> target = X11FrontmostWindow().currentTarget();
        QVERIFY(target);
        QCOMPARE(target->window(), field.window());
        QCOMPARE(target->pid(), field.pid());
        QVERIFY(!target->isTerminated());
    }

    void corvelItselfCanBeTheTarget()
    {
        // The search does not skip windows of the calling process.
        QVERIFY(activateWindow(quint32(m_elsewhere.winId())));
        const std::unique_ptr<X11WindowTarget> target = X11FrontmostWindow().currentTarget();
        QVERIFY(target);
        QCOMPARE(target->window(), quint32(m_elsewhere.winId()));
        QCOMPARE(target->pid(), quint32(QCoreApplication::applicationPid()));
    }

    void aTargetWhoseWindowIsGoneIsTerminated()
    {
        QtTextField field;
        QVERIFY(field.start());
        X11WindowTarget target(field.window(), field.pid());
        QVERIFY(!target.isTerminated());

        QVERIFY(field.quit());
        // The window id was taken while the field ran; after quit() it names nothing, so
        // activate() must fail too.
        QVERIFY(target.isTerminated());
        QVERIFY(!target.activate());
    }

    void aWindowIdNowHeldByAnotherProcessIsTerminated()
    {
        const quint32 window = quint32(m_elsewhere.winId());
        const quint32 ownPid = quint32(QCoreApplication::applicationPid());
        // The window exists, but its published pid differs from the recorded one, as when the
        // server hands a freed id to a new client.
        QVERIFY(X11WindowTarget(window, ownPid + 1).isTerminated());
        QVERIFY(!X11WindowTarget(window, ownPid).isTerminated());
        // A client that published no pid is judged by its window alone.
        QVERIFY(!X11WindowTarget(window, std::nullopt).isTerminated());
    }

    void activateReturnsOnceTheTargetIsActive()
    {
        QtTextField field;
        QVERIFY(field.start());
        // Takes the focus off the field, so activate() has a change to make.
        QVERIFY(activateWindow(quint32(m_elsewhere.winId())));

        X11WindowTarget target(field.window(), field.pid());
        QVERIFY(target.activate());
        // Read at once, with no event handled in between.
        QCOMPARE(x11::activeWindow(x11::qtConnection()), field.window());
    }

    void activateGivesUpAfterItsTimeOut()
    {
        QWidget withdrawn;
        withdrawn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&withdrawn));
        withdrawn.hide();
        QVERIFY(activateWindow(quint32(m_elsewhere.winId())));

        // A hidden window still has its id on the server, so it is not terminated, yet it cannot
        // become active; activate() can only run out of time.
        X11WindowTarget target(quint32(withdrawn.winId()), std::nullopt);
        QVERIFY(!target.isTerminated());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!target.activate());
        // Only a lower bound is checked: giving up early fails the test.
        QVERIFY(timer.elapsed() >= X11WindowTarget::activationTimeout.count());
        QCOMPARE(x11::activeWindow(x11::qtConnection()), quint32(m_elsewhere.winId()));
    }
};

CORVEL_TEST(X11WindowTargetTest);
#include "x11windowtargettest.moc"
