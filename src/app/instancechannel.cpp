#include "app/instancechannel.h"

#include "app/applog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr qsizetype longestCommand = 16;
// Later starts come one at a time; a flood of peers that connect and wait must not
// take every descriptor of the process, where the next accept would fail and end
// the listening for good.
constexpr qsizetype mostPeers = 16;

// Used by both sides, so they cannot drift apart. The newline is part of the command, as read()
// waits for a whole line.
QByteArray commandText(InstanceChannel::Command command)
{
    return command == InstanceChannel::Command::toggle ? QByteArrayLiteral("toggle\n")
                                                       : QByteArrayLiteral("show\n");
}

// The peer's user, from the kernel: a socket file's mode is no proof of who connects.
bool sameUser(const QLocalSocket *socket)
{
    // If the kernel gives no answer the result is false, so an unidentified peer is refused.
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
    // The folder is restricted to its owner before the socket is created in it. mkpath also
    // succeeds for an existing folder, whose permissions are then set anew.
    const QString folder = QFileInfo(m_socketPath).path();
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return fail(Error::Kind::fileSystem, folder + QStringLiteral(": cannot make it private"));
    // Only the lock holder gets here, so whatever is at the path is left over.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket file with this access.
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
        // The newest peer is served: a start that just connected is heard, one that has
        // waited longest without a word goes.
        if (m_peers.size() >= mostPeers)
            m_peers.takeFirst()->abort();
        m_peers.append(socket);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_peers.removeOne(socket); });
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
    // Served: no longer a waiting peer that a flood may push out mid-answer.
    m_peers.removeOne(socket);
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT commandReceived(*command);
}

namespace {

constexpr std::chrono::milliseconds answerTime {1000};

// One attempt; nothing when the command was taken. connected says whether the running
// Corvel was reached, after which the command is not sent again: it may yet be taken.
std::optional<QString> sendOnce(
    const QByteArray &path, const QByteArray &text, const QDeadlineTimer &deadline, bool &connected)
{
    connected = false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return QStringLiteral("the path is too long for a socket");
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const auto closeSocket = qScopeGuard([socket] { ::close(socket); });
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    connected = true;
    // A Corvel reached is given a moment to answer, however little time was left.
    const QDeadlineTimer answerBy
        = deadline.remainingTime() < answerTime.count() ? QDeadlineTimer(answerTime) : deadline;
    for (qsizetype written = 0; written < text.size();) {
        const ssize_t sent = ::send(
            socket, text.constData() + written, size_t(text.size() - written), MSG_NOSIGNAL);
        if (sent < 0 && errno != EINTR)
            return QString::fromLocal8Bit(std::strerror(errno));
        written += std::max<ssize_t>(sent, 0);
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= longestCommand) {
        pollfd readable {socket, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(std::max<qint64>(answerBy.remainingTime(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        if (ready == 0)
            return QStringLiteral("no answer in time");
        char buffer[longestCommand];
        const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        if (received == 0)
            break;
        answer.append(buffer, received);
    }
    if (answer == "ok\n")
        return std::nullopt;
    return QStringLiteral("the command was not taken");
}

} // namespace

Result<void> InstanceChannel::send(
    Command command, const QString &socketPath, std::chrono::milliseconds timeout)
{
    // Plain sockets, no Qt event loop: a later start asks this before it has an
    // application object, so it needs no display, fonts or plug-ins.
    const QDeadlineTimer deadline(timeout);
    const QByteArray path = QFile::encodeName(socketPath);
    for (;;) {
        bool connected = false;
        const std::optional<QString> failure
            = sendOnce(path, commandText(command), deadline, connected);
        if (!failure)
            return {};
        // The running one may still be starting: its socket comes right after the lock.
        if (connected || deadline.hasExpired())
            return fail(Error::Kind::fileSystem, socketPath + QStringLiteral(": ") + *failure);
        ::usleep(50'000);
    }
}
