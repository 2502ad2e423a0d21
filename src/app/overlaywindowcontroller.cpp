#include "app/overlaywindowcontroller.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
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

OverlayWindowController::OverlayWindowController(WindowSystem windowSystem, QObject *parent)
    : OverlayWindowController(
        &OverlayWindowController::currentLayout, std::move(windowSystem), parent)
{ }

OverlayWindowController::OverlayWindowController(
    LayoutSource layout, WindowSystem windowSystem, QObject *parent)
    : QObject(parent)
    , m_layout(std::move(layout))
    , m_windowSystem(std::move(windowSystem))
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
        // Qt reports a focus change in steps (old window out, new one in): judge it
        // once the event loop has settled it.
        QTimer::singleShot(0, this, &OverlayWindowController::onFocusWindowChanged);
    });
}

OverlayWindowController::~OverlayWindowController() = default;

OverlayWindowController::Layout OverlayWindowController::currentLayout()
{
    Layout layout;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        layout.screens.append({screen->geometry(), screen->availableGeometry()});
        if (screen == QGuiApplication::primaryScreen())
            layout.primaryIndex = int(layout.screens.size()) - 1;
    }
    layout.pointer = QCursor::pos();
    return layout;
}

bool OverlayWindowController::isShowing() const
{
    return m_panel && m_panel->isVisible();
}

QWidget *OverlayWindowController::panel() const
{
    return m_panel.get();
}

void OverlayWindowController::makePanel()
{
    m_panel = std::make_unique<QWidget>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_panel->setObjectName(QStringLiteral("overlay-panel"));
    m_panel->setWindowTitle(QStringLiteral("Corvel"));
    // Without a compositing manager a translucent window shows black where it is
    // not painted: the panel is then opaque.
    if (m_windowSystem.hasCompositingManager && m_windowSystem.hasCompositingManager())
        m_panel->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

bool OverlayWindowController::show(QWidget *content, bool hideDuringScreenSharing)
{
    Q_UNUSED(hideDuringScreenSharing);
    const Layout layout = m_layout();
    const std::optional<QRect> frame
        = overlayFrame(layout.screens, layout.pointer, layout.primaryIndex);
    if (!frame) {
        delete content;
        return false;
    }
    if (!m_panel)
        makePanel();

    if (m_content)
        delete m_content.data();
    m_content = content;
    if (content)
        m_panel->layout()->addWidget(content);

    m_hadFocus = false;
    m_lastFocus = nullptr;
    m_lastFocusWasDialog = false;
    if (m_panel->isVisible())
        m_panel->hide();
    m_panel->setGeometry(*frame);
    m_panel->setFixedSize(frame->size());
    if (m_windowSystem.prepareAsPanel)
        m_windowSystem.prepareAsPanel(quint64(m_panel->winId()));
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    // Window managers may judge a request made in the application's name by its time
    // and refuse it; asked as a pager asks, they grant it. Once mapped, and again
    // a moment later should the first one come too early.
    if (m_windowSystem.activate) {
        for (const int delay : {0, 100}) {
            QTimer::singleShot(delay, m_panel.get(), [this] {
                if (isShowing())
                    m_windowSystem.activate(quint64(m_panel->winId()));
            });
        }
    }
    if (content)
        content->setFocus(Qt::ActiveWindowFocusReason);
    return true;
}

void OverlayWindowController::prepare()
{
    if (!m_panel)
        makePanel();
    (void)m_panel->winId();
}

void OverlayWindowController::hide()
{
    if (!isShowing())
        return;
    m_panel->hide();
    Q_EMIT hidden();
}

void OverlayWindowController::onFocusWindowChanged()
{
    if (!isShowing())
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
    // window manager's choice: it goes back to the panel.
    if (m_lastFocusWasDialog && (!m_lastFocus || !m_lastFocus->isVisible())) {
        m_lastFocusWasDialog = false;
        m_panel->activateWindow();
        if (m_windowSystem.activate)
            m_windowSystem.activate(quint64(m_panel->winId()));
        return;
    }
    // Right after showing, the focus may still be leaving another window of ours:
    // only a focus the panel had and lost closes it.
    if (m_hadFocus)
        hide();
}
