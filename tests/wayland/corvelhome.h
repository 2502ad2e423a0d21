#pragma once

#include "waylandsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

namespace WaylandTest {

// A HOME of its own for the real program, with the welcome acknowledged, and what it
// recorded read straight from its database file. Ends the program when it goes.
class CorvelHome final
{
public:
    CorvelHome()
    {
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            QDir().mkpath(m_home.filePath(QLatin1String(folder)));
        QFile::setPermissions(m_home.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The welcome window would stand in the way of nothing here, but it waits.
        QFile settings(m_home.filePath(QStringLiteral("XDG_CONFIG_HOME/Corvel/Corvel.conf")));
        QDir().mkpath(QFileInfo(settings).path());
        m_valid = settings.open(QIODevice::WriteOnly)
            && settings.write("[General]\nCorvel.OnboardingAcknowledged.v1=true\n") > 0;
    }
    ~CorvelHome()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
        }
    }
    CorvelHome(const CorvelHome &) = delete;
    CorvelHome &operator=(const CorvelHome &) = delete;

    [[nodiscard]] bool isValid() const { return m_valid && m_home.isValid(); }
    [[nodiscard]] bool prepare() const { return isValid(); }
    [[nodiscard]] QString path() const { return m_home.path(); }
    [[nodiscard]] QString filePath(const QString &relative) const
    {
        return m_home.filePath(relative);
    }

    // The test's environment with HOME and the XDG folders here.
    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(QLatin1String(folder), m_home.filePath(QLatin1String(folder)));
        return environment;
    }

    // The same in a native Wayland session without XWayland.
    [[nodiscard]] QProcessEnvironment waylandEnvironment() const
    {
        QProcessEnvironment environment = this->environment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        return environment;
    }

    [[nodiscard]] QString databasePath() const
    {
        return m_home.filePath(QStringLiteral("XDG_DATA_HOME/Corvel/history.sqlite3"));
    }

    // The first column of a query of its database, read as a text, row by row.
    [[nodiscard]] QStringList values(const QString &query) const
    {
        const QString name = QUuid::createUuid().toString();
        QStringList result;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(databasePath());
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (database.open()) {
                QSqlQuery rows(database);
                rows.exec(query);
                while (rows.next())
                    result.append(rows.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }

    // The texts recorded, the last used first.
    [[nodiscard]] QStringList texts() const
    {
        return values(
            QStringLiteral("SELECT textValue FROM HistoryRecord ORDER BY lastUsedAt DESC"));
    }

    // What `corvel --status` prints in that environment, line by line; nothing when it
    // failed.
    [[nodiscard]] static QStringList status(const QProcessEnvironment &environment)
    {
        QProcess status;
        status.setProcessEnvironment(environment);
        status.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--status")});
        if (!status.waitForFinished(20000) || status.exitStatus() != QProcess::NormalExit
            || status.exitCode() != 0)
            return {};
        return QString::fromUtf8(status.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Starts the program here; false when it did not start or opened no history. Its
    // output goes to the test's, or is kept to be read.
    [[nodiscard]] bool start(const QProcessEnvironment &environment,
        QProcess::ProcessChannelMode output = QProcess::ForwardedChannels)
    {
        QProcess &program = corvel();
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(output);
        program.start(QStringLiteral(CORVEL_EXECUTABLE), {});
        return program.waitForStarted()
            && QTest::qWaitFor([this] { return QFile::exists(databasePath()); }, 20000);
    }

    // Copies with wl-copy until the program records one: until its reader is connected
    // a copy may go unseen.
    [[nodiscard]] bool copyUntilRecorded() const
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QString probe = QStringLiteral("probe %1").arg(attempt);
            if (!runTool(QStringLiteral("wl-copy"), {probe}))
                return false;
            if (QTest::qWaitFor([&] { return texts().contains(probe); }, 1000))
                return true;
        }
        return false;
    }

    // The program running in this home, made on first use.
    [[nodiscard]] QProcess &corvel()
    {
        if (!process)
            process = std::make_unique<QProcess>();
        return *process;
    }

    // The program running in this home, if a test started it.
    std::unique_ptr<QProcess> process;

private:
    QTemporaryDir m_home;
    bool m_valid = false;
};

} // namespace WaylandTest
