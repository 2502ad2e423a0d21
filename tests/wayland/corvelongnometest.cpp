#include "headlesscompositor.h"
#include "testregistry.h"
#include "waylandsupport.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <tuple>

using namespace WaylandTest;

// The real program in a GNOME session: mutter offers no clipboard-manager protocol,
// so Corvel takes the X11 backend through mutter's XWayland, with Qt on X11 for the
// window in front, the paste key and the strip, as `corvel --status` says.
class CorvelOnGnomeTest : public QObject
{
    Q_OBJECT

    HeadlessCompositor m_mutter {HeadlessCompositor::Kind::mutter};
    QString m_display;
    QString m_authority;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_corvel;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // As the desktop starts it: the session says Wayland, Qt is left to choose.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_mutter.socket());
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("XAUTHORITY"), m_authority);
        environment.insert(QStringLiteral("HOME"), m_home->path());
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(QLatin1String(folder), m_home->filePath(QLatin1String(folder)));
        return environment;
    }

    QString databasePath() const
    {
        return m_home->filePath(QStringLiteral("XDG_DATA_HOME/Corvel/history.sqlite3"));
    }

    QStringList texts() const
    {
        const QString name = QUuid::createUuid().toString();
        QStringList result;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(databasePath());
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (database.open()) {
                QSqlQuery query(database);
                query.exec(QStringLiteral("SELECT textValue FROM HistoryRecord"));
                while (query.next())
                    result.append(query.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (HeadlessCompositor::isKWin())
            QSKIP("starts a mutter of its own, once: under sway's run");
        if (const QString why = m_mutter.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(QTest::qWaitFor([this] { return !m_mutter.x11Display().first.isEmpty(); }, 10000));
        std::tie(m_display, m_authority) = m_mutter.x11Display();
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            QVERIFY(QDir().mkpath(m_home->filePath(QLatin1String(folder))));
        QFile::setPermissions(m_home->filePath(QStringLiteral("XDG_RUNTIME_DIR")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(m_home->filePath(QStringLiteral("XDG_CONFIG_HOME/Corvel/Corvel.conf")));
        QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nCorvel.OnboardingAcknowledged.v1=true\n");
    }

    void cleanup()
    {
        if (m_corvel && m_corvel->state() != QProcess::NotRunning) {
            m_corvel->terminate();
            if (!m_corvel->waitForFinished(10000))
                m_corvel->kill();
        }
        m_corvel.reset();
        m_home.reset();
    }

    void statusNamesTheX11BackendThroughXWayland()
    {
        QProcess status;
        status.setProcessEnvironment(environment());
        status.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--status")});
        QVERIFY(status.waitForFinished(20000));
        QCOMPARE(status.exitCode(), 0);
        const QStringList lines
            = QString::fromUtf8(status.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("Backend: X11, for a Wayland session "
                                                          "where the compositor offers no "
                                                          "clipboard-manager protocol")),
            qPrintable(lines.join(u'\n')));
        QVERIFY2(
            lines.value(1).endsWith(QStringLiteral("through XWayland at DISPLAY=") + m_display),
            qPrintable(lines.value(1)));
        QVERIFY(lines.contains(QStringLiteral("  read the clipboard: yes")));
        QVERIFY(lines.contains(QStringLiteral("  know the source application: yes")));
        // Mutter gives XWayland the keys only while an X11 window has the focus: the
        // desktop's own shortcut opens the history.
        QVERIFY(lines.contains(QStringLiteral("  global hot key: no (XWayland gets the keys only "
                                              "while an X11 window is in front)")));
        QVERIFY(lines.last().startsWith(QStringLiteral("Hot key: none; bind a key")));
    }

    // What the running program can do is what --status said: its window parts reach
    // the X server, and an X11 copy is recorded.
    void runsAsItsStatusSays()
    {
        m_corvel = std::make_unique<QProcess>();
        m_corvel->setProcessEnvironment(environment());
        m_corvel->start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(m_corvel->waitForStarted());
        // The backend and what it cannot do are logged before the history opens.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(databasePath()), 20000);
        const QString log = QString::fromUtf8(m_corvel->readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("Backend: X11")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("know the source application")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("post the paste key")), qPrintable(log));

        QProcessEnvironment x11 = QProcessEnvironment::systemEnvironment();
        x11.insert(QStringLiteral("DISPLAY"), m_display);
        x11.insert(QStringLiteral("XAUTHORITY"), m_authority);
        bool recorded = false;
        for (int attempt = 0; attempt < 20 && !recorded; ++attempt) {
            const QString copy = QStringLiteral("copied in XWayland %1").arg(attempt);
            QProcess xclip;
            xclip.setProcessEnvironment(x11);
            xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                    QStringLiteral("-loops"), QStringLiteral("1"), QStringLiteral("-quiet")});
            QVERIFY(xclip.waitForStarted());
            xclip.write(copy.toUtf8());
            xclip.closeWriteChannel();
            recorded = QTest::qWaitFor([&] { return texts().contains(copy); }, 1000);
            xclip.kill();
            xclip.waitForFinished();
        }
        QVERIFY2(recorded, "corvel recorded no copy made in XWayland");
        QCOMPARE(m_corvel->state(), QProcess::Running);
    }
};

CORVEL_TEST(CorvelOnGnomeTest);
#include "corvelongnometest.moc"
