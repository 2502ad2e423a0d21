#include "persistence/historythread.h"

#include "persistence/historyrepository.h"

#include <QThread>

#include <optional>

class HistoryThread::Worker final : public QObject
{
public:
    explicit Worker(const HistoryRepository &main)
        : m_main(main)
    { }

    void run(const Work &work)
    {
        // Tried again for each piece until it opens: the file may have been busy.
        if (!m_opened || !*m_opened)
            m_opened = m_main.openBeside();
        if (*m_opened)
            work(m_opened->value().get());
        else
            work(std::unexpected(m_opened->error()));
    }

    void finish()
    {
        // Its connection belongs to this thread and is closed here.
        m_opened.reset();
        QThread::currentThread()->quit();
    }

private:
    const HistoryRepository &m_main;
    std::optional<Result<std::unique_ptr<HistoryRepository>>> m_opened;
};

HistoryThread::HistoryThread(const HistoryRepository &repository, QObject *parent)
    : QObject(parent)
    , m_thread(std::make_unique<QThread>())
    , m_worker(new Worker(repository))
{
    m_thread->setObjectName(QStringLiteral("corvel-history"));
    m_worker->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

HistoryThread::~HistoryThread()
{
    // Behind the work already posted: that finishes first.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->finish(); });
    m_thread->wait();
}

void HistoryThread::post(Work work)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, work = std::move(work)] { worker->run(work); });
}
