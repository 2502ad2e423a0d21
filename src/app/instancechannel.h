#pragma once

#include "model/error.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// One Corvel per session, reachable from outside: the running one listens on a local
// socket that only this user can reach, and a later start hands it a command
// ("show" or "toggle") instead of running twice. Anything else on the socket, or
// from another user, is ignored.
class InstanceChannel final : public QObject
{
    Q_OBJECT

public:
    enum class Command { show, toggle };
    Q_ENUM(Command)

    explicit InstanceChannel(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~InstanceChannel() override;

    // $XDG_RUNTIME_DIR/Corvel/instance.
    [[nodiscard]] static QString defaultSocketPath();

    // Only while holding the session's instance lock: a socket left behind by a
    // Corvel that was killed is replaced.
    [[nodiscard]] Result<void> listen();

    // Hands the command to the running Corvel and waits for it to be taken; retries
    // while that one is still starting, for at most `timeout` (a zero timeout tries
    // once). Needs no application object and no event loop.
    [[nodiscard]] static Result<void> send(Command command, const QString &socketPath,
        std::chrono::milliseconds timeout = std::chrono::seconds(3));

Q_SIGNALS:
    void commandReceived(InstanceChannel::Command command);

private:
    void accept();
    void read(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    // Connected peers of this user, oldest first.
    QList<QLocalSocket *> m_peers;
};
