#pragma once

#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

// Starts real CLIPBOARD owners as separate X clients (the test owner program, or
// xclip) and stops every one still running when it goes away.
class ClipboardOwners final
{
public:
    using Served = QList<std::pair<QByteArray, QByteArray>>;

    // ownerProgram: the test owner's path; files it serves go into directory.
    ClipboardOwners(QString ownerProgram, QString directory)
        : m_ownerProgram(std::move(ownerProgram))
        , m_directory(std::move(directory))
    { }
    ClipboardOwners(const ClipboardOwners &) = delete;
    ClipboardOwners &operator=(const ClipboardOwners &) = delete;
    ~ClipboardOwners() { stopAll(); }

    // Starts an owner serving each target's bytes and returns once it owns the
    // clipboard, with the CLOCK_MONOTONIC nanoseconds at which it took it; -1 on failure.
    // The process is handed out for tests that watch the owner itself.
    qint64 start(const QStringList &options, const Served &served, QProcess **started = nullptr)
    {
        QStringList arguments = options;
        for (const auto &[target, bytes] : served) {
            const QString path = m_directory
                + QStringLiteral("/served-%1-%2").arg(m_processes.size()).arg(arguments.size());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return -1;
            arguments.append(QString::fromUtf8(target) + u'=' + path);
        }
        QProcess &process = add();
        if (started)
            *started = &process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(m_ownerProgram, arguments);
        if (!QTest::qWaitFor(
                [&process] {
                    return process.canReadLine() || process.state() == QProcess::NotRunning;
                },
                10000)
            || !process.canReadLine())
            return -1;
        const QByteArray line = process.readLine().trimmed();
        if (!line.startsWith("ready "))
            return -1;
        return line.sliced(6).toLongLong();
    }

    // xclip serving one target from a file, kept in the foreground so that it can be stopped.
    bool startXclip(const QByteArray &target, const QByteArray &bytes, QProcess **started = nullptr)
    {
        const QString path
            = m_directory + QStringLiteral("/xclip-input-%1").arg(m_processes.size());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size())
            return false;
        file.close();
        QProcess &xclip = add();
        if (started)
            *started = &xclip;
        xclip.start(QStringLiteral("xclip"),
            {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-t"), QString::fromUtf8(target), QStringLiteral("-i"), path});
        return xclip.waitForStarted();
    }

    void stopAll()
    {
        for (const auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        m_processes.clear();
    }

private:
    QProcess &add()
    {
        m_processes.push_back(std::make_unique<QProcess>());
        return *m_processes.back();
    }

    QString m_ownerProgram;
    QString m_directory;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
