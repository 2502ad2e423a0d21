#pragma once

#include "paste/applicationtargeting.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <optional>

// The X11 top-level window that was active when the overlay opened, with the process
// id it published.
class X11WindowTarget final : public ApplicationTargeting
{
public:
    // X11 activation is asynchronous: a key posted before the window manager has
    // moved the focus lands in the window that still has it.
    static constexpr std::chrono::milliseconds activationTimeout {500};

    // classes: the window's WM_CLASS instance and class.
    X11WindowTarget(quint32 window, std::optional<quint32> pid, QStringList classes = {});
    ~X11WindowTarget() override;

    [[nodiscard]] quint32 window() const { return m_window; }
    [[nodiscard]] std::optional<quint32> pid() const { return m_pid; }
    [[nodiscard]] QStringList applicationClasses() const override { return m_classes; }

    // The window is gone, or its id now belongs to another process's window.
    [[nodiscard]] bool isTerminated() const override;
    // Asks the window manager to activate the window, then answers once it is the
    // active window, or false after activationTimeout. It looks again every few
    // milliseconds from the event loop, which keeps running meanwhile.
    void activate(Activated activated) override;

private:
    void check();
    void answer(bool ready);

    quint32 m_window;
    std::optional<quint32> m_pid;
    QStringList m_classes;
    QTimer m_poll;
    QElapsedTimer m_waited;
    Activated m_activated;
};
