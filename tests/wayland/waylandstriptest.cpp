#include "app/overlaygeometry.h"
#include "corvelhome.h"
#include "testregistry.h"
#include "testwindow.h"
#include "waylandsupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

using namespace WaylandTest;

namespace {

// The compositor's output as grim captures it; null where the compositor lets no
// client capture it (KWin).
QImage screen()
{
    const auto captured = runTool(
        QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
    return captured ? QImage::fromData(*captured, "PPM") : QImage();
}

// The tests' output in the compositor's own units, whatever its scale.
constexpr QSize logicalOutput(1280, 800);

// The top of the strip in a capture of the output, in its pixels: the strip is as high
// in the compositor's units at any scale.
int expectedStripTop(QSize size)
{
    const int scale = std::max(1, size.width() / logicalOutput.width());
    return size.height() - std::min(size.height(), overlayMaximumHeight * scale);
}

// The points the strip covers, when it spans the whole width along the bottom, and
// those just above it.
QList<QPoint> stripPoints(QSize size)
{
    const int top = expectedStripTop(size);
    QList<QPoint> points {{1, top}, {size.width() - 2, top}};
    for (const int x : {size.width() / 4, size.width() / 2, size.width() * 3 / 4})
        points += {QPoint(x, top), QPoint(x, size.height() - 3)};
    return points;
}

QList<QPoint> abovePoints(QSize size)
{
    const int top = expectedStripTop(size);
    return {{size.width() / 4, top - 1}, {size.width() / 2, top - 1}, {size.width() / 2, 40}};
}

// Compared with the screen before it opened: the strip changes every point it covers
// and none above it.
bool showsStrip(const QImage &shot, const QImage &before)
{
    if (shot.isNull() || shot.size() != before.size())
        return false;
    for (const QPoint &point : stripPoints(shot.size())) {
        if (shot.pixel(point) == before.pixel(point))
            return false;
    }
    for (const QPoint &point : abovePoints(shot.size())) {
        if (shot.pixel(point) != before.pixel(point))
            return false;
    }
    return true;
}

bool showsNoStrip(const QImage &shot, const QImage &before)
{
    if (shot.isNull() || shot.size() != before.size())
        return false;
    for (const QPoint &point : stripPoints(shot.size()) + abovePoints(shot.size())) {
        if (shot.pixel(point) != before.pixel(point))
            return false;
    }
    return true;
}

// Where the strip begins, in the capture's pixels: the first row down a column right
// of the few cards that differs from the window behind.
int stripTop(const QImage &shot)
{
    const int x = shot.width() * 3 / 4;
    int y = shot.height() / 4;
    const QRgb behind = shot.pixel(x, y);
    while (y < shot.height() && shot.pixel(x, y) == behind)
        ++y;
    return y;
}

// How sharp the first card's text is at a scale: the steepest step between
// neighbouring pixels that lie in the same scale-by-scale block, as a share of the
// text's contrast. A strip drawn at scale 1 and enlarged has none (each block is one
// pixel of its) or half the contrast at most (blended between them).
double textSharpness(const QImage &shot, int scale)
{
    const QRect text(QPoint(30, 580) * scale, QSize(200, 35) * scale);
    int darkest = 255;
    int lightest = 0;
    int steepest = 0;
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            const int here = qGray(shot.pixel(x, y));
            darkest = std::min(darkest, here);
            lightest = std::max(lightest, here);
            if (scale == 1 || x % scale != scale - 1)
                steepest = std::max(steepest, std::abs(here - qGray(shot.pixel(x + 1, y))));
        }
    }
    return lightest > darkest ? double(steepest) / (lightest - darkest) : 0;
}

// The first card's left edge along a row through the cards, in the output's units.
double firstCardEdge(const QImage &shot, int scale)
{
    const int y = 650 * scale;
    const int background = qGray(shot.pixel(2 * scale, y));
    for (int x = 0; x < shot.width(); ++x) {
        if (std::abs(qGray(shot.pixel(x, y)) - background) > 40)
            return double(x) / scale;
    }
    return -1;
}

} // namespace

// The real program in a Wayland session without XWayland shows its strip along the
// bottom of the output, taking the keys, and pastes into the window focused before.
class WaylandStripTest : public QObject
{
    Q_OBJECT

    Session m_session;
    std::unique_ptr<CorvelHome> m_home;

    QProcessEnvironment environment() const { return m_home->waylandEnvironment(); }
    QStringList texts() const { return m_home->texts(); }
    QStringList pinboards() const
    {
        return m_home->values(QStringLiteral("SELECT name FROM PinboardRecord"));
    }

    void startCorvel() { QVERIFY(m_home->start(environment())); }

    void waitUntilRecording()
    {
        QVERIFY2(m_home->copyUntilRecorded(), "corvel never recorded a copy");
    }

    void copy(const QStringList &copies)
    {
        for (const QString &text : copies) {
            QVERIFY(runTool(QStringLiteral("wl-copy"), {text}));
            QTRY_COMPARE_WITH_TIMEOUT(texts().value(0), text, 10000);
        }
    }

    void toggle()
    {
        QProcess toggle;
        QProcessEnvironment environment = this->environment();
        // Qt's Wayland plugin leaves its display's objects to the end of the process,
        // which the leak checker takes for leaks of this short-lived one.
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                environment.value(QStringLiteral("ASAN_OPTIONS"))
                    + QStringLiteral(":detect_leaks=0"));
        toggle.setProcessEnvironment(environment);
        toggle.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--toggle")});
        QVERIFY(toggle.waitForFinished(20000));
        QCOMPARE(toggle.exitCode(), 0);
    }

    // The screen once the field has drawn itself.
    QImage settledScreen()
    {
        QTest::qWait(300);
        return screen();
    }

    // Why the strip's pastes cannot be checked here; empty where they can.
    static QString whyNoPasteCheck()
    {
        if (HeadlessCompositor::isKWin())
            return QStringLiteral("KWin grants an ordinary client no way to paste back");
        if (screen().isNull())
            return QStringLiteral("the compositor lets no client capture the screen");
        return {};
    }

    // Corvel running with the copies recorded (after its probes), its strip open over
    // the native field, which had the keys; false once a check failed. before is the
    // screen without the strip, recorded the history's texts, newest first.
    bool openStripOver(
        TestWindow &field, const QStringList &copies, QImage &before, QStringList &recorded)
    {
        const QString started
            = field.start(QStringLiteral("org.corvel.Target"), {QStringLiteral("--field")});
        if (!started.isEmpty()) {
            QTest::qFail(qPrintable(started), __FILE__, __LINE__);
            return false;
        }
        before = settledScreen();
        startCorvel();
        if (QTest::currentTestFailed())
            return false;
        waitUntilRecording();
        if (QTest::currentTestFailed())
            return false;
        copy(copies);
        if (QTest::currentTestFailed())
            return false;
        recorded = texts();
        toggle();
        if (QTest::currentTestFailed())
            return false;
        if (!QTest::qWaitFor([&] { return showsStrip(screen(), before); }, 20000)) {
            QTest::qFail("the strip never showed", __FILE__, __LINE__);
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void init()
    {
        m_home = std::make_unique<CorvelHome>();
        QVERIFY(m_home->isValid());
    }

    void cleanup()
    {
        m_home.reset();
        if (!HeadlessCompositor::isKWin())
            (void)setOutputScale(1);
    }

    // The headless output at a scale, as large in the compositor's units as before.
    bool setOutputScale(int scale)
    {
        const QSize pixels = logicalOutput * scale;
        return m_session.compositor()
            .swaymsg({QStringLiteral("output"), QStringLiteral("HEADLESS-1"),
                QStringLiteral("resolution"),
                QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height()),
                QStringLiteral("scale"), QString::number(scale)})
            .has_value();
    }

    void theStripShowsAlongTheBottomAndHides_data()
    {
        QTest::addColumn<QString>("closeWith");
        QTest::addRow("Escape") << QStringLiteral("escape");
        QTest::addRow("a second --toggle") << QStringLiteral("toggle");
        QTest::addRow("a click on the window behind") << QStringLiteral("click");
    }

    void theStripShowsAlongTheBottomAndHides()
    {
        QFETCH(QString, closeWith);
        if (screen().isNull())
            QSKIP("the compositor lets no client capture the screen");
        TestWindow field;
        QCOMPARE(field.start(QStringLiteral("org.corvel.Behind"), {QStringLiteral("--field")}),
            QString());
        const QImage before = settledScreen();
        startCorvel();
        waitUntilRecording();

        toggle();
        QTRY_VERIFY_WITH_TIMEOUT(showsStrip(screen(), before), 10000);
        // The strip stays while it has the keyboard.
        QTest::qWait(300);
        QVERIFY(showsStrip(screen(), before));

        if (closeWith == u"toggle")
            toggle();
        else if (closeWith == u"click")
            QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER),
                {QStringLiteral("640"), QStringLiteral("100")}));
        else
            QVERIFY(
                runTool(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Escape")}));
        // The field focused before has the keys again: it is what the user types into.
        QTRY_VERIFY_WITH_TIMEOUT(showsNoStrip(screen(), before), 10000);
        QVERIFY(runTool(QStringLiteral("wtype"), {QStringLiteral("typed after")}));
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), QStringLiteral("typed after"), 5000);

        // And it opens again.
        toggle();
        QTRY_VERIFY_WITH_TIMEOUT(showsStrip(screen(), before), 10000);
    }

    // Qt's Wayland plugin would load EGL and the graphics driver at the first window
    // it paints, some 30 ms of the first opening, only to ask about title bars that the
    // compositor draws.
    void theFirstOpeningLoadsNoGraphicsDriver()
    {
        const bool captures = !screen().isNull();
        const QImage before = captures ? settledScreen() : QImage();
        startCorvel();
        waitUntilRecording();
        toggle();
        if (captures)
            QTRY_VERIFY_WITH_TIMEOUT(showsStrip(screen(), before), 10000);
        else
            QTest::qWait(1500);
        QFile maps(QStringLiteral("/proc/%1/maps").arg(m_home->corvel().processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.isEmpty());
        // Qt's plug-in and the library it loads the driver through.
        QVERIFY2(!mapped.contains("wayland-egl"), "the strip's first opening loaded EGL");
    }

    void aPickPastesTheCardBack_data()
    {
        // wtype's arguments for each step, or a click.
        QTest::addColumn<QList<QStringList>>("steps");
        // The text pasted, or where it stands in the history (0 the newest, -1 the oldest).
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("position");
        const auto key = [](const char *name) {
            return QStringList {QStringLiteral("-k"), QLatin1String(name)};
        };
        QTest::addRow("Return: the newest") << QList<QStringList> {key("Return")} << QString() << 0;
        QTest::addRow("Right, Return: the next")
            << QList<QStringList> {key("Right"), key("Return")} << QString() << 1;
        QTest::addRow("Left wraps to the oldest")
            << QList<QStringList> {key("Left"), key("Return")} << QString() << -1;
        QTest::addRow("End: the oldest")
            << QList<QStringList> {key("End"), key("Return")} << QString() << -1;
        QTest::addRow("End, Home: the newest")
            << QList<QStringList> {key("End"), key("Home"), key("Return")} << QString() << 0;
        QTest::addRow("Ctrl+2") << QList<QStringList> {{QStringLiteral("-M"),
            QStringLiteral("ctrl"), QStringLiteral("2"), QStringLiteral("-m"),
            QStringLiteral("ctrl")}}
                                << QString() << 1;
        QTest::addRow("typed into the search, Return")
            << QList<QStringList> {{QStringLiteral("alp")}, key("Return")}
            << QStringLiteral("alpha ✓") << 0;
        QTest::addRow("a search typed with Shift")
            << QList<QStringList> {{QStringLiteral("BET")}, key("Return")} << QStringLiteral("beta")
            << 0;
        // The pointer's steps: where it clicks, on a 1280x800 output.
        const auto click = [](int x, int y) {
            return QStringList {QStringLiteral("click"), QString::number(x), QString::number(y)};
        };
        QTest::addRow("a click on the first card")
            << QList<QStringList> {click(150, 650)} << QString() << 0;
        QTest::addRow("a click on the second card")
            << QList<QStringList> {click(400, 650)} << QString() << 1;
        QTest::addRow("a search typed in one go with the keys")
            << QList<QStringList> {{QStringLiteral("gam"), QStringLiteral("-k"),
                   QStringLiteral("Return")}}
            << QStringLiteral("gamma") << 0;
    }

    void aPickPastesTheCardBack()
    {
        QFETCH(QList<QStringList>, steps);
        QFETCH(QString, pasted);
        QFETCH(int, position);
        if (const QString why = whyNoPasteCheck(); !why.isEmpty())
            QSKIP(qPrintable(why));
        TestWindow field;
        QImage before;
        QStringList recorded;
        if (!openStripOver(field,
                {QStringLiteral("alpha ✓"), QStringLiteral("beta"), QStringLiteral("gamma")},
                before, recorded))
            return;
        if (pasted.isEmpty())
            pasted = position < 0 ? recorded.value(recorded.size() + position)
                                  : recorded.value(position);

        for (const QStringList &step : std::as_const(steps)) {
            if (step.value(0) == u"click")
                QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER), step.mid(1)));
            else
                QVERIFY(runTool(QStringLiteral("wtype"), step));
        }
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), pasted, 5000);
        QCOMPARE(field.keys().value(field.keys().size() - 1), QStringLiteral("Ctrl+V"));
        QTRY_VERIFY_WITH_TIMEOUT(showsNoStrip(screen(), before), 5000);
        // The paste is not recorded again: the history stays as it was.
        QTest::qWait(1500);
        QCOMPARE(texts(), recorded);
    }

    void theStripIsSharpAtTheOutputsScale_data()
    {
        QTest::addColumn<int>("scale");
        // Whether the output takes its scale while the strip is shown.
        QTest::addColumn<bool>("whileShown");
        QTest::addRow("scale 1") << 1 << false;
        QTest::addRow("scale 2") << 2 << false;
        QTest::addRow("scale 2, set while shown") << 2 << true;
    }

    // On a scaled output the strip is as large as on any other, in the compositor's
    // units, and drawn in the output's pixels; the pointer's points are the units.
    void theStripIsSharpAtTheOutputsScale()
    {
        QFETCH(int, scale);
        QFETCH(bool, whileShown);
        if (const QString why = whyNoPasteCheck(); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (!whileShown)
            QVERIFY(setOutputScale(scale));
        TestWindow field;
        QImage before;
        QStringList recorded;
        if (!openStripOver(
                field, {QStringLiteral("alpha ✓"), QStringLiteral("beta")}, before, recorded))
            return;
        if (whileShown)
            QVERIFY(setOutputScale(scale));

        const QSize pixels = logicalOutput * scale;
        QVERIFY(QTest::qWaitFor([&] { return screen().size() == pixels; }, 10000));
        const QImage shot = settledScreen();
        QCOMPARE(stripTop(shot), expectedStripTop(pixels));
        QVERIFY2(textSharpness(shot, scale) > 0.7, "the cards' text is blurred");
        // The cards begin where they do at scale 1, 24 units from the edge.
        QCOMPARE(firstCardEdge(shot, scale), 24.0);

        // A click on the second card, in the compositor's units, pastes it.
        QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER),
            {QStringLiteral("400"), QStringLiteral("650")}));
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), recorded.value(1), 5000);
    }

    // The compositor going away while the strip is shown with its card menu open costs
    // Corvel nothing: it says so once, the strip is closed, and it shows again once a
    // compositor is back.
    void theStripShowsAgainAfterTheCompositorWentAway()
    {
        if (const QString why = whyNoPasteCheck(); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (qEnvironmentVariableIsSet("CORVEL_WAYLAND_DISPLAY"))
            QSKIP("the compositor is not the test's own to stop");
        QProcessEnvironment environment = this->environment();
        // Qt's own connection to the compositor would end the program with it: here Qt
        // draws nowhere, and the strip has its own connection, as everything else.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QVERIFY(m_home->start(environment, QProcess::MergedChannels));
        waitUntilRecording();
        const QImage before = settledScreen();
        toggle();
        QVERIFY(QTest::qWaitFor([&] { return showsStrip(screen(), before); }, 10000));
        QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER),
            {QStringLiteral("150"), QStringLiteral("650"), QStringLiteral("right")}));
        QTest::qWait(500);

        m_session.compositor().stop();
        QTest::qWait(1000);
        QCOMPARE(m_home->corvel().state(), QProcess::Running);
        QCOMPARE(m_session.compositor().start(), QString());
        const QImage restarted = settledScreen();
        // The first toggle opens it: the strip was closed with the connection.
        toggle();
        QVERIFY2(QTest::qWaitFor([&] { return showsStrip(screen(), restarted); }, 10000),
            "the strip did not show again");
        // Its menu opens in it again, and it has the keys.
        const QImage strip = screen();
        QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER),
            {QStringLiteral("150"), QStringLiteral("650"), QStringLiteral("right")}));
        const QRect menu(150, 650, 100, 60);
        QVERIFY(QTest::qWaitFor([&] { return screen().copy(menu) != strip.copy(menu); }, 5000));
        QVERIFY(runTool(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Escape")}));
        QVERIFY(runTool(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Escape")}));
        QVERIFY(QTest::qWaitFor([&] { return showsNoStrip(screen(), restarted); }, 5000));

        const QString output = QString::fromUtf8(m_home->corvel().readAll());
        QCOMPARE(
            output.count(QStringLiteral("overlay's connection to the compositor was lost")), 1);
        QCOMPARE(m_home->corvel().state(), QProcess::Running);
    }

    void aWheelNotchScrollsTheCardsAsOnX11_data()
    {
        // What the wheel reports: its motion in surface units, and its notches.
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("notches");
        // How far the cards move, in the compositor's units: 120 a notch, as X11's
        // wheel events move them.
        QTest::addColumn<int>("moved");
        QTest::addRow("a notch of 15 units, as libinput tells it") << 15.0 << 1 << 120;
        QTest::addRow("a notch of 10 units") << 10.0 << 1 << 120;
        QTest::addRow("two notches at once") << 30.0 << 2 << 240;
        QTest::addRow("10 units without notches") << 10.0 << 0 << 120;
    }

    void aWheelNotchScrollsTheCardsAsOnX11()
    {
        QFETCH(double, value);
        QFETCH(int, notches);
        QFETCH(int, moved);
        if (const QString why = whyNoPasteCheck(); !why.isEmpty())
            QSKIP(qPrintable(why));
        TestWindow field;
        QImage before;
        QStringList recorded;
        QStringList copies;
        for (int i = 1; i <= 10; ++i)
            copies.append(QStringLiteral("card %1").arg(i));
        if (!openStripOver(field, copies, before, recorded))
            return;
        // The pointer rests right of the part compared: the card under it is lit.
        QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER),
            {QStringLiteral("1200"), QStringLiteral("650"), QStringLiteral("none")}));
        const QImage still = settledScreen();
        QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER),
            {QStringLiteral("1200"), QStringLiteral("650"), QStringLiteral("wheel"),
                QString::number(value), QString::number(notches)}));
        // The row's content moved left by that much.
        const QRect compared(150, 560, 700, 200);
        const QImage expected = still.copy(compared.translated(moved, 0));
        QImage row;
        (void)QTest::qWaitFor(
            [&] { return (row = settledScreen().copy(compared)) == expected; }, 5000);
        QCOMPARE(row, expected);
    }

    // The card menu and the new-pinboard dialog are windows of their own, drawn in the
    // strip's surface and reached there with the pointer and the keys.
    void theCardMenuOpensInTheStrip()
    {
        if (const QString why = whyNoPasteCheck(); !why.isEmpty())
            QSKIP(qPrintable(why));
        TestWindow field;
        QImage before;
        QStringList recorded;
        if (!openStripOver(field, {QStringLiteral("from the menu")}, before, recorded))
            return;
        const QImage strip = screen();
        QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER),
            {QStringLiteral("150"), QStringLiteral("650"), QStringLiteral("right")}));
        // The menu opens where the card was clicked, and the strip stays.
        const QRect menu(150, 650, 100, 60);
        QTRY_VERIFY_WITH_TIMEOUT(screen().copy(menu) != strip.copy(menu), 5000);
        QVERIFY(showsStrip(screen(), before));
        // Its second entry pastes as plain text.
        QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER),
            {QStringLiteral("200"), QStringLiteral("683")}));
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), QStringLiteral("from the menu"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(showsNoStrip(screen(), before), 5000);
    }

    void aPinboardIsNamedInTheStrip()
    {
        if (screen().isNull())
            QSKIP("the compositor lets no client capture the screen");
        const QImage before = settledScreen();
        startCorvel();
        waitUntilRecording();

        toggle();
        QTRY_VERIFY_WITH_TIMEOUT(showsStrip(screen(), before), 10000);
        // The add button beside the history tab, then the name typed into the dialog.
        QVERIFY(runTool(QStringLiteral(CORVEL_WAYLAND_POINTER),
            {QStringLiteral("449"), QStringLiteral("493")}));
        QTest::qWait(500);
        QVERIFY(runTool(QStringLiteral("wtype"), {QStringLiteral("Work ✓")}));
        QVERIFY(runTool(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Return")}));
        QTRY_COMPARE_WITH_TIMEOUT(pinboards(), QStringList {QStringLiteral("Work ✓")}, 5000);
        // The strip is still open, with the keys, once the dialog's frame is gone:
        // Escape closes it.
        QTRY_VERIFY_WITH_TIMEOUT(showsStrip(screen(), before), 5000);
        QVERIFY(runTool(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(showsNoStrip(screen(), before), 5000);
    }
};

CORVEL_TEST(WaylandStripTest);
#include "waylandstriptest.moc"
