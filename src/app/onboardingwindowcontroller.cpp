/*
 * Shows the welcome page until its button is pressed: showIfNeeded asks the state store and builds
 * the window when none is open, and the page's button leads back to acknowledge, which stores the
 * answer and closes the window.
 */
#include "app/onboardingwindowcontroller.h"

#include "app/windowplacement.h"

OnboardingWindowController::OnboardingWindowController(
    OnboardingStateStore stateStore, MakeView makeView, QObject *parent)
    : QObject(parent)
    , m_stateStore(std::move(stateStore))
    , m_makeView(std::move(makeView))
{ }

OnboardingWindowController::~OnboardingWindowController()
{
    // Closing the window deletes it and clears the QPointer; one still open is deleted here.
    delete m_window;
}

bool OnboardingWindowController::showIfNeeded()
{
    if (m_stateStore.isAcknowledged() || !m_makeView)
        return false;
    if (!m_window) {
        // The page's callback holds a guarded pointer, so a press after the controller is gone
        // does nothing.
        const QPointer<OnboardingWindowController> controller(this);
        std::unique_ptr<QWidget> view = m_makeView([controller] {
            if (controller)
                controller->acknowledge();
        });
        m_window = view.release();
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->setWindowTitle(tr("欢迎使用 Corvel"));
        m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        m_window->setFixedSize(560, 420);
        centreOnScreen(*m_window);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}

void OnboardingWindowController::acknowledge()
{
    if (const auto stored = m_stateStore.acknowledge(); !stored)
        Q_EMIT acknowledgementFailed(stored.error());
    if (m_window)
        m_window->close();
}
