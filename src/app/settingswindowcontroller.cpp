/*
 * Makes the settings window from a factory when first asked and brings that same window forward
 * afterwards.
 */
#include "app/settingswindowcontroller.h"

#include "app/windowplacement.h"

SettingsWindowController::SettingsWindowController(MakeView makeView, QObject *parent)
    : QObject(parent)
    , m_makeView(std::move(makeView))
{ }

SettingsWindowController::~SettingsWindowController()
{
    // release() in show() left the window to this controller; if it is already gone, the QPointer
    // is null and nothing happens.
    delete m_window;
}

bool SettingsWindowController::show()
{
    if (!m_window) {
        if (!m_makeView)
            return false;
        m_window = m_makeView().release();
        m_window->setWindowFlags(Qt::Window);
        m_window->setWindowTitle(tr("Corvel 设置"));
        m_window->resize(900, 500);
        // Only now: later showings keep the user's position and size.
        centreOnScreen(*m_window);
    }
    // Clears the minimised bit alone, so a maximised window comes back maximised.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}
