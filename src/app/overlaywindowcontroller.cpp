/*
 * Keeps one frameless panel and puts the content of each opening into it. show() takes the screens
 * and pointer from the layout source, works out the frame, swaps the content and hands the panel
 * to the surface. hide() runs on request or when the surface reports lost focus, and announces it
 * with hidden(). The panel is made by the first show() or prepare() and then reused.
 */
#include "app/overlaywindowcontroller.h"

#include "platform/freedesktop/overlaysurface.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

OverlayWindowController::OverlayWindowController(
    std::unique_ptr<OverlaySurface> surface, LayoutSource layout, QObject *parent)
    : QObject(parent)
    , m_surface(surface ? std::move(surface) : std::make_unique<OverlaySurface>())
    , m_layout(std::move(layout))
{
    if (!m_layout)
        m_layout = [this] { return currentLayout(m_surface->pointerPosition()); };
    connect(m_surface.get(), &OverlaySurface::focusLost, this, &OverlayWindowController::hide);
}

OverlayWindowController::~OverlayWindowController() = default;

OverlayWindowController::Layout OverlayWindowController::currentLayout(
    std::optional<QPoint> pointer)
{
    Layout layout;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        layout.screens.append({screen->geometry(), screen->availableGeometry()});
        if (screen == QGuiApplication::primaryScreen())
            layout.primaryIndex = int(layout.screens.size()) - 1;
    }
    // An unknown pointer counts as the centre of the primary screen. value() yields an empty
    // screen when there are none, where at() would be out of range.
    layout.pointer = pointer.value_or(layout.screens.value(layout.primaryIndex).geometry.center());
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
    // Where translucent windows are not composited they show black where they are not
    // painted: the panel is then opaque.
    if (m_surface->showsTranslucency())
        m_panel->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

bool OverlayWindowController::show(QWidget *content, bool hideDuringScreenSharing)
{
    const Layout layout = m_layout();
    const std::optional<QRect> frame
        = overlayFrame(layout.screens, layout.pointer, layout.primaryIndex);
    // Checked before the panel is touched, so the old content survives a failure; the new one is
    // deleted here, as the caller has handed it over.
    if (!frame) {
        delete content;
        return false;
    }
    if (!m_panel)
        makePanel();

    if (m_content)
        delete m_content.data();
    // The old content is deleted above at once, not later: OverlayController::open() frees the
    // session it refers to soon after this returns.
    m_content = content;
    if (content)
        m_panel->layout()->addWidget(content);

    m_surface->show(*m_panel, *frame, hideDuringScreenSharing);
    if (content)
        content->setFocus(Qt::ActiveWindowFocusReason);
    return true;
}

void OverlayWindowController::prepare()
{
    if (!m_panel)
        makePanel();
    m_surface->prepare(*m_panel);
}

void OverlayWindowController::hide()
{
    // Also covers a panel not made yet, and keeps hidden() from being sent for an overlay that was
    // not showing.
    if (!isShowing())
        return;
    m_surface->hide(*m_panel);
    Q_EMIT hidden();
}
