#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

// Another process holding the write lock of a history database for `hold`, as a
// second program on the same file would. Holding it once the constructor returned
// (isHeld()); the process is waited for, or killed, when the guard goes.
class ForeignWriteLock final
{
public:
    ForeignWriteLock(const QString &database, std::chrono::milliseconds hold)
    {
        m_process.start(
            QStringLiteral(CORVEL_HOLD_WRITE_LOCK), {database, QString::number(hold.count())});
        if (!m_process.waitForStarted())
            return;
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(5000);
        m_held = m_process.readLine() == "locked\n";
    }
    ~ForeignWriteLock()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
    ForeignWriteLock(const ForeignWriteLock &) = delete;
    ForeignWriteLock &operator=(const ForeignWriteLock &) = delete;

    [[nodiscard]] bool isHeld() const { return m_held; }
    // Whether it let go as it should have.
    [[nodiscard]] bool isReleased() const
    {
        return m_process.state() == QProcess::NotRunning
            && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    bool m_held = false;
};
