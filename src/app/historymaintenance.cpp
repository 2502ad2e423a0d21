#include "app/historymaintenance.h"

#include "app/applog.h"
#include "app/historyedits.h"
#include "app/settingscontroller.h"
#include "persistence/historyrepository.h"

HistoryMaintenance::HistoryMaintenance(HistoryRepository *repository,
    const SettingsController &settings, HistoryEdits &edits, Clock clock,
    std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_repository(repository)
    , m_settings(settings)
    , m_edits(edits)
    , m_clock(std::move(clock))
    , m_timer(this)
{
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &HistoryMaintenance::purge);
}

void HistoryMaintenance::start()
{
    purge();
    m_timer.start();
}

void HistoryMaintenance::stop()
{
    m_timer.stop();
}

void HistoryMaintenance::purge()
{
    // A failed purge is tried again at the next interval; nothing is lost by waiting.
    if (!m_repository)
        return;
    if (const auto purged = m_repository->purge(m_settings.settings().retention, m_clock());
        !purged)
        qCWarning(corvelApp, "The history was not purged: %s",
            qUtf8Printable(purged.error().description()));
}

void HistoryMaintenance::clearHistory()
{
    if (!m_repository)
        return;
    HistoryRepository *repository = m_repository;
    (void)m_edits.submit(
        tr("历史删除失败：%1"), [repository] { return repository->clearHistory(); });
}
