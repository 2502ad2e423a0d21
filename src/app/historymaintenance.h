#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class HistoryEdits;
class HistoryRepository;
class SettingsController;

// Keeps the history within the retention the user chose, purging at start and then
// every interval, and deletes it on request.
class HistoryMaintenance final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // repository: null without a history, when there is nothing to do. Clearing goes
    // through the edits, after the changes asked for before it. Everything given must
    // outlive the maintenance.
    HistoryMaintenance(HistoryRepository *repository, const SettingsController &settings,
        HistoryEdits &edits, Clock clock, std::chrono::milliseconds interval,
        QObject *parent = nullptr);

    // Purges once now and then every interval.
    void start();
    void stop();
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }

    // A failure becomes the notice "历史删除失败：…"; a busy database clears it once free.
    void clearHistory();

private:
    void purge();

    HistoryRepository *m_repository;
    const SettingsController &m_settings;
    HistoryEdits &m_edits;
    Clock m_clock;
    QTimer m_timer;
};
