#include "clipboardowners.h"
#include "clipboardtool.h"
#include "pastetargets.h"
#include "testregistry.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace E2e;

namespace {

struct Geometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a window lies, as the window manager placed it.
std::optional<Geometry> geometryOf(quint32 window)
{
    const ToolResult result = runTool(QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (result.exitCode != 0)
        return std::nullopt;
    Geometry geometry;
    for (const QByteArray &line : result.output.split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() != 2)
            continue;
        const int value = pair.at(1).toInt();
        if (pair.at(0) == "X")
            geometry.x = value;
        else if (pair.at(0) == "Y")
            geometry.y = value;
        else if (pair.at(0) == "WIDTH")
            geometry.width = value;
        else if (pair.at(0) == "HEIGHT")
            geometry.height = value;
    }
    return geometry;
}

bool keys(const QString &combination)
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), combination}).exitCode == 0;
}

} // namespace

// The overlay of the real corvel executable: the hot key opens it over a focused
// zenity field, the keys of the overlay pick what is pasted into that field.
class OverlayEndToEndTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ClipboardOwners> m_owners;
    std::unique_ptr<QProcess> m_corvel;

    QString databasePath() const
    {
        return m_home->filePath(QStringLiteral("data/Corvel/history.sqlite3"));
    }

    QStringList recordedTexts() const
    {
        const QString name = QUuid::createUuid().toString();
        QStringList texts;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(databasePath());
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (database.open()) {
                QSqlQuery query(database);
                query.exec(QStringLiteral("SELECT textValue FROM HistoryRecord"));
                while (query.next())
                    texts.append(query.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(name);
        return texts;
    }

    // Copies text from another client and waits until corvel has recorded it.
    [[nodiscard]] bool copy(const QString &text)
    {
        if (m_owners->start({}, {{"UTF8_STRING", text.toUtf8()}}) <= 0)
            return false;
        return QTest::qWaitFor([&] { return recordedTexts().contains(text); }, 10000);
    }

    [[nodiscard]] QProcessEnvironment corvelEnvironment() const
    {
        return E2e::corvelEnvironment(m_home->path());
    }

    // Runs `corvel` with arguments as a later start; what it wrote to its error output.
    [[nodiscard]] std::optional<QByteArray> laterStart(const QStringList &arguments) const
    {
        QProcess later;
        later.setProcessEnvironment(corvelEnvironment());
        later.start(QStringLiteral(CORVEL_EXECUTABLE), arguments);
        if (!later.waitForFinished(10000) || later.exitStatus() != QProcess::NormalExit
            || later.exitCode() != 0)
            return std::nullopt;
        return later.readAllStandardError();
    }

    void startCorvel()
    {
        const QProcessEnvironment environment = corvelEnvironment();
        E2e::acknowledgeWelcome(m_home->path(), true);
        m_corvel = std::make_unique<QProcess>();
        m_corvel->setProcessEnvironment(environment);
        m_corvel->setProcessChannelMode(QProcess::ForwardedChannels);
        m_corvel->start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(m_corvel->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(databasePath()), 10000);
        // Copies made before the watcher runs go unseen: probe until one is recorded.
        bool recording = false;
        for (int attempt = 0; attempt < 30 && !recording; ++attempt)
            recording = copy(QStringLiteral("probe %1").arg(attempt));
        QVERIFY2(recording, "corvel never recorded a copy");
        for (const QString &text :
            {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")})
            QVERIFY(copy(text));
    }

    // Presses the hot key over the field and waits for the overlay to take the focus.
    [[nodiscard]] std::optional<quint32> openOverlay(quint32 field)
    {
        if (!activateWindow(field) || !keys(QStringLiteral("super+shift+v")))
            return std::nullopt;
        std::optional<quint32> overlay;
        const bool opened = QTest::qWaitFor(
            [&] {
                overlay = activeWindow();
                return overlay && *overlay != field;
            },
            10000);
        if (!opened)
            return std::nullopt;
        return overlay;
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        QVERIFY(QDir().mkpath(m_home->filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(m_home->filePath(QStringLiteral("runtime")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_owners = std::make_unique<ClipboardOwners>(
            QStringLiteral(CORVEL_CLIPBOARD_OWNER), m_home->path());
        startCorvel();
    }

    void cleanup()
    {
        if (m_corvel && m_corvel->state() != QProcess::NotRunning) {
            m_corvel->terminate();
            if (!m_corvel->waitForFinished(5000))
                m_corvel->kill();
        }
        m_corvel.reset();
        m_owners.reset();
        m_home.reset();
    }

    void opensAtTheBottomAndClosesBackToTheField()
    {
        GtkTextField field;
        QVERIFY(field.start());
        const std::optional<quint32> overlay = openOverlay(field.window());
        QVERIFY(overlay);
        const std::optional<Geometry> geometry = geometryOf(*overlay);
        QVERIFY(geometry);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(geometry->x, available.x());
        QCOMPARE(geometry->width, available.width());
        QCOMPARE(geometry->height, std::min(332, available.height()));
        QCOMPARE(geometry->y + geometry->height, available.y() + available.height());

        QVERIFY(keys(QStringLiteral("Escape")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);

        // The hot key toggles: twice leaves it closed, the field keeps the focus.
        QVERIFY(openOverlay(field.window()));
        QVERIFY(keys(QStringLiteral("super+shift+v")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);
        QTest::qWait(300);
        QCOMPARE(activeWindow(), std::optional(field.window()));
    }

    // A desktop without global grabs binds `corvel --toggle`; a second plain start shows
    // the running Corvel's history. Either exits at once, and one Corvel keeps running.
    void laterStartsReachTheRunningCorvel()
    {
        GtkTextField field;
        QVERIFY(field.start());
        QVERIFY(activateWindow(field.window()));

        QVERIFY(laterStart({QStringLiteral("--toggle")}));
        QTRY_VERIFY_WITH_TIMEOUT(activeWindow() && *activeWindow() != field.window(), 5000);
        const std::optional<quint32> overlay = activeWindow();
        QCOMPARE(geometryOf(*overlay)->height,
            std::min(332, QGuiApplication::primaryScreen()->availableGeometry().height()));

        QVERIFY(laterStart({QStringLiteral("--toggle")}));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);

        const std::optional<QByteArray> said = laterStart({});
        QVERIFY(said);
        QVERIFY2(said->contains("already running"), said->constData());
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), overlay, 5000);
        // Shown already: showing again keeps it open.
        QVERIFY(laterStart({}));
        QTest::qWait(300);
        QCOMPARE(activeWindow(), overlay);
        QCOMPARE(m_corvel->state(), QProcess::Running);
    }

    void keysPickWhatIsPasted_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("pasted");
        QTest::addRow("Return: the newest")
            << QStringList {QStringLiteral("Return")} << QStringLiteral("third");
        QTest::addRow("Ctrl+2: the second")
            << QStringList {QStringLiteral("ctrl+2")} << QStringLiteral("second");
        QTest::addRow("right, right, Return: the third") << QStringList {QStringLiteral("Right"),
            QStringLiteral("Right"), QStringLiteral("Return")}
                                                         << QStringLiteral("first");
    }

    void keysPickWhatIsPasted()
    {
        QFETCH(QStringList, presses);
        QFETCH(QString, pasted);
        GtkTextField field;
        QVERIFY(field.start());
        QVERIFY(openOverlay(field.window()));
        for (const QString &press : presses)
            QVERIFY(keys(press));
        // The paste activates the field again and types Ctrl+V there.
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);
        QTest::qWait(300);
        QCOMPARE(field.finish(), std::optional(pasted));
    }

    // The user copies and at once asks for the history: what they just copied comes
    // first, not the item before it.
    void copyJustBeforeTheHotKeyIsTheFirstCard()
    {
        GtkTextField field;
        QVERIFY(field.start());
        QVERIFY(activateWindow(field.window()));
        QVERIFY(m_owners->start({}, {{"UTF8_STRING", QByteArrayLiteral("copied just now")}}) > 0);
        QTest::qWait(50);
        QVERIFY(openOverlay(field.window()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), std::optional(field.window()), 5000);
        QTest::qWait(300);
        QCOMPARE(field.finish(), std::optional(QStringLiteral("copied just now")));
    }
};

CORVEL_TEST(OverlayEndToEndTest);
#include "overlayendtoendtest.moc"
