#pragma once

#include "model/error.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class UserNotices;

// The user's changes to the history and its pinboards (deleting items, pinning,
// making, renaming, moving and deleting pinboards), done in the order asked for and
// after the copies taken before them. A change that finds the database held by
// another process is kept and done once it is free, as captures are; one that cannot
// be done at all becomes the notice. What is shown is read back from the database
// afterwards, so a deleted item stays on screen for as long as it is stored.
class HistoryEdits final : public QObject
{
    Q_OBJECT

public:
    // One whole change: a transaction of the repository.
    using Change = std::function<Result<void>()>;

    // How the copies taken before a change stand.
    enum class Captures {
        none,
        // Being recorded, one after the other.
        recording,
        // Waiting for a database another process holds.
        heldUp,
    };

    enum class Outcome {
        done,
        // Waits for the copies taken before it: done once they are recorded, and
        // keptChangeSettled follows.
        queued,
        // The database is busy: done later, in order, and keptChangeSettled follows.
        kept,
        // Cannot be done: the notice says why.
        failed,
    };
    struct Submitted
    {
        Outcome outcome = Outcome::done;
        // The notice set for a failure.
        QString notice;
    };

    // captures: how the copies taken earlier stand. Changes wait behind them, so that
    // a copy taken before a deletion can never bring the deleted item back. The
    // notices must outlive the edits.
    explicit HistoryEdits(
        UserNotices &notices, std::function<Captures()> captures = {}, QObject *parent = nullptr);

    // failureNotice holds %1 for the error's description, as in "删除失败：%1".
    Submitted submit(const QString &failureNotice, Change change);

    // A copy taken earlier was recorded or given up: once none waits, the changes
    // behind them are done at once.
    void captureSettled();

    [[nodiscard]] qsizetype pendingCount() const { return qsizetype(m_pending.size()); }

    // Before the end of the run: tries the kept changes until they are done or
    // patience has run out; what is still kept then is logged as lost.
    void finish(std::chrono::milliseconds patience);

    static constexpr std::chrono::milliseconds retryInterval {250};

Q_SIGNALS:
    // A kept change was done, or failed for good: what is shown may differ now.
    void keptChangeSettled();

private:
    struct Pending
    {
        QString failureNotice;
        Change change;
    };

    // Done or failed; nothing when the database was still busy.
    [[nodiscard]] std::optional<Submitted> attempt(const Pending &pending);
    // Works through the kept changes in order, until one finds the database busy.
    void applyPending();
    // applyPending(), and said when it got anything done.
    void settlePending();
    [[nodiscard]] Captures captures() const;

    UserNotices &m_notices;
    std::function<Captures()> m_captures;
    std::deque<Pending> m_pending;
    // The latest change tried found the database busy.
    bool m_busy = false;
    QTimer m_retry;
};
