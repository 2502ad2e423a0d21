#pragma once

#include <QString>

// A file that exists while Corvel runs and goes at an orderly end, so that the next
// start knows when the last run was cut short (a crash, SIGKILL, a power cut).
class RunMarker final
{
public:
    // Empty path: nothing is marked and no run counts as cut short.
    explicit RunMarker(QString path);

    // Whether a run before this one ended without unmarking; read once, at start.
    [[nodiscard]] bool previousRunEndedAbruptly() const { return m_previousRunEndedAbruptly; }
    // Marks this run as going, or ended in order.
    void markRunning();
    void markEnded();

private:
    QString m_path;
    bool m_previousRunEndedAbruptly = false;
};
