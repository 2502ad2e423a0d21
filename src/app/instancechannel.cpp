#include "app/instancechannel.h"

#include "app/applog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qsizetype longestCommand = 16;

QByteArray commandText(InstanceChannel::Command command)
{
    return command == InstanceChannel::Command::toggle ? QByteArrayLiteral("toggle\n")
                                                       : QByteArrayLiteral("show\n");
}

// The peer's user, from the kernel: a socket file's mode is no proof of who connects.
bool sameUser(const QLocalSocket *socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(
               int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size)
        == 0
        && credentials.uid == ::geteuid();
}

} // namespace

InstanceChannel::InstanceChannel(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{ }

InstanceChannel::~InstanceChannel()
{
    if (m_server)
        m_server->close();
}

QString InstanceChannel::defaultSocketPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
        + QStringLiteral("/Corvel/instance");
}

Result<void> InstanceChannel::listen()
{
    const QString folder = QFileInfo(m_socketPath).path();
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return fail(Error::Kind::fileSystem, folder + QStringLiteral(": cannot make it private"));
    // Only the lock holder gets here, so whatever is at the path is left over.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath))
        return fail(
            Error::Kind::fileSystem, m_socketPath + QStringLiteral(": ") + m_server->errorString());
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return {};
}

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket)) {
            qCWarning(corvelApp, "Refused a command from another user");
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // A peer that says nothing useful is not waited for.
        QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
        read(socket);
    }
}

void InstanceChannel::read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > longestCommand)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(longestCommand + 1);
    std::optional<Command> command;
    if (line == commandText(Command::show))
        command = Command::show;
    else if (line == commandText(Command::toggle))
        command = Command::toggle;
    if (!command) {
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT commandReceived(*command);
}

Result<void> InstanceChannel::send(
    Command command, const QString &socketPath, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QString failure;
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(commandText(command));
            if (socket.waitForBytesWritten(1000)) {
                while (!socket.canReadLine() && socket.waitForReadyRead(1000)) { }
                if (socket.readLine() == "ok\n")
                    return {};
            }
        }
        failure = socket.errorString();
        if (deadline.hasExpired())
            break;
        // The running one may still be starting: its socket comes right after the lock.
        QThread::msleep(50);
    }
    return fail(Error::Kind::fileSystem, socketPath + QStringLiteral(": ") + failure);
}
