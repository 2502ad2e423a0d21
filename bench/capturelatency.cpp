// Measures how quickly a copy reaches the history of the running corvel, whether a
// quick series of copies is recorded whole, and how quickly a copy is kept on the
// clipboard when the application that made it quits.
//
// capturelatency CORVEL CLIPBOARD_OWNER [COPIES=20] [SERIES=200] [SERIES_SPACING_MS=100]
//                [HANDOVERS=20]
//
// Needs an X display with a window manager ($DISPLAY). Starts CORVEL in a session of
// its own (HOME and XDG folders in a temporary directory), then
// 1. makes COPIES copies at random moments (0 to 1 s apart) and times each from the
//    owner taking the clipboard to its row being readable in the database;
// 2. makes SERIES copies SERIES_SPACING_MS apart and counts how many were recorded;
// 3. makes HANDOVERS copies, kills each owner once its copy is recorded, and times
//    the moment corvel holds the clipboard in its place (then checks the text);
// 4. where mousepad and xdotool are installed, copies in Mousepad five times and
//    times its quit from Ctrl+Q to its exit (GTK asks the clipboard manager to keep
//    the copy as it quits, and waits ten seconds for one that does not answer).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Spread
{
    double median = 0;
    double minimum = 0;
    double maximum = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2
        ? values[values.size() / 2]
        : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Runs a helper to its end; its output, or nothing when it failed.
std::optional<QByteArray> run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// The CLIPBOARD's owner, asked of the server without reading any content.
class ClipboardOwnerQuery
{
public:
    ClipboardOwnerQuery()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const char name[] = "CLIPBOARD";
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        m_clipboard = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    ~ClipboardOwnerQuery() { xcb_disconnect(m_connection); }

    xcb_window_t owner() const
    {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return owner;
    }

private:
    xcb_connection_t *m_connection;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
};

class Session
{
public:
    Session(QString corvel, QString owner)
        : m_corvel(std::move(corvel))
        , m_owner(std::move(owner))
    {
        for (const char *folder : {"config", "data", "share", "runtime"})
            QDir().mkpath(m_home.filePath(QString::fromLatin1(folder)));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ~Session()
    {
        m_database.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
        for (auto &owner : m_owners)
            owner->kill(), owner->waitForFinished();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }

    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath("data"));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_home.filePath("share"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath("runtime"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(m_corvel, {});
        if (!m_process.waitForStarted())
            return false;
        const QString database = m_home.filePath("data/Corvel/history.sqlite3");
        for (int i = 0; i < 100 && !QFile::exists(database); ++i)
            QThread::msleep(100);
        m_database.emplace(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bench"));
        m_database->setDatabaseName(database);
        m_database->setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!m_database->open())
            return false;
        // The watcher starts right after the history opens: copy until one is seen.
        for (int attempt = 0; attempt < 30; ++attempt) {
            const QString probe = QStringLiteral("probe %1").arg(attempt);
            if (copy(probe) < 0)
                return false;
            if (waitForRow(probe, 1000))
                return true;
        }
        return false;
    }

    // Starts an owner of the text and returns the monotonic time at which it took
    // the clipboard, or -1.
    qint64 copy(const QString &text)
    {
        const QString path = m_home.filePath(QStringLiteral("copy-%1").arg(m_owners.size()));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return -1;
        file.close();
        auto owner = std::make_unique<QProcess>();
        owner->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        owner->start(m_owner, {QStringLiteral("UTF8_STRING=") + path});
        if (!owner->waitForReadyRead(10000))
            return -1;
        const QByteArray line = owner->readLine().trimmed();
        m_owners.push_back(std::move(owner));
        if (!line.startsWith("ready "))
            return -1;
        return line.sliced(6).toLongLong();
    }

    // The owner started last.
    QProcess &lastOwner() { return *m_owners.back(); }
    [[nodiscard]] QString filePath(const QString &name) const { return m_home.filePath(name); }

    bool hasRow(const QString &text)
    {
        QSqlQuery query(*m_database);
        query.prepare(QStringLiteral("SELECT 1 FROM HistoryRecord WHERE textValue = ?"));
        query.addBindValue(text);
        return query.exec() && query.next();
    }

    // Polls the database every millisecond; the time the row was first seen, or -1.
    qint64 waitForRow(const QString &text, int timeoutMilliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMilliseconds) {
            if (hasRow(text))
                return monotonicNanoseconds();
            QThread::usleep(1000);
        }
        return -1;
    }

private:
    QTemporaryDir m_home;
    QString m_corvel;
    QString m_owner;
    QProcess m_process;
    std::optional<QSqlDatabase> m_database;
    std::vector<std::unique_ptr<QProcess>> m_owners;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr,
            "usage: capturelatency CORVEL CLIPBOARD_OWNER [COPIES] [SERIES] [SPACING_MS]\n");
        return 2;
    }
    const int copies = arguments.value(3, QStringLiteral("20")).toInt();
    const int series = arguments.value(4, QStringLiteral("200")).toInt();
    const int spacing = arguments.value(5, QStringLiteral("100")).toInt();

    Session session(arguments[1], arguments[2]);
    if (!session.start()) {
        std::fprintf(stderr, "corvel did not start recording\n");
        return 1;
    }

    std::vector<double> latencies;
    QRandomGenerator random(20);
    for (int i = 0; i < copies; ++i) {
        QThread::msleep(random.bounded(1000));
        const QString text
            = QStringLiteral("latency %1 %2").arg(i).arg(QUuid::createUuid().toString());
        const qint64 taken = session.copy(text);
        const qint64 seen = session.waitForRow(text, 10000);
        if (taken < 0 || seen < 0) {
            std::fprintf(stderr, "copy %d was not recorded\n", i);
            return 1;
        }
        latencies.push_back(double(seen - taken) / 1e6);
    }
    const Spread capture = spread(latencies);
    std::printf("copy -> row over %d copies at random moments: median %.1f ms, min %.1f ms, "
                "max %.1f ms\n",
        copies, capture.median, capture.minimum, capture.maximum);

    QStringList texts;
    const qint64 begin = monotonicNanoseconds();
    for (int i = 0; i < series; ++i) {
        // Paced by the schedule, not by the owners' start-up.
        const qint64 due = begin + qint64(i) * spacing * 1000000LL;
        while (monotonicNanoseconds() < due)
            QThread::usleep(200);
        texts.append(QStringLiteral("series %1 %2").arg(i).arg(QUuid::createUuid().toString()));
        if (session.copy(texts.last()) < 0) {
            std::fprintf(stderr, "owner %d did not start\n", i);
            return 1;
        }
    }
    QThread::msleep(2000);
    int recorded = 0;
    for (const QString &text : std::as_const(texts))
        recorded += session.hasRow(text) ? 1 : 0;
    std::printf("%d copies %d ms apart: %d recorded\n", series, spacing, recorded);

    const int handovers = arguments.value(6, QStringLiteral("20")).toInt();
    const ClipboardOwnerQuery query;
    std::vector<double> handoverLatencies;
    int lost = 0;
    for (int i = 0; i < handovers; ++i) {
        const QString text
            = QStringLiteral("handover %1 %2").arg(i).arg(QUuid::createUuid().toString());
        if (session.copy(text) < 0 || session.waitForRow(text, 10000) < 0) {
            std::fprintf(stderr, "copy %d before its owner quits was not recorded\n", i);
            return 1;
        }
        const xcb_window_t quitting = query.owner();
        const qint64 killed = monotonicNanoseconds();
        session.lastOwner().kill();
        qint64 held = -1;
        while (monotonicNanoseconds() - killed < 2000000000LL) {
            const xcb_window_t owner = query.owner();
            if (owner != XCB_WINDOW_NONE && owner != quitting) {
                held = monotonicNanoseconds();
                break;
            }
            QThread::usleep(200);
        }
        session.lastOwner().waitForFinished();
        const auto kept = run(QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        if (held < 0 || !kept || *kept != text.toUtf8()) {
            ++lost;
            continue;
        }
        handoverLatencies.push_back(double(held - killed) / 1e6);
    }
    if (!handoverLatencies.empty()) {
        const Spread handover = spread(handoverLatencies);
        std::printf("owner killed -> corvel holds its copy over %d copies: median %.1f ms, "
                    "min %.1f ms, max %.1f ms; %d not kept\n",
            handovers, handover.median, handover.minimum, handover.maximum, lost);
    } else if (handovers > 0) {
        std::printf("owner killed -> corvel holds its copy: none of %d kept\n", handovers);
    }

    if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return 0;
    std::vector<double> quits;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("mousepad-%1-%2.txt")
                                 .arg(i)
                                 .arg(QUuid::createUuid().toString(QUuid::Id128));
        QFile document(session.filePath(name));
        const QString text = QStringLiteral("copied in Mousepad %1").arg(name);
        if (!document.open(QIODevice::WriteOnly) || document.write(text.toUtf8()) < 0)
            return 1;
        document.close();
        QProcess editor;
        editor.start(QStringLiteral("mousepad"), {document.fileName()});
        const auto window = run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"), name});
        if (!editor.waitForStarted() || !window
            || !run(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                    QString::fromLatin1(window->trimmed().split('\n').first())})
            || !run(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")})
            || session.waitForRow(text, 10000) < 0) {
            std::fprintf(stderr, "the copy in Mousepad was not recorded\n");
            return 1;
        }
        const qint64 asked = monotonicNanoseconds();
        if (!run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")})
            || !editor.waitForFinished(15000)) {
            std::fprintf(stderr, "Mousepad did not quit\n");
            return 1;
        }
        quits.push_back(double(monotonicNanoseconds() - asked) / 1e6);
    }
    const Spread quit = spread(quits);
    std::printf("Mousepad Ctrl+Q -> exit with its copy kept, 5 times: median %.1f ms, "
                "max %.1f ms\n",
        quit.median, quit.maximum);
    return 0;
}
