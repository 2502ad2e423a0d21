#include "platform/freedesktop/overlaysurface.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace {

// The panel's own window, the dialogs it opens and the menus it pops up.
bool belongsTo(const QWindow *window, const QWindow *panel)
{
    for (; window; window = window->transientParent()) {
        if (window == panel)
            return true;
    }
    return false;
}

} // namespace

OverlaySurface::OverlaySurface(QObject *parent)
    : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
        // Qt reports a focus change in steps (old window out, new one in): judge it
        // once the event loop has settled it.
        QTimer::singleShot(0, this, &OverlaySurface::onFocusWindowChanged);
    });
}

OverlaySurface::~OverlaySurface() = default;

bool OverlaySurface::showsTranslucency() const
{
    return false;
}

std::optional<QPoint> OverlaySurface::pointerPosition() const
{
    return QCursor::pos();
}

void OverlaySurface::prepare(QWidget &panel)
{
    (void)panel.winId();
}

void OverlaySurface::show(QWidget &panel, const QRect &frame, bool hideFromScreenCapture)
{
    // Nothing on an ordinary window keeps it out of captures; the choice is kept for
    // surfaces that can.
    Q_UNUSED(hideFromScreenCapture);
    m_panel = &panel;
    m_hadFocus = false;
    m_lastFocus = nullptr;
    m_lastFocusWasDialog = false;
    if (panel.isVisible())
        panel.hide();
    panel.setGeometry(frame);
    panel.setFixedSize(frame.size());
    (void)panel.winId();
    prepareWindow(panel);
    panel.show();
    panel.raise();
    panel.activateWindow();
    // Desktops may judge a request made in the application's name by its time and
    // refuse it. Once mapped, and again a moment later should the first one come too
    // early.
    const QPointer<QWidget> shown(&panel);
    for (const int delay : {0, 100}) {
        QTimer::singleShot(delay, this, [this, shown] {
            if (shown && shown == m_panel && shown->isVisible())
                requestFocus(*shown);
        });
    }
}

void OverlaySurface::hide(QWidget &panel)
{
    panel.hide();
}

void OverlaySurface::prepareWindow(QWidget &panel)
{
    Q_UNUSED(panel);
}

void OverlaySurface::requestFocus(QWidget &panel)
{
    Q_UNUSED(panel);
}

void OverlaySurface::onFocusWindowChanged()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    QWindow *focus = QGuiApplication::focusWindow();
    QWindow *panel = m_panel->windowHandle();
    if (belongsTo(focus, panel)) {
        m_hadFocus = true;
        m_lastFocus = focus;
        m_lastFocusWasDialog = focus != panel;
        return;
    }
    // A dialog of the overlay that closed (and may be gone) leaves the focus to the
    // desktop's choice: it goes back to the panel.
    if (m_lastFocusWasDialog && (!m_lastFocus || !m_lastFocus->isVisible())) {
        m_lastFocusWasDialog = false;
        m_panel->activateWindow();
        requestFocus(*m_panel);
        return;
    }
    // Right after showing, the focus may still be leaving another window of ours:
    // only a focus the panel had and lost closes it.
    if (m_hadFocus)
        Q_EMIT focusLost();
}
