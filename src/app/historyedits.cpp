#include "app/historyedits.h"

#include "app/applog.h"
#include "app/usernotices.h"

#include <QDeadlineTimer>
#include <QThread>

HistoryEdits::HistoryEdits(
    UserNotices &notices, std::function<Captures()> captures, QObject *parent)
    : QObject(parent)
    , m_notices(notices)
    , m_captures(std::move(captures))
    , m_retry(this)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryInterval);
    connect(&m_retry, &QTimer::timeout, this, &HistoryEdits::settlePending);
}

HistoryEdits::Submitted HistoryEdits::submit(const QString &failureNotice, Change change)
{
    Pending pending {failureNotice, std::move(change)};
    const Captures before = captures();
    // Behind whatever waits already, so that the order stays.
    if (m_pending.empty() && before == Captures::none) {
        if (std::optional<Submitted> settled = attempt(pending))
            return *settled;
    }
    m_pending.push_back(std::move(pending));
    if (!m_retry.isActive())
        m_retry.start();
    // Our own copies being recorded hold it up for a moment, not another program.
    if (!m_busy && before != Captures::heldUp) {
        qCDebug(corvelApp, "A change waits for the copies taken before it");
        return {Outcome::queued, {}};
    }
    qCInfo(corvelApp, "The history is busy; a change is kept to be done once it is free");
    return {Outcome::kept, {}};
}

void HistoryEdits::captureSettled()
{
    if (!m_pending.empty() && captures() == Captures::none)
        settlePending();
}

void HistoryEdits::finish(std::chrono::milliseconds patience)
{
    m_retry.stop();
    const QDeadlineTimer deadline(patience);
    // Nothing is recorded any more: the copies still waiting cannot come after this.
    while (!m_pending.empty()) {
        if (attempt(m_pending.front())) {
            m_pending.pop_front();
            continue;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(20);
    }
    if (!m_pending.empty())
        qCWarning(corvelApp, "%lld changes of the history were not done: the database stayed busy",
            qint64(m_pending.size()));
}

std::optional<HistoryEdits::Submitted> HistoryEdits::attempt(const Pending &pending)
{
    const Result<void> outcome = pending.change();
    m_busy = !outcome && outcome.error().kind() == Error::Kind::busy;
    if (outcome)
        return Submitted {Outcome::done, {}};
    if (m_busy)
        return std::nullopt;
    const QString description = outcome.error().description();
    qCWarning(corvelApp, "A change of the history failed: %s", qUtf8Printable(description));
    Submitted failed {Outcome::failed, pending.failureNotice.arg(description)};
    m_notices.setUserNotice(failed.notice);
    return failed;
}

void HistoryEdits::applyPending()
{
    while (!m_pending.empty() && captures() == Captures::none) {
        if (!attempt(m_pending.front()))
            break;
        m_pending.pop_front();
    }
    if (!m_pending.empty())
        m_retry.start();
}

void HistoryEdits::settlePending()
{
    const qsizetype before = pendingCount();
    applyPending();
    if (pendingCount() != before)
        Q_EMIT keptChangeSettled();
}

HistoryEdits::Captures HistoryEdits::captures() const
{
    return m_captures ? m_captures() : Captures::none;
}
