/*
 * Runs X11WindowTarget against a live window manager: finding the active window, noticing that a
 * target has gone, and bringing a target to the front. Where the focus matters, a known window is
 * activated first, either a text field run for the test or m_elsewhere, and window ids and pids
 * are compared afterwards. The activate() helper turns the callback's answer into a value by
 * running the event loop until it comes.
 */
#include "platform/x11/x11windowtarget.h"

#include "pastetargets.h"
#include "platform/x11/applicationwindows.h"
#include "platform/x11/ewmhwindows.h"
#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/x11frontmostwindow.h"
#include "testregistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace E2e;

namespace {

// The answer of an activation, and the window active at the moment it came.
struct Activation
{
    bool ready = false;
    std::optional<xcb_window_t> activeThen;
    // The longest the event loop went without running a timer meanwhile.
    qint64 longestStallMs = 0;
};

// Runs one activation to its answer. A 2 ms timer ticks meanwhile, and restart() returns the gap
// since the last tick: ticks at 2, 4 and 34 ms give a longest stall of 30.
Activation activate(X11WindowTarget &target)
{
    std::optional<Activation> answer;
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestStall = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout,
        [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    ticks.start(2);
    target.activate([&answer](bool ready) {
        // The active window is read inside the callback; reading it after the wait would let other
        // events change it first. The stall is filled in below.
        answer = Activation {ready, x11::activeWindow(x11::qtConnection()), 0};
    });
    // The callback holds a reference to a local, so a late answer must not find this function
    // gone; qFatal ends the process rather than returning.
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 5000))
        qFatal("the activation was never answered");
    answer->longestStallMs = longestStall;
    return *answer;
}

} // namespace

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

        // The target belongs to the caller and outlives the temporary X11FrontmostWindow.
        const std::unique_ptr<X11WindowTarget> target = X11FrontmostWindow().currentTarget();
        QVERIFY(target);
        QCOMPARE(target->window(), field.window());
        QCOMPARE(target->pid(), field.pid());
        QVERIFY(!target->isTerminated());
    }

    void corvelItselfCanBeTheTarget()
    {
        QVERIFY(activateWindow(quint32(m_elsewhere.winId())));
        const std::unique_ptr<X11WindowTarget> target = X11FrontmostWindow().currentTarget();
        QVERIFY(target);
        QCOMPARE(target->window(), quint32(m_elsewhere.winId()));
        QCOMPARE(target->pid(), quint32(QCoreApplication::applicationPid()));
    }

    // Every window the window manager lists, another process's and our own, with what
    // it says of its application; a window that has gone is no longer among them.
    void runningApplicationsAreTheListedWindows()
    {
        auto field = std::make_unique<QtTextField>();
        QVERIFY(field->start());
        xcb_connection_t *connection = x11::qtConnection();
        // Each call reads the window list anew, which lets the retry at the end notice the change.
        const auto listed = [connection](quint32 pid) {
            x11::AtomCache atoms(connection);
            QList<ApplicationHints> found;
            for (const ApplicationHints &hints : x11::runningApplications(connection, atoms)) {
                if (hints.pid == pid)
                    found.append(hints);
            }
            return found;
        };

        const QStringList fieldClass = x11::windowClass(connection, field->window());
        // WM_CLASS holds two strings, the instance first and the class second.
        QCOMPARE(fieldClass.size(), 2);
        const QList<ApplicationHints> fields = listed(field->pid());
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields.first().wmClassInstance, fieldClass.first());
        QCOMPARE(fields.first().wmClassName, fieldClass.last());
        const quint32 ownPid = quint32(QCoreApplication::applicationPid());
        QVERIFY(!listed(ownPid).isEmpty());

        // Kept aside because the field is destroyed before its pid is last looked up.
        const quint32 fieldPid = field->pid();
        QVERIFY(field->quit());
        field.reset();
        QTRY_VERIFY(listed(fieldPid).isEmpty());
    }

    void aTargetWhoseWindowIsGoneIsTerminated()
    {
        QtTextField field;
        QVERIFY(field.start());
        X11WindowTarget target(field.window(), field.pid());
        QVERIFY(!target.isTerminated());

        QVERIFY(field.quit());
        QVERIFY(target.isTerminated());
        // A lost target must still be answered, with false; silence would end in the helper's
        // qFatal.
        QVERIFY(!activate(target).ready);
    }

    void aWindowIdNowHeldByAnotherProcessIsTerminated()
    {
        const quint32 window = quint32(m_elsewhere.winId());
        const quint32 ownPid = quint32(QCoreApplication::applicationPid());
        // The window exists in both lines, so the pid decides: if this process is 4000, a target
        // recorded with 4001 counts as gone.
        QVERIFY(X11WindowTarget(window, ownPid + 1).isTerminated());
        QVERIFY(!X11WindowTarget(window, ownPid).isTerminated());
        // A client that published no pid is judged by its window alone.
        QVERIFY(!X11WindowTarget(window, std::nullopt).isTerminated());
    }

    void activateReturnsOnceTheTargetIsActive()
    {
        QtTextField field;
        QVERIFY(field.start());
        // With the focus elsewhere first, the field cannot pass by being active already.
        QVERIFY(activateWindow(quint32(m_elsewhere.winId())));

        X11WindowTarget target(field.window(), field.pid());
        const Activation activation = activate(target);
        QVERIFY(activation.ready);
        // Read as the answer came, with no event handled in between.
        QCOMPARE(activation.activeThen, field.window());
    }

    void activateGivesUpAfterItsTimeOut()
    {
        QWidget withdrawn;
        withdrawn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&withdrawn));
        // Hiding withdraws the window but keeps its id alive on the server, so the target is not
        // terminated and yet does not become active.
        withdrawn.hide();
        QVERIFY(activateWindow(quint32(m_elsewhere.winId())));

        X11WindowTarget target(quint32(withdrawn.winId()), std::nullopt);
        QVERIFY(!target.isTerminated());
        QElapsedTimer timer;
        timer.start();
        const Activation activation = activate(target);
        QVERIFY(!activation.ready);
        // The helper waits 5000 ms, so the target's own time-out has to be shorter for a refusal
        // to arrive.
        QVERIFY(timer.elapsed() >= X11WindowTarget::activationTimeout.count());
        QCOMPARE(x11::activeWindow(x11::qtConnection()), quint32(m_elsewhere.winId()));
        // The wait is the event loop's: timers kept running all along.
        qInfo("Longest stall of the event loop while the window manager answered: %lld ms",
            activation.longestStallMs);
        // With ticks meant to come 2 ms apart, a gap of 250 ms or more means that something held
        // up the event loop.
        QVERIFY2(activation.longestStallMs < 250,
            qPrintable(QString::number(activation.longestStallMs)));
    }
};

CORVEL_TEST(X11WindowTargetTest);
#include "x11windowtargettest.moc"
