#pragma once

#include "model/error.h"

#include <QObject>

#include <functional>
#include <memory>

class HistoryRepository;
class QThread;

// A thread with a connection of its own to the history's database, for work that
// would hold up the main thread: recording a large capture, reading a long history.
// Work runs one piece at a time, in the order it was posted; the connection is opened
// there for the first piece. Ending the thread lets the work already posted finish.
class HistoryThread final : public QObject
{
    Q_OBJECT

public:
    // The work's view of the history: the thread's own connection, or why it could
    // not be opened.
    using Work = std::function<void(Result<HistoryRepository *> repository)>;

    // The connection is opened beside `repository`, which must outlive the thread.
    explicit HistoryThread(const HistoryRepository &repository, QObject *parent = nullptr);
    ~HistoryThread() override;

    void post(Work work);

private:
    class Worker;

    std::unique_ptr<QThread> m_thread;
    // Lives on m_thread and is deleted there.
    Worker *m_worker = nullptr;
};
