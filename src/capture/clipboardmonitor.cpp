/*
 * Takes each new clipboard change count and carries it to one of two ends: stored in the history,
 * or settled as not recorded. A timed tick or an announcement from the reader leads to poll(),
 * where take() reads, parses and filters the snapshot. What passes is recorded directly, or queued
 * in m_pending when a history thread runs, other captures wait or the database is busy. The front
 * of that queue stays in place until settleOldest() removes it, which keeps the captures in order.
 * The thread works on copies and posts its answers back, so the monitor's members are touched only
 * on the monitor's own thread.
 */
#include "capture/clipboardmonitor.h"

#include "capture/capturelog.h"
#include "persistence/historyrepository.h"
#include "persistence/historythread.h"

#include <QCoreApplication>

// The default level leaves the qCDebug lines out until the category is enabled for them.
Q_LOGGING_CATEGORY(corvelCapture, "corvel.capture", QtInfoMsg)

ClipboardMonitor::ClipboardMonitor(PasteboardReading &pasteboard, HistoryRepository &repository,
    SettingsProvider settings, PrivacyFilter privacyFilter, Clock clock, QObject *parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_repository(repository)
    , m_settings(std::move(settings))
    , m_privacyFilter(std::move(privacyFilter))
    , m_clock(std::move(clock))
    , m_lastChangeCount(pasteboard.changeCount())
    , m_timer(this)
    , m_retry(this)
{
    // Not repeating: tick() sets the next wait itself once its poll is done.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClipboardMonitor::tick);
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryInterval);
    connect(&m_retry, &QTimer::timeout, this, &ClipboardMonitor::retry);
    // A reader that announces its changes is read at once; the polling stays as a
    // safety net for one that cannot.
    m_pasteboard.setChangeHandler([this] {
        // An announcement while stopped leaves m_lastChangeCount as it is, so the first poll after
        // start() still finds that change.
        if (!m_running)
            return;
        m_trustAnnouncements = true;
        pollNow();
    });
}

ClipboardMonitor::~ClipboardMonitor()
{
    // The reader is not owned and may outlive the monitor, while the handler holds a bare pointer
    // to it.
    m_pasteboard.setChangeHandler({});
    // Lets the capture away finish; its answer is dropped with the monitor.
    m_thread.reset();
}

Result<void> ClipboardMonitor::recordOffMainThread()
{
    if (m_thread)
        return {};
    if (!m_repository.hasFile())
        return fail(
            Error::Kind::database, QStringLiteral("a history in memory has one connection"));
    // Captures already waiting for m_retry go to the thread when that timer next fires, through
    // retry().
    m_thread = std::make_unique<HistoryThread>(m_repository);
    return {};
}

void ClipboardMonitor::start(std::chrono::milliseconds interval)
{
    if (m_running)
        return;
    m_running = true;
    m_interval = interval;
    m_currentInterval = interval;
    m_trustAnnouncements = m_pasteboard.announcesChanges();
    m_catchingUp = true;
    // The first poll runs from the event loop, after this call has returned.
    m_timer.start(0);
}

void ClipboardMonitor::stop()
{
    // m_retry is left running, so captures taken before the stop are still recorded.
    m_running = false;
    m_timer.stop();
}

void ClipboardMonitor::suppress(
    const QString &fingerprint, const QDateTime &until, const QStringList &alsoFingerprints)
{
    m_suppression = Suppression {fingerprint, until, alsoFingerprints};
    // Raised before first use, so numbers begin at 1 and the initial 0 of m_consumedSuppression
    // matches no suppression.
    ++m_suppressionNumber;
}

void ClipboardMonitor::tick()
{
    const qint64 before = m_lastChangeCount;
    pollNow();
    // A slot connected to changeSettled may have called stop() during the poll; going on would
    // start the timer again.
    if (!m_running)
        return;
    // An announced change has moved m_lastChangeCount before the timer fires, so a difference here
    // means that the timed poll found it first.
    if (m_lastChangeCount != before && !m_catchingUp)
        m_trustAnnouncements = false;
    m_catchingUp = false;
    // An idle desktop then wakes Corvel only every few minutes.
    m_currentInterval = m_trustAnnouncements
        ? std::min<std::chrono::milliseconds>(2 * m_currentInterval, longestInterval)
        : m_interval;
    // With an interval of 500 ms and trusted announcements, the waits run 1 s, 2 s, 4 s and so on
    // to 256 s, then stay at 300 s.
    m_timer.start(m_currentInterval);
}

void ClipboardMonitor::pollNow()
{
    // A failed capture is not retried: its change is already consumed.
    if (const auto polled = poll(m_clock()); !polled)
        qCWarning(corvelCapture, "A capture was not recorded: %s",
            qUtf8Printable(polled.error().description()));
}

Result<void> ClipboardMonitor::poll(const QDateTime &now)
{
    const qint64 changeCount = m_pasteboard.changeCount();
    if (changeCount == m_lastChangeCount)
        return {};
    // Moved on before the snapshot is read, so a poll started from a changeSettled slot does not
    // take the same change twice.
    m_lastChangeCount = changeCount;

    std::optional<Pending> capture = take(changeCount, now);
    if (!capture) {
        Q_EMIT changeSettled(changeCount, std::nullopt);
        return {};
    }
    // Behind the captures still waiting, so that the order stays.
    if (m_thread || !m_pending.empty()) {
        keep(std::move(*capture));
        return {};
    }
    const auto recorded = record(*capture);
    if (!recorded && recorded.error().kind() == Error::Kind::busy) {
        // The fingerprint is known and the echo ruled out by now, so a later try only has to
        // record.
        keep(std::move(*capture));
        return {};
    }
    Q_EMIT changeSettled(
        changeCount, recorded ? std::optional<ClipboardItem>(*recorded) : std::nullopt);
    if (!recorded) {
        lose(recorded.error());
        return std::unexpected(recorded.error());
    }
    return {};
}

std::optional<ClipboardMonitor::Pending> ClipboardMonitor::take(
    qint64 changeCount, const QDateTime &now)
{
    const std::optional<PasteboardSnapshot> snapshot = m_pasteboard.snapshot();
    if (!snapshot)
        return std::nullopt;
    const std::optional<ParsedClipboard> parsed = m_parser.parse(*snapshot);
    if (!parsed)
        return std::nullopt;
    // Comes before the echo check, so a refused capture does not use up the suppression.
    if (const PrivacyVerdict verdict = m_privacyFilter.evaluate(*parsed, m_settings());
        verdict != PrivacyVerdict::allowed) {
        qCDebug(corvelCapture, "Change %lld not recorded: %s", changeCount,
            qUtf8Printable(rawValue(verdict)));
        return std::nullopt;
    }

    // The comparison is strict: a capture taken exactly at `until` is still checked, one a
    // millisecond later is not.
    if (m_suppression && m_suppression->until < now)
        m_suppression.reset();
    if (m_thread) {
        // Whether it is our own write is known once it is fingerprinted, over there.
        Pending capture {*parsed, QString(), now, changeCount};
        // A copy, so that a later suppress() cannot change what this capture is compared with.
        if (m_suppression)
            capture.echoCheck = EchoCheck {*m_suppression, m_suppressionNumber};
        return capture;
    }
    const QString fingerprint = ClipboardParser::fingerprint(*parsed);
    if (m_suppression
        && (m_suppression->fingerprint == fingerprint
            || m_suppression->alsoFingerprints.contains(fingerprint))) {
        // Used up by its first match: the same content copied again is recorded.
        m_suppression.reset();
        return std::nullopt;
    }
    return Pending {*parsed, fingerprint, now, changeCount};
}

Result<ClipboardItem> ClipboardMonitor::record(const Pending &capture)
{
    auto recorded = m_repository.record(capture.capture, capture.fingerprint, capture.at);
    m_heldUp = !recorded && recorded.error().kind() == Error::Kind::busy;
    if (!recorded)
        return recorded;
    m_losing = false;
    qCDebug(corvelCapture, "Change %lld recorded as item %s", capture.changeCount,
        qUtf8Printable(recorded->id.toString(QUuid::WithoutBraces)));
    return recorded;
}

void ClipboardMonitor::keep(Pending capture)
{
    // The newest capture gives way, not the oldest: with 256 waiting, the 257th is dropped and
    // settled at once.
    if (m_pending.size() >= maximumPending) {
        qCWarning(corvelCapture, "Too many captures wait to be recorded; change %lld is lost",
            capture.changeCount);
        Q_EMIT changeSettled(capture.changeCount, std::nullopt);
        lose(Error(Error::Kind::busy, QStringLiteral("busy for too long")));
        return;
    }
    m_pending.push_back(std::move(capture));
    if (m_thread) {
        sendOldest();
        return;
    }
    qCInfo(corvelCapture, "The history is busy; change %lld is kept to be recorded later",
        m_pending.back().changeCount);
    // Starting an active timer would begin its wait anew, and a steady run of copies could then
    // put off the retry.
    if (!m_retry.isActive())
        m_retry.start();
}

// Each pass either removes the front capture or starts m_retry, which ends the loop.
void ClipboardMonitor::recordPending()
{
    // Until the history is found busy again: settling then starts the retry.
    while (!m_pending.empty() && !m_retry.isActive())
        settleOldest(recordCapture(m_repository, oldestToRecord()), false);
}

void ClipboardMonitor::lose(const Error &error)
{
    // Three failures in a row emit recordingFailed once; the next capture recorded clears the
    // flag, so a later loss is signalled again.
    if (m_losing)
        return;
    m_losing = true;
    Q_EMIT recordingFailed(error);
}

void ClipboardMonitor::finishRecording()
{
    if (!m_thread)
        return;
    // Must precede the delivery of posted events, so that the last answer is already among them.
    // With m_thread null, the sendOldest() at the end of settleOldest() does nothing.
    m_thread.reset();
    // The answer of the capture that was away, if any, is waiting to be read.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_sent = false;
    // That last answer may have been "busy" and started the timer, and recordPending() does
    // nothing while it is active.
    m_retry.stop();
    // A history still busy at the end keeps what waits: it is not recorded.
    recordPending();
    // recordPending() may have started it again; left active, it would record after this method
    // has returned.
    m_retry.stop();
}

void ClipboardMonitor::retry()
{
    if (m_thread)
        sendOldest();
    else
        recordPending();
}

// Static because it also runs on the history thread: it works only on its arguments, never on the
// monitor's members.
ClipboardMonitor::Recorded ClipboardMonitor::recordCapture(
    HistoryRepository &repository, const Pending &capture)
{
    Recorded recorded;
    recorded.fingerprint = capture.fingerprint.isEmpty()
        ? ClipboardParser::fingerprint(capture.capture)
        : capture.fingerprint;
    if (const auto &check = capture.echoCheck) {
        const Suppression &suppression = check->suppression;
        if (suppression.fingerprint == recorded.fingerprint
            || suppression.alsoFingerprints.contains(recorded.fingerprint)) {
            // The item keeps its default value here and means nothing, so `echo` has to be tested
            // before it.
            recorded.echo = true;
            return recorded;
        }
    }
    recorded.item
        = repository.record(capture.capture, recorded.fingerprint, capture.at, &recorded.refreshed);
    return recorded;
}

void ClipboardMonitor::sendOldest()
{
    // m_sent allows one capture away at a time, as an answer carries no identity and is applied to
    // the front of the queue. An active m_retry means the database was just found busy.
    if (!m_thread || m_sent || m_pending.empty() || m_retry.isActive())
        return;
    m_sent = true;
    // The thread is ended, and its work finished, before the monitor goes: the answer
    // finds it, or is dropped with it when it is gone by the time the answer is read.
    m_thread->post([this, capture = oldestToRecord()](Result<HistoryRepository *> repository) {
        // Not a file busy for now: the thread cannot have a connection of its own.
        if (!repository && repository.error().kind() != Error::Kind::busy) {
            QMetaObject::invokeMethod(
                this, [this, error = repository.error()] { recordHere(error); });
            return;
        }
        Recorded recorded;
        if (repository)
            recorded = recordCapture(**repository, capture);
        else
            recorded.item = std::unexpected(repository.error());
        QMetaObject::invokeMethod(
            this, [this, recorded = std::move(recorded)] { settleOldest(recorded); });
    });
}

ClipboardMonitor::Pending ClipboardMonitor::oldestToRecord() const
{
    // Two captures of the same content may both carry suppression 3. Once the first settles as its
    // echo, m_consumedSuppression is 3, and the second loses its check and is recorded.
    Pending capture = m_pending.front();
    // The echo of a suppression that an earlier capture has used up is no echo.
    if (capture.echoCheck && capture.echoCheck->number == m_consumedSuppression)
        capture.echoCheck.reset();
    return capture;
}

void ClipboardMonitor::recordHere(const Error &error)
{
    qCWarning(corvelCapture, "Copies are recorded on the main thread from now on: %s",
        qUtf8Printable(error.description()));
    // The capture that was sent is still at the front of m_pending, so recordPending() begins with
    // it.
    m_thread.reset();
    m_sent = false;
    recordPending();
}

void ClipboardMonitor::settleOldest(const Recorded &recorded, bool announce)
{
    m_sent = false;
    if (m_pending.empty())
        return;
    Pending &oldest = m_pending.front();
    const bool firstTry = oldest.fingerprint.isEmpty();
    oldest.fingerprint = recorded.fingerprint;
    // Copied because `oldest` refers into the queue and is gone after pop_front().
    const qint64 changeCount = oldest.changeCount;
    m_heldUp
        = !recorded.echo && !recorded.item && recorded.item.error().kind() == Error::Kind::busy;
    if (recorded.echo) {
        const quint64 number = oldest.echoCheck->number;
        m_consumedSuppression = number;
        // A newer suppress() has raised the number, and that suppression must stay in force.
        if (m_suppression && m_suppressionNumber == number)
            m_suppression.reset();
        // Removed before the signal, so that a slot sees a queue without the settled capture.
        m_pending.pop_front();
        Q_EMIT changeSettled(changeCount, std::nullopt);
    } else if (m_heldUp) {
        // Checked already: tried again as it is.
        oldest.echoCheck.reset();
        if (firstTry)
            qCInfo(corvelCapture, "The history is busy; change %lld is kept to be recorded later",
                changeCount);
        // The capture stays at the front and nothing behind it is sent, so the order holds until
        // the retry.
        m_retry.start();
        return;
    } else if (!recorded.item) {
        qCWarning(corvelCapture, "A capture was not recorded: %s",
            qUtf8Printable(recorded.item.error().description()));
        m_pending.pop_front();
        Q_EMIT changeSettled(changeCount, std::nullopt);
        lose(recorded.item.error());
    } else {
        m_losing = false;
        qCDebug(corvelCapture, "Change %lld recorded as item %s", changeCount,
            qUtf8Printable(recorded.item->id.toString(QUuid::WithoutBraces)));
        m_pending.pop_front();
        if (announce)
            m_repository.announceRecorded(*recorded.item, recorded.refreshed);
        Q_EMIT changeSettled(changeCount, *recorded.item);
    }
    sendOldest();
}
