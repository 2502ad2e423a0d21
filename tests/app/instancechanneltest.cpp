/*
 * Checks how a later start hands its command to a running instance over a local socket, and how it
 * fails when nobody takes it. The channel listens on the test's thread and needs that thread's
 * event loop, while the blocking send runs on a thread of its own through sendLater. A test
 * therefore lets finished turn the loop until the future is ready and only then calls get, which
 * would otherwise block the loop that has to answer.
 */
#include "app/instancechannel.h"

#include "testregistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <future>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Needed to carry the command in a QVariant, as the data table and the recorded signal arguments
// do.
Q_DECLARE_METATYPE(InstanceChannel::Command)

class InstanceChannelTest : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> m_folder;

    // init does not make the Corvel folder: listen has to, and a test without a channel makes it
    // itself.
    QString socketPath() const { return m_folder->filePath(QStringLiteral("Corvel/instance")); }

    // send() blocks its thread, and the listening channel lives on this one.
    std::future<Result<void>> sendLater(
        InstanceChannel::Command command, std::chrono::milliseconds timeout = 3s)
    {
        // Worked out on the calling thread and captured by value, so the sending thread never
        // touches m_folder.
        const QString path = socketPath();
        // A future from std::async waits in its destructor, so a test that returns early still
        // stays until send has come back.
        return std::async(std::launch::async,
            [command, path, timeout] { return InstanceChannel::send(command, path, timeout); });
    }

    static bool finished(const std::future<Result<void>> &future)
    {
        // A wait of zero only polls, and qWaitFor runs the event loop between polls. The ten
        // seconds leave room beyond the longest send used here, three seconds.
        return QTest::qWaitFor(
            [&future] { return future.wait_for(0s) == std::future_status::ready; }, 10000);
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each test and each data row. emplace destroys the folder before it, with any
        // socket or file left inside.
        m_folder.emplace();
        QVERIFY(m_folder->isValid());
    }

    void commandsReachTheRunningInstance_data()
    {
        QTest::addColumn<InstanceChannel::Command>("command");
        QTest::addRow("show") << InstanceChannel::Command::show;
        QTest::addRow("toggle") << InstanceChannel::Command::toggle;
    }

    void commandsReachTheRunningInstance()
    {
        QFETCH(InstanceChannel::Command, command);
        InstanceChannel channel(socketPath());
        QVERIFY(channel.listen());
        QSignalSpy received(&channel, &InstanceChannel::commandReceived);
        auto sent = sendLater(command);
        QVERIFY(finished(sent));
        QVERIFY(sent.get());
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().value<InstanceChannel::Command>(), command);
        // The socket is the user's alone.
        QCOMPARE(QFile::permissions(m_folder->filePath(QStringLiteral("Corvel")))
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
    }

    void garbageIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addRow("unknown command") << QByteArray("quit\n");
        // The line starts with a known command, so matching only the beginning would wrongly
        // accept it.
        QTest::addRow("command with more after it") << QByteArray("toggle now\n");
        // Without a line end the command never completes, so the channel must give up by length
        // instead of waiting for more.
        QTest::addRow("no line end, too long") << QByteArray(4096, 't');
        // The length is given because the bytes start with a zero, where QByteArray would
        // otherwise end the text and send nothing.
        QTest::addRow("binary") << QByteArray("\0\xff\n", 3);
    }

    void garbageIsIgnored()
    {
        QFETCH(QByteArray, bytes);
        InstanceChannel channel(socketPath());
        QVERIFY(channel.listen());
        QSignalSpy received(&channel, &InstanceChannel::commandReceived);
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        QVERIFY(socket.waitForConnected(2000));
        socket.write(bytes);
        QVERIFY(socket.waitForBytesWritten(2000));
        // Both ends live on this thread, so the wait has to turn the event loop for the channel to
        // read the bytes and hang up.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(received.size(), 0);

        // The channel still works afterwards.
        auto sent = sendLater(InstanceChannel::Command::toggle);
        QVERIFY(finished(sent));
        QVERIFY(sent.get());
        QCOMPARE(received.size(), 1);
    }

    // Peers that connect and never write, by the hundred, as a runaway script makes
    // them, in a process with room for little more than their own ends: a later start
    // is heard while they wait, and the channel still listens after them.
    void aFloodOfSilentPeersShutsNoStartOut()
    {
        InstanceChannel channel(socketPath());
        QVERIFY(channel.listen());
        QSignalSpy received(&channel, &InstanceChannel::commandReceived);
        constexpr int peers = 200;
        rlimit previous {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &previous), 0);
        std::vector<int> held;
        // A failed check returns from the test at once. The guard then still closes the peers and
        // lifts the limit, which would otherwise hold for the tests that follow.
        const auto restore = qScopeGuard([&] {
            for (const int descriptor : held)
                ::close(descriptor);
            ::setrlimit(RLIMIT_NOFILE, &previous);
        });
        rlimit tight = previous;
        // With 10 entries in the folder, the limit becomes 10 + 200 + 40 = 250. The peers' own
        // ends take 200, so the channel cannot hold an accepted end for each of them as well. Only
        // the soft limit is lowered, so the old one can be set again.
        tight.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count() + peers + 40);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        for (int peer = 0; peer < peers; ++peer) {
            const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY2(descriptor >= 0, std::strerror(errno));
            held.push_back(descriptor);
            QVERIFY2(
                ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address)
                    == 0,
                std::strerror(errno));
            // Lets the channel accept as the peers arrive. The connects block on this same thread,
            // so a full queue of waiting connections would stall the test for good.
            QCoreApplication::processEvents();
        }
        auto during = sendLater(InstanceChannel::Command::toggle);
        QVERIFY(finished(during));
        QVERIFY(during.get());
        QCOMPARE(received.size(), 1);

        for (const int descriptor : held)
            ::close(descriptor);
        // Emptied so that the guard does not close these numbers a second time, when they may
        // belong to other files.
        held.clear();
        auto after = sendLater(InstanceChannel::Command::show);
        QVERIFY(finished(after));
        QVERIFY(after.get());
        QCOMPARE(received.size(), 2);
    }

    void aSocketLeftByAKilledInstanceIsReplaced()
    {
        {
            // This channel ends normally with the block. The plain file written below, in the
            // folder listen has made, is what the next channel has to replace.
            InstanceChannel killed(socketPath());
            QVERIFY(killed.listen());
        }
        // A plain file where the socket was, as a crash might leave.
        QFile leftover(socketPath());
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        InstanceChannel channel(socketPath());
        QVERIFY(channel.listen());
        QSignalSpy received(&channel, &InstanceChannel::commandReceived);
        auto sent = sendLater(InstanceChannel::Command::show);
        QVERIFY(finished(sent));
        QVERIFY(sent.get());
        QCOMPARE(received.size(), 1);
    }

    void anInstanceStillStartingIsWaitedFor()
    {
        InstanceChannel channel(socketPath());
        QSignalSpy received(&channel, &InstanceChannel::commandReceived);
        auto sent = sendLater(InstanceChannel::Command::toggle);
        // send is already trying while there is no socket at all, so it has to keep trying within
        // its three seconds until listen succeeds.
        QTest::qWait(300);
        QVERIFY(channel.listen());
        QVERIFY(finished(sent));
        QVERIFY(sent.get());
        QCOMPARE(received.size(), 1);
    }

    // What a later start meets at the socket when no Corvel takes its command: it fails
    // naming the socket, and a command that reached someone is never sent twice (a
    // slow Corvel would take both, and the second toggle would close the overlay).
    void commandsNotTakenFail_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("hangUp");
        // Both the number of connections expected and the choice of set-up: 0 puts a plain file at
        // the path and starts no server.
        QTest::addColumn<int>("connections");
        QTest::addRow("a plain file at the path") << QByteArray() << false << 0;
        QTest::addRow("a listener that hangs up") << QByteArray() << true << 1;
        QTest::addRow("a listener that refuses") << QByteArray("no\n") << true << 1;
        QTest::addRow("a listener that never answers") << QByteArray() << false << 1;
    }

    void commandsNotTakenFail()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, hangUp);
        QFETCH(int, connections);
        QVERIFY(QDir().mkpath(QFileInfo(socketPath()).path()));
        QLocalServer server;
        QList<QLocalSocket *> accepted;
        if (connections == 0) {
            QFile plain(socketPath());
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(server.listen(socketPath()));
            connect(&server, &QLocalServer::newConnection, this, [&] {
                QLocalSocket *socket = server.nextPendingConnection();
                accepted.append(socket);
                // Waits until the command has arrived, so that the refusal or hang-up comes after
                // it was delivered, the case in which sending again would do harm.
                socket->waitForReadyRead(1000);
                if (!answer.isEmpty()) {
                    socket->write(answer);
                    socket->flush();
                }
                if (hangUp)
                    socket->disconnectFromServer();
            });
        }
        auto sent = sendLater(InstanceChannel::Command::toggle, 700ms);
        QVERIFY(finished(sent));
        // A future gives its result only once, so it is kept for the checks below.
        const Result<void> result = sent.get();
        QVERIFY(!result);
        QVERIFY2(result.error().description().contains(socketPath()),
            qPrintable(result.error().description()));
        // A second attempt after a hang-up, a refusal or silence would be accepted too and make
        // this 2.
        QCOMPARE(accepted.size(), connections);
    }

    void noInstanceFailsAfterTheTimeOut()
    {
        auto sent = sendLater(InstanceChannel::Command::show, 300ms);
        QVERIFY(finished(sent));
        const Result<void> result = sent.get();
        QVERIFY(!result);
        QVERIFY(result.error().description().contains(socketPath()));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after its full
// definition.
CORVEL_TEST(InstanceChannelTest);
#include "instancechanneltest.moc"
