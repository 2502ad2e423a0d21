/*
 * Runs InstanceLock against a real path in a temporary folder and checks what acquire() answers.
 * init() makes a fresh folder for each run, plant() or write() puts something at lockPath(), and
 * then one or more InstanceLock objects claim that path. Left-overs without a live holder must end
 * in Claim::ours, a lock that is held in Claim::running, and a path that cannot serve as a lock in
 * an error that names it. The holder may be another object of this process, a child process or one
 * of several racing threads.
 */
#include "app/instancelock.h"

#include "testregistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(InstanceLock::Claim)

namespace {

// What a test leaves at the lock's path before a start looks at it.
enum class Planted {
    nothing,
    emptyFile,
    oldEmptyFile,
    garbledFile,
    lockOfAGoneProcess,
    emptyFolder,
    folderWithAFile,
    symbolicLink,
    pipe,
};

} // namespace

// addColumn() and QFETCH carry the value through Qt's meta-type system, which needs this
// declaration. The macro specialises a template of the global namespace, so it has to stand after
// the anonymous namespace is closed.
Q_DECLARE_METATYPE(Planted)

class InstanceLockTest : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> m_folder;

    // Valid only once init() has filled m_folder, which is empty until then.
    QString lockPath() const { return m_folder->filePath(QStringLiteral("Corvel.lock")); }

    void write(const QByteArray &bytes)
    {
        QFile file(lockPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Expects a path where nothing exists yet: mkdir, link and mkfifo fail when the name is
    // already taken. One call per fresh folder keeps to that.
    void plant(Planted planted)
    {
        const QByteArray path = QFile::encodeName(lockPath());
        switch (planted) {
        case Planted::nothing:
            break;
        case Planted::emptyFile:
            write({});
            break;
        case Planted::oldEmptyFile: {
            write({});
            QFile file(lockPath());
            // write() has closed its handle by now, and setFileTime() works only on an open file,
            // so the file is opened again. ReadWrite keeps it from being truncated.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(
                QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
            break;
        }
        case Planted::garbledFile:
            // The length is given because the bytes hold a NUL, at which a plain C string would
            // end: 2 bytes, 12 characters of text, the NUL and 3 line ends make 18.
            write(QByteArray("\xff\xfe not a lock \0\n\n\n", 18));
            break;
        case Planted::lockOfAGoneProcess: {
            // What a killed run leaves: its own pid, which no process has any more.
            QProcess gone;
            gone.start(QStringLiteral("true"));
            QVERIFY(gone.waitForFinished());
            write(QByteArray::number(gone.processId()) + "\nCorvel\n"
                + QSysInfo::machineHostName().toUtf8() + '\n');
            break;
        }
        case Planted::emptyFolder:
            QVERIFY(QDir().mkdir(lockPath()));
            break;
        case Planted::folderWithAFile: {
            QVERIFY(QDir().mkdir(lockPath()));
            QFile inside(lockPath() + QStringLiteral("/kept"));
            QVERIFY(inside.open(QIODevice::WriteOnly));
            break;
        }
        case Planted::symbolicLink:
            // The target does not exist, so the link dangles. A start that followed it could
            // create a file somewhere other than the lock's path.
            QVERIFY(QFile::link(m_folder->filePath(QStringLiteral("nowhere")), lockPath()));
            break;
        case Planted::pipe:
            // Nobody has the other end open. A plain blocking open for reading or for writing
            // would wait for it, so an acquire() that opened the pipe that way would hang here
            // instead of failing.
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
            break;
        }
    }

    // The lock as a running Corvel holds it: locked, with the holder's pid inside.
    void verifyHeldByThisProcess()
    {
        qint64 pid = 0;
        QString hostName;
        QString application;
        // getLockInfo() just reads the file. This temporary QLockFile takes no lock, so it leaves
        // the one under test as it is.
        QVERIFY(QLockFile(lockPath()).getLockInfo(&pid, &hostName, &application));
        QCOMPARE(pid, QCoreApplication::applicationPid());
    }

private Q_SLOTS:
    void init()
    {
        // emplace() destroys the previous QTemporaryDir first, which deletes that folder with what
        // the last run left in it. Data rows therefore don't see each other's files.
        m_folder.emplace();
        QVERIFY(m_folder->isValid());
    }

    void whatNoLiveProcessHoldsIsTakenOver_data()
    {
        QTest::addColumn<Planted>("planted");
        QTest::addRow("nothing") << Planted::nothing;
        QTest::addRow("empty file, just made") << Planted::emptyFile;
        QTest::addRow("empty file, an hour old") << Planted::oldEmptyFile;
        QTest::addRow("garbled file") << Planted::garbledFile;
        QTest::addRow("lock of a process that is gone") << Planted::lockOfAGoneProcess;
        QTest::addRow("empty folder") << Planted::emptyFolder;
    }

    void whatNoLiveProcessHoldsIsTakenOver()
    {
        QFETCH(Planted, planted);
        plant(planted);
        InstanceLock lock(lockPath());
        const auto claim = lock.acquire();
        // error() may be read only when there is no value, and the message can be evaluated even
        // if the check passes, hence the condition inside it.
        QVERIFY2(claim, claim ? "" : qPrintable(claim.error().description()));
        QCOMPARE(*claim, InstanceLock::Claim::ours);
        verifyHeldByThisProcess();

        // And from then on it is a running Corvel's to a later start.
        InstanceLock later(lockPath());
        // The first lock is still in scope and belongs to this same process, so the claim has to
        // exclude a second object too, not just a second process.
        QCOMPARE(later.acquire(), Result<InstanceLock::Claim>(InstanceLock::Claim::running));
    }

    void aPathThatCannotBeALockIsReportedAndLeftAlone_data()
    {
        QTest::addColumn<Planted>("planted");
        // A word from the Chinese source text of the error that tells the cases apart: folder,
        // symbolic link, pipe.
        QTest::addColumn<QString>("said");
        QTest::addRow("folder with a file") << Planted::folderWithAFile << QStringLiteral("文件夹");
        QTest::addRow("symbolic link") << Planted::symbolicLink << QStringLiteral("符号链接");
        QTest::addRow("named pipe") << Planted::pipe << QStringLiteral("管道");
    }

    void aPathThatCannotBeALockIsReportedAndLeftAlone()
    {
        QFETCH(Planted, planted);
        QFETCH(QString, said);
        plant(planted);
        const QFileInfo before(lockPath());
        InstanceLock lock(lockPath());
        const auto claim = lock.acquire();
        QVERIFY(!claim);
        QCOMPARE(claim.error().kind(), Error::Kind::fileSystem);
        QVERIFY2(claim.error().description().contains(lockPath())
                && claim.error().description().contains(said),
            qPrintable(claim.error().description()));
        // exists() follows links and is false for a dangling one, so the symbolic link row passes
        // through the second half.
        QVERIFY(QFileInfo::exists(lockPath()) || QFileInfo(lockPath()).isSymLink());
        QCOMPARE(QFileInfo(lockPath()).isSymLink(), before.isSymLink());
        if (planted == Planted::folderWithAFile)
            QVERIFY(QFile::exists(lockPath() + QStringLiteral("/kept")));
    }

    void aFolderWhereNoFileCanBeMadeIsReported()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        const QString folder = m_folder->filePath(QStringLiteral("closed"));
        QVERIFY(QDir().mkdir(folder));
        // The owner may list and enter the folder but not write to it, so creating the lock file
        // in it fails.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        InstanceLock lock(folder + QStringLiteral("/Corvel.lock"));
        const auto claim = lock.acquire();
        QVERIFY(!claim);
        QVERIFY(claim.error().description().contains(folder));
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Whatever the file holds, a live process holding it locked is the running one.
    void aLockHeldByALiveProcessIsTheRunningOne_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("garbled") << QByteArray("garbage\n");
    }

    void aLockHeldByALiveProcessIsTheRunningOne()
    {
        QFETCH(QByteArray, contents);
        write(contents);
        QProcess holder;
        // Standard output stays readable for the "held" line, while complaints from flock go
        // straight to the test's own output.
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // flock starts the command only after it has the lock, so reading "held" proves that
        // another process holds the file before acquire() runs.
        holder.start(QStringLiteral("flock"),
            {lockPath(), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("echo held; exec sleep 30")});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine(), QByteArray("held\n"));

        InstanceLock lock(lockPath());
        QCOMPARE(lock.acquire(), Result<InstanceLock::Claim>(InstanceLock::Claim::running));
        QVERIFY(QFile::exists(lockPath()));
        holder.kill();
        holder.waitForFinished();
    }

    // Qt's own lock, as an earlier Corvel made it, is respected too.
    void aLockOfAnEarlierKindIsRespected()
    {
        QLockFile earlier(lockPath());
        QVERIFY(earlier.tryLock(0));
        InstanceLock lock(lockPath());
        QCOMPARE(lock.acquire(), Result<InstanceLock::Claim>(InstanceLock::Claim::running));
    }

    // Starts racing for one left-over lock: one takes it, the rest find it held.
    void startsRacingForALeftOverLockHaveOneWinner()
    {
        plant(Planted::garbledFile);
        constexpr int starts = 8;
        std::atomic<int> ready {0};
        // The locks outlive the threads' calls, so the winner still holds its lock while the
        // others try. They are also declared before the futures and thus destroyed after them, and
        // a future from std::async waits for its thread in its destructor.
        std::vector<std::unique_ptr<InstanceLock>> locks;
        std::vector<std::future<Result<InstanceLock::Claim>>> claims;
        for (int i = 0; i < starts; ++i)
            locks.push_back(std::make_unique<InstanceLock>(lockPath()));
        for (int i = 0; i < starts; ++i) {
            // std::launch::async is required. Run lazily from get(), the first call would raise
            // ready to 1 and spin forever waiting for 8.
            claims.push_back(std::async(std::launch::async, [&ready, lock = locks[i].get()] {
                ++ready;
                // Holds each thread back until all 8 have arrived, so that the acquire() calls
                // overlap as much as possible.
                while (ready < starts) { }
                return lock->acquire();
            }));
        }
        int ours = 0;
        for (auto &claim : claims) {
            const auto outcome = claim.get();
            // Losing the race is a normal outcome, running, and not an error. With one ours and
            // seven running the sum below is 1.
            QVERIFY(outcome);
            ours += *outcome == InstanceLock::Claim::ours;
        }
        QCOMPARE(ours, 1);
    }
};

CORVEL_TEST(InstanceLockTest);
#include "instancelocktest.moc"
