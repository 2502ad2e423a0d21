#include "platform/wayland/layeroverlaysurface.h"

#include "platform/wayland/keyboardtranslation.h"
#include "platform/wayland/shmbuffers.h"
#include "platform/wayland/waylanddisplay.h"
#include "platform/wayland/waylandlog.h"

// The protocol names an argument "namespace", which C++ keeps for itself.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

namespace {

// Names the surface for the compositor's rules and its layer listing.
constexpr char layerNamespace[] = "corvel";

Qt::MouseButton qtButton(quint32 button)
{
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    case BTN_SIDE:
        return Qt::BackButton;
    case BTN_EXTRA:
        return Qt::ForwardButton;
    default:
        return Qt::NoButton;
    }
}

} // namespace

// libwayland's C callbacks, each handing its event to the surface.
struct LayerOverlaySurface::Listeners
{
    static LayerOverlaySurface *self(void *data)
    {
        return static_cast<LayerOverlaySurface *>(data);
    }

    static void seatCapabilities(void *data, wl_seat *seat, uint32_t capabilities)
    {
        LayerOverlaySurface *surface = self(data);
        const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
        const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
        if (pointer && !surface->m_pointer) {
            surface->m_pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(surface->m_pointer, &pointerListener, surface);
        } else if (!pointer && surface->m_pointer) {
            wl_pointer_destroy(std::exchange(surface->m_pointer, nullptr));
        }
        if (keyboard && !surface->m_keyboard) {
            surface->m_keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(surface->m_keyboard, &keyboardListener, surface);
        } else if (!keyboard && surface->m_keyboard) {
            wl_keyboard_destroy(std::exchange(surface->m_keyboard, nullptr));
        }
    }
    static void seatName(void *, wl_seat *, const char *) { }

    static void layerConfigure(
        void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width, uint32_t height)
    {
        self(data)->configured(serial, QSize(int(width), int(height)));
    }
    static void layerClosed(void *data, zwlr_layer_surface_v1 *)
    {
        // The output went away: the panel hides, and the next showing makes a new one.
        LayerOverlaySurface *surface = self(data);
        surface->deliver([surface] { Q_EMIT surface->focusLost(); });
    }

    static void frameDone(void *data, wl_callback *callback, uint32_t)
    {
        LayerOverlaySurface *surface = self(data);
        wl_callback_destroy(callback);
        if (callback == surface->m_frameCallback)
            surface->m_frameCallback = nullptr;
        if (surface->m_dirty)
            surface->scheduleRender();
    }

    static void keymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size)
    {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void *text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                // The text ends with a NUL the keymap compiler does not want.
                const QByteArray keymap(static_cast<const char *>(text), qsizetype(size) - 1);
                ::munmap(text, size);
                if (const auto set = self(data)->m_keys->setKeymap(keymap); !set)
                    qCWarning(corvelWayland, "The overlay cannot read the keyboard: %s",
                        qUtf8Printable(set.error().detail()));
            }
        }
        ::close(fd);
    }
    static void keyboardEnter(void *data, wl_keyboard *, uint32_t, wl_surface *target, wl_array *)
    {
        LayerOverlaySurface *surface = self(data);
        if (target && target == surface->m_surface)
            surface->deliver([surface] { surface->keyboardEntered(); });
    }
    static void keyboardLeave(void *data, wl_keyboard *, uint32_t, wl_surface *target)
    {
        LayerOverlaySurface *surface = self(data);
        if (target && target == surface->m_surface)
            surface->deliver([surface] { surface->keyboardLeft(); });
    }
    static void key(void *data, wl_keyboard *, uint32_t, uint32_t, uint32_t code, uint32_t state)
    {
        // Read now, with the keymap and modifiers as they are at this key: a keyboard
        // that types with a keymap of its own (wtype, a virtual keyboard) changes the
        // keymap between keys that are read in one go.
        LayerOverlaySurface *surface = self(data);
        const wayland::KeyboardTranslation::Key key = surface->m_keys->key(code);
        const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
        surface->deliver(
            [surface, code, key, pressed] { surface->keyChanged(code, key, pressed); });
    }
    static void modifiers(void *data, wl_keyboard *, uint32_t, uint32_t depressed, uint32_t latched,
        uint32_t locked, uint32_t group)
    {
        self(data)->m_keys->setModifiers(depressed, latched, locked, group);
    }
    static void repeatInfo(void *data, wl_keyboard *, int32_t rate, int32_t delay)
    {
        LayerOverlaySurface *surface = self(data);
        surface->m_repeatInterval = rate > 0 ? std::max(1, 1000 / rate) : 0;
        surface->m_repeatDelay = std::max(0, delay);
    }

    static void pointerEnter(
        void *data, wl_pointer *, uint32_t serial, wl_surface *target, wl_fixed_t x, wl_fixed_t y)
    {
        LayerOverlaySurface *surface = self(data);
        if (!target || target != surface->m_surface)
            return;
        surface->m_cursorSerial = serial;
        surface->setCursor(serial);
        const QPointF position(wl_fixed_to_double(x), wl_fixed_to_double(y));
        surface->deliver([surface, position] {
            surface->m_pointerInside = true;
            surface->pointerMoved(position);
        });
    }
    static void pointerLeave(void *data, wl_pointer *, uint32_t, wl_surface *)
    {
        LayerOverlaySurface *surface = self(data);
        surface->deliver([surface] {
            if (!surface->m_pointerInside)
                return;
            surface->m_pointerInside = false;
            surface->hover(nullptr, QPointF());
        });
    }
    static void pointerMotion(void *data, wl_pointer *, uint32_t, wl_fixed_t x, wl_fixed_t y)
    {
        LayerOverlaySurface *surface = self(data);
        const QPointF position(wl_fixed_to_double(x), wl_fixed_to_double(y));
        surface->deliver([surface, position] { surface->pointerMoved(position); });
    }
    static void pointerButton(
        void *data, wl_pointer *, uint32_t, uint32_t, uint32_t button, uint32_t state)
    {
        LayerOverlaySurface *surface = self(data);
        const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
        surface->deliver([surface, button, pressed] { surface->pointerButton(button, pressed); });
    }
    static void pointerAxis(
        void *data, wl_pointer *pointer, uint32_t, uint32_t axis, wl_fixed_t value)
    {
        LayerOverlaySurface *surface = self(data);
        const double amount = wl_fixed_to_double(value);
        if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
            surface->m_axes.value.ry() += amount;
        else
            surface->m_axes.value.rx() += amount;
        // Before version 5 no frame event gathers the axes.
        if (wl_pointer_get_version(pointer) < WL_POINTER_FRAME_SINCE_VERSION)
            surface->deliver([surface] { surface->pointerScrolled(); });
    }
    static void pointerFrame(void *data, wl_pointer *)
    {
        LayerOverlaySurface *surface = self(data);
        if (!surface->m_axes.isEmpty())
            surface->deliver([surface] { surface->pointerScrolled(); });
    }
    static void pointerAxisSource(void *data, wl_pointer *, uint32_t source)
    {
        self(data)->m_axes.source = source;
    }
    static void pointerAxisStop(void *, wl_pointer *, uint32_t, uint32_t) { }
    static void pointerAxisDiscrete(void *data, wl_pointer *, uint32_t axis, int32_t discrete)
    {
        wayland::AxisFrame &axes = self(data)->m_axes;
        std::optional<int> &notches
            = axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? axes.discreteY : axes.discreteX;
        notches = notches.value_or(0) + discrete;
    }
    static void pointerAxisValue120(void *data, wl_pointer *, uint32_t axis, int32_t value120)
    {
        wayland::AxisFrame &axes = self(data)->m_axes;
        std::optional<int> &steps
            = axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? axes.value120Y : axes.value120X;
        steps = steps.value_or(0) + value120;
    }

    static void outputGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t,
        const char *, const char *, int32_t)
    { }
    static void outputMode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) { }
    static void outputDone(void *data, wl_output *output)
    {
        LayerOverlaySurface *surface = self(data);
        for (const Output &known : std::as_const(surface->m_outputs)) {
            if (known.output == output)
                surface->outputScaled(output, known.pendingScale);
        }
    }
    static void outputScale(void *data, wl_output *output, int32_t factor)
    {
        for (Output &known : self(data)->m_outputs) {
            if (known.output == output)
                known.pendingScale = std::max(1, int(factor));
        }
    }
    static void outputName(void *, wl_output *, const char *) { }
    static void outputDescription(void *, wl_output *, const char *) { }

    static void surfaceEnter(void *data, wl_surface *, wl_output *output)
    {
        self(data)->surfaceEntered(output, true);
    }
    static void surfaceLeave(void *data, wl_surface *, wl_output *output)
    {
        self(data)->surfaceEntered(output, false);
    }

    static void preferredScale(void *data, wp_fractional_scale_v1 *, uint32_t scale120)
    {
        LayerOverlaySurface *surface = self(data);
        if (int(scale120) == surface->m_preferredScale120)
            return;
        surface->m_preferredScale120 = int(scale120);
        surface->m_dirty = true;
        surface->scheduleRender();
    }

    static constexpr wl_seat_listener seatListener {&seatCapabilities, &seatName};
    static constexpr wp_fractional_scale_v1_listener fractionalScaleListener {&preferredScale};
    static constexpr wl_output_listener outputListener {
        &outputGeometry, &outputMode, &outputDone, &outputScale, &outputName, &outputDescription};
    static constexpr wl_surface_listener surfaceListener {&surfaceEnter, &surfaceLeave};
    static constexpr zwlr_layer_surface_v1_listener layerListener {&layerConfigure, &layerClosed};
    static constexpr wl_callback_listener frameListener {&frameDone};
    static constexpr wl_keyboard_listener keyboardListener {
        &keymap, &keyboardEnter, &keyboardLeave, &key, &modifiers, &repeatInfo};
    static constexpr wl_pointer_listener pointerListener {&pointerEnter, &pointerLeave,
        &pointerMotion, &pointerButton, &pointerAxis, &pointerFrame, &pointerAxisSource,
        &pointerAxisStop, &pointerAxisDiscrete, &pointerAxisValue120};
};

std::unique_ptr<LayerOverlaySurface> LayerOverlaySurface::open(const QString &displayName)
{
    auto display = wayland::Display::open(displayName);
    if (!display) {
        qCWarning(corvelWayland, "The overlay cannot be a layer surface: %s",
            qUtf8Printable(display.error().detail()));
        return nullptr;
    }
    std::unique_ptr<LayerOverlaySurface> surface(new LayerOverlaySurface(std::move(*display)));
    if (!surface->bindGlobals())
        return nullptr;
    return surface;
}

LayerOverlaySurface::LayerOverlaySurface(std::unique_ptr<wayland::Display> display)
    : m_display(std::move(display))
    , m_keys(std::make_unique<wayland::KeyboardTranslation>())
{
    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &LayerOverlaySurface::render);
    m_repeatTimer.setSingleShot(true);
    m_repeatTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_repeatTimer, &QTimer::timeout, this, &LayerOverlaySurface::repeatKey);
}

bool LayerOverlaySurface::bindGlobals()
{
    const std::optional<wayland::Global> layerShell = m_display->global("zwlr_layer_shell_v1");
    if (!layerShell) {
        qCInfo(corvelWayland, "The compositor offers no layer shell: the overlay is a window");
        return false;
    }
    m_layerShellVersion = std::min<quint32>(layerShell->version, 4);
    m_compositor = static_cast<wl_compositor *>(m_display->bind(&wl_compositor_interface, 4));
    m_shm = static_cast<wl_shm *>(m_display->bind(&wl_shm_interface, 1));
    // Version 8 tells a wheel's steps in 120ths of a notch.
    m_seat = static_cast<wl_seat *>(m_display->bind(&wl_seat_interface, 8));
    m_layerShell = static_cast<zwlr_layer_shell_v1 *>(
        m_display->bind(&zwlr_layer_shell_v1_interface, m_layerShellVersion));
    if (!m_compositor || !m_shm || !m_seat || !m_layerShell) {
        qCWarning(corvelWayland,
            "The compositor lacks a surface, shared memory or a seat: the overlay is a window");
        return false;
    }
    wl_seat_add_listener(m_seat, &Listeners::seatListener, this);
    bindOutputs();
    m_fractionalScales = static_cast<wp_fractional_scale_manager_v1 *>(
        m_display->bind(&wp_fractional_scale_manager_v1_interface, 1));
    m_viewporter = static_cast<wp_viewporter *>(m_display->bind(&wp_viewporter_interface, 1));
    m_buffers = std::make_unique<wayland::ShmBuffers>(m_shm);
    m_buffers->setReleased([this] { bufferReleased(); });
    m_notifier
        = new QSocketNotifier(wl_display_get_fd(m_display->display()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LayerOverlaySurface::processEvents);
    // The seat's keyboard and pointer, and the keymap, before the first showing.
    if (wl_display_roundtrip(m_display->display()) < 0
        || wl_display_roundtrip(m_display->display()) < 0) {
        qCWarning(corvelWayland, "The compositor did not answer: the overlay is a window (%s)",
            qUtf8Printable(m_display->failure().value_or(QString())));
        return false;
    }
    return true;
}

LayerOverlaySurface::~LayerOverlaySurface()
{
    dropConnection();
    static_cast<void>(m_display->flush());
}

void LayerOverlaySurface::dropConnection()
{
    destroySurface();
    m_buffers.reset();
    if (m_cursorSurface)
        wl_surface_destroy(std::exchange(m_cursorSurface, nullptr));
    if (m_cursorTheme)
        wl_cursor_theme_destroy(std::exchange(m_cursorTheme, nullptr));
    for (const Output &output : std::as_const(m_outputs))
        wl_output_destroy(output.output);
    m_outputs.clear();
    // What the old compositor preferred says nothing of the next one.
    m_preferredScale120 = 0;
    if (m_fractionalScales)
        wp_fractional_scale_manager_v1_destroy(std::exchange(m_fractionalScales, nullptr));
    if (m_viewporter)
        wp_viewporter_destroy(std::exchange(m_viewporter, nullptr));
    if (m_pointer)
        wl_pointer_destroy(std::exchange(m_pointer, nullptr));
    if (m_keyboard)
        wl_keyboard_destroy(std::exchange(m_keyboard, nullptr));
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(std::exchange(m_layerShell, nullptr));
    if (m_seat)
        wl_seat_destroy(std::exchange(m_seat, nullptr));
    if (m_shm)
        wl_shm_destroy(std::exchange(m_shm, nullptr));
    if (m_compositor)
        wl_compositor_destroy(std::exchange(m_compositor, nullptr));
}

bool LayerOverlaySurface::reconnect()
{
    // The compositor that went away, or the one that took its place.
    auto display = wayland::Display::open(m_display->name());
    if (!display)
        return false;
    dropConnection();
    m_display = std::move(*display);
    m_lost = false;
    if (!bindGlobals()) {
        stopReading();
        m_lost = true;
        return false;
    }
    qCInfo(corvelWayland, "The overlay is a layer surface again, on a new connection");
    return true;
}

void LayerOverlaySurface::prepare(QWidget &panel)
{
    if (m_lost && !reconnect()) {
        OverlaySurface::prepare(panel);
        return;
    }
    // Qt keeps the panel off screen: the layer surface shows it.
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    (void)panel.winId();
}

void LayerOverlaySurface::show(QWidget &panel, const QRect &frame, bool hideFromScreenCapture)
{
    // No compositor of the layer shell keeps a surface out of captures.
    Q_UNUSED(hideFromScreenCapture);
    if (m_lost && !reconnect()) {
        panel.setAttribute(Qt::WA_DontShowOnScreen, false);
        OverlaySurface::show(panel, frame, hideFromScreenCapture);
        return;
    }
    if (m_panel != &panel) {
        if (m_panel)
            m_panel->removeEventFilter(this);
        m_panel = &panel;
        panel.installEventFilter(this);
    }
    // The panel's menus, dialogs and tool tips are caught as Qt shows them.
    qApp->installEventFilter(this);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    m_height = frame.height();
    // Until the compositor tells the output's width, the screen's under the pointer.
    const QSize size(m_size.isValid() ? m_size.width() : frame.width(), m_height);
    panel.setGeometry(QRect(frame.topLeft(), size));
    panel.setFixedSize(size);
    destroySurface();
    if (!panel.isVisible())
        panel.show();
    createSurface();
}

void LayerOverlaySurface::hide(QWidget &panel)
{
    if (m_lost) {
        OverlaySurface::hide(panel);
        return;
    }
    m_repeatTimer.stop();
    qApp->removeEventFilter(this);
    releaseAll();
    destroySurface();
    if (QApplication::activeWindow() == &panel)
        QApplication::setActiveWindow(nullptr);
    panel.hide();
}

void LayerOverlaySurface::createSurface()
{
    m_surface = wl_compositor_create_surface(m_compositor);
    // No output named: the compositor puts it on the one that has the focus.
    m_layer = zwlr_layer_shell_v1_get_layer_surface(
        m_layerShell, m_surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, layerNamespace);
    zwlr_layer_surface_v1_add_listener(m_layer, &Listeners::layerListener, this);
    wl_surface_add_listener(m_surface, &Listeners::surfaceListener, this);
    m_scale = wantedScale();
    if (m_fractionalScales && m_viewporter) {
        m_fractionalScale
            = wp_fractional_scale_manager_v1_get_fractional_scale(m_fractionalScales, m_surface);
        wp_fractional_scale_v1_add_listener(
            m_fractionalScale, &Listeners::fractionalScaleListener, this);
        m_viewport = wp_viewporter_get_viewport(m_viewporter, m_surface);
    }
    m_expanded = false;
    placeSurface();
    // Over panels and docks, moving nothing aside.
    zwlr_layer_surface_v1_set_exclusive_zone(m_layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        m_layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    m_configured = false;
    m_mapped = false;
    wl_surface_commit(m_surface);
    flush();
}

void LayerOverlaySurface::placeSurface()
{
    // The full width of the output, as high as the placement rules say; or up to the
    // top of the highest window of the panel's while one is open.
    zwlr_layer_surface_v1_set_anchor(m_layer,
        ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT
            | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    m_placedHeight = m_expanded ? expandedHeight() : m_height;
    zwlr_layer_surface_v1_set_size(m_layer, 0, quint32(m_placedHeight));
}

int LayerOverlaySurface::expandedHeight() const
{
    // Only what the windows need: each frame of the surface is painted and shared whole.
    const int panelTop = m_panel ? m_panel->geometry().top() : 0;
    int top = panelTop;
    for (const QPointer<QWidget> &window : m_windows) {
        if (window)
            top = std::min(top, window->geometry().top());
    }
    return m_height + panelTop - top;
}

void LayerOverlaySurface::fitSurface()
{
    if (!m_layer)
        return;
    m_expanded = !m_windows.isEmpty();
    if ((m_expanded ? expandedHeight() : m_height) == m_placedHeight)
        return;
    placeSurface();
    wl_surface_commit(m_surface);
}

void LayerOverlaySurface::destroySurface()
{
    m_renderTimer.stop();
    m_keyboardFocus = false;
    m_pointerInside = false;
    m_buttons = Qt::NoButton;
    // A press the hiding cut short grabs nothing at the next showing.
    m_grabbed = nullptr;
    m_hovered = nullptr;
    m_axes = {};
    if (m_frameCallback)
        wl_callback_destroy(std::exchange(m_frameCallback, nullptr));
    if (m_viewport)
        wp_viewport_destroy(std::exchange(m_viewport, nullptr));
    if (m_fractionalScale)
        wp_fractional_scale_v1_destroy(std::exchange(m_fractionalScale, nullptr));
    if (m_layer)
        zwlr_layer_surface_v1_destroy(std::exchange(m_layer, nullptr));
    if (m_surface)
        wl_surface_destroy(std::exchange(m_surface, nullptr));
    m_entered.clear();
    m_configured = false;
    m_mapped = false;
    m_dirty = false;
    flush();
}

void LayerOverlaySurface::bindOutputs()
{
    for (const wayland::Global &global : m_display->globals()) {
        if (global.interface != wl_output_interface.name)
            continue;
        // Version 2 tells the scale.
        auto *output = static_cast<wl_output *>(m_display->bind(global, &wl_output_interface, 4));
        wl_output_add_listener(output, &Listeners::outputListener, this);
        m_outputs.append({output});
    }
}

void LayerOverlaySurface::outputScaled(wl_output *output, int scale)
{
    for (Output &known : m_outputs) {
        if (known.output == output)
            known.scale = scale;
    }
    updateScale();
}

void LayerOverlaySurface::surfaceEntered(wl_output *output, bool entered)
{
    m_entered.removeAll(output);
    if (entered)
        m_entered.append(output);
    updateScale();
}

int LayerOverlaySurface::wantedScale() const
{
    // The finest of the outputs the surface is on. Until the compositor says which,
    // the finest of them all: the first frame is then sharp where the surface goes.
    int onSurface = 0;
    int finest = 1;
    for (const Output &output : m_outputs) {
        finest = std::max(finest, output.scale);
        if (m_entered.contains(output.output))
            onSurface = std::max(onSurface, output.scale);
    }
    return onSurface > 0 ? onSurface : finest;
}

qreal LayerOverlaySurface::drawnScale() const
{
    return m_viewport && m_preferredScale120 > 0 ? m_preferredScale120 / 120.0 : qreal(m_scale);
}

void LayerOverlaySurface::updateScale()
{
    const int scale = wantedScale();
    if (!m_surface || scale == m_scale)
        return;
    m_scale = scale;
    m_dirty = true;
    scheduleRender();
    if (m_pointerInside)
        setCursor(m_cursorSerial);
}

void LayerOverlaySurface::configured(quint32 serial, QSize size)
{
    if (!m_layer)
        return;
    zwlr_layer_surface_v1_ack_configure(m_layer, serial);
    if (size.width() <= 0)
        size.setWidth(m_panel ? m_panel->width() : 1);
    if (size.height() <= 0)
        size.setHeight(m_height);
    const bool resized = size != m_size;
    m_size = size;
    const QSize panelSize(size.width(), m_height);
    if (m_panel && m_panel->size() != panelSize)
        m_panel->setFixedSize(panelSize);
    m_configured = true;
    // The first frame goes at once, and a frame of the new size; later ones wait for
    // the panel to change and the compositor's frame callback.
    if (!m_mapped || resized) {
        m_dirty = true;
        if (!m_frameCallback)
            scheduleRender();
    }
}

bool LayerOverlaySurface::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::UpdateRequest:
        // Qt asks a window to repaint itself into a backing store that is never
        // shown: the surface is painted then too.
        if (watched == m_panel || m_windows.contains(qobject_cast<QWidget *>(watched))) {
            m_dirty = true;
            scheduleRender();
        }
        break;
    case QEvent::Show:
        // Sent before Qt puts a window on screen: in time to keep it off.
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->isWindow()
            && widget != m_panel && m_surface && belongsToPanel(widget))
            adopt(widget);
        break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && m_windows.contains(widget)) {
            if (event->type() == QEvent::Hide)
                release(widget);
            m_dirty = true;
            scheduleRender();
        }
        break;
    default:
        break;
    }
    return OverlaySurface::eventFilter(watched, event);
}

bool LayerOverlaySurface::belongsToPanel(const QWidget *window) const
{
    for (const QWidget *parent = window->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent == m_panel)
            return true;
    }
    return false;
}

void LayerOverlaySurface::adopt(QWidget *window)
{
    window->setAttribute(Qt::WA_DontShowOnScreen);
    m_windows.removeAll(nullptr);
    if (!m_windows.contains(window))
        m_windows.append(window);
    // A dialog takes the keys; a menu gets them from Qt while it is open.
    if (window->windowType() == Qt::Dialog)
        QApplication::setActiveWindow(window);
    m_dirty = true;
    scheduleRender();
}

void LayerOverlaySurface::release(QWidget *window)
{
    window->setAttribute(Qt::WA_DontShowOnScreen, false);
    m_windows.removeAll(window);
    m_windows.removeAll(nullptr);
    if (QApplication::activeWindow() == window && m_panel && m_keyboardFocus)
        QApplication::setActiveWindow(m_panel);
}

void LayerOverlaySurface::releaseAll()
{
    // Closed with the strip: menus and dialogs go as the panel does.
    const QList<QPointer<QWidget>> windows = std::exchange(m_windows, {});
    for (const QPointer<QWidget> &window : windows) {
        if (window) {
            window->close();
            // Should Qt show it again without the strip, it puts it on screen.
            if (window)
                window->setAttribute(Qt::WA_DontShowOnScreen, false);
        }
    }
    m_expanded = false;
}

QPoint LayerOverlaySurface::panelOrigin() const
{
    return m_expanded ? QPoint(0, m_size.height() - m_height) : QPoint();
}

QRect LayerOverlaySurface::onSurface(const QWidget *window) const
{
    return QRect(window->geometry().topLeft() - m_panel->geometry().topLeft() + panelOrigin(),
        window->size());
}

QPointF LayerOverlaySurface::globalPosition(QPointF onSurface) const
{
    return onSurface - QPointF(panelOrigin()) + QPointF(m_panel->geometry().topLeft());
}

QWidget *LayerOverlaySurface::windowAt(QPointF global) const
{
    // The last shown is on top.
    for (auto window = m_windows.crbegin(); window != m_windows.crend(); ++window) {
        if (*window && (*window)->isVisible() && (*window)->geometry().contains(global.toPoint()))
            return *window;
    }
    return m_panel;
}

QWidget *LayerOverlaySurface::keyboardWindow() const
{
    if (QWidget *popup = QApplication::activePopupWidget(); popup && belongsToPanel(popup))
        return popup;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && belongsToPanel(modal))
        return modal;
    if (QWidget *active = QApplication::activeWindow(); active && m_windows.contains(active))
        return active;
    return m_panel;
}

void LayerOverlaySurface::scheduleRender()
{
    if (m_surface && m_configured && !m_frameCallback && !m_renderTimer.isActive())
        m_renderTimer.start();
}

void LayerOverlaySurface::render()
{
    if (!m_surface || !m_configured || !m_panel || !m_dirty)
        return;
    if (m_frameCallback)
        return;
    // Placed once Qt has put the windows where they go: a dialog is shown at the
    // corner and only then centred.
    fitSurface();
    // Drawn in the output's pixels; the widgets paint in the surface's units.
    const qreal scale = drawnScale();
    const QSize pixels(qRound(m_size.width() * scale), qRound(m_size.height() * scale));
    const auto taken = m_buffers->take(pixels);
    if (!taken) {
        qCWarning(corvelWayland, "The overlay cannot be drawn: %s",
            qUtf8Printable(taken.error().detail()));
        return;
    }
    wayland::ShmBuffers::Buffer *buffer = *taken;
    // Both buffers are still with the compositor: painted when it gives one back.
    if (!buffer)
        return;
    m_dirty = false;
    buffer->image.setDevicePixelRatio(scale);
    buffer->image.fill(Qt::transparent);
    const QWidget::RenderFlags flags = QWidget::DrawWindowBackground | QWidget::DrawChildren;
    m_panel->render(&buffer->image, panelOrigin(), QRegion(), flags);
    // The pointer goes through where nothing of the panel's is drawn.
    wl_region *input = nullptr;
    if (m_expanded) {
        input = wl_compositor_create_region(m_compositor);
        wl_region_add(input, 0, panelOrigin().y(), m_size.width(), m_height);
    }
    for (const QPointer<QWidget> &window : std::as_const(m_windows)) {
        if (!window || !window->isVisible())
            continue;
        const QRect placed = onSurface(window);
        window->render(&buffer->image, placed.topLeft(), QRegion(), flags);
        if (input)
            wl_region_add(input, placed.x(), placed.y(), placed.width(), placed.height());
    }
    wl_surface_set_input_region(m_surface, input);
    if (input)
        wl_region_destroy(input);
    // A viewport lays a buffer of any size on the surface; else the buffer is a whole
    // multiple of it.
    if (m_viewport) {
        wl_surface_set_buffer_scale(m_surface, 1);
        wp_viewport_set_destination(m_viewport, m_size.width(), m_size.height());
    } else {
        wl_surface_set_buffer_scale(m_surface, m_scale);
    }
    wl_surface_attach(m_surface, buffer->buffer, 0, 0);
    wl_surface_damage_buffer(m_surface, 0, 0, pixels.width(), pixels.height());
    m_frameCallback = wl_surface_frame(m_surface);
    wl_callback_add_listener(m_frameCallback, &Listeners::frameListener, this);
    wl_surface_commit(m_surface);
    buffer->busy = true;
    flush();
    if (m_lost)
        return;
    if (!m_mapped) {
        m_mapped = true;
        Q_EMIT mapped();
    }
}

void LayerOverlaySurface::bufferReleased()
{
    // The render timer does not spin meanwhile: it starts again only when a buffer
    // comes back or a frame callback arrives.
    if (m_dirty)
        scheduleRender();
}

void LayerOverlaySurface::deliver(std::function<void()> delivery)
{
    m_deliveries.append(std::move(delivery));
}

void LayerOverlaySurface::processEvents()
{
    if (m_lost)
        return;
    if (!m_display->dispatch()) {
        lose(m_display->failure().value_or(QString()));
        return;
    }
    // Taken out first: a delivery may hide the panel and so read the socket again.
    const QList<std::function<void()>> deliveries = std::exchange(m_deliveries, {});
    const QPointer<LayerOverlaySurface> alive(this);
    for (const std::function<void()> &delivery : deliveries) {
        if (!alive)
            return;
        delivery();
    }
    flush();
}

void LayerOverlaySurface::flush()
{
    // A full socket drains as the compositor reads; the next flush sends the rest.
    if (!m_lost && m_display->flush() == wayland::Display::Flush::failed)
        lose(m_display->failure().value_or(QString()));
}

void LayerOverlaySurface::lose(const QString &why)
{
    qCWarning(corvelWayland,
        "The overlay's connection to the compositor was lost (%s): it hides, and shows "
        "as a window until the compositor can be reached again",
        qUtf8Printable(why));
    stopReading();
    // Nothing more is sent on it; the next showing connects again, or is an ordinary
    // window.
    m_lost = true;
    m_deliveries.clear();
    // The widgets are left as they were before the showing: the panel's windows closed
    // and Qt's to show again, nothing of Qt's events watched.
    m_repeatTimer.stop();
    qApp->removeEventFilter(this);
    releaseAll();
    destroySurface();
    if (m_panel && QApplication::activeWindow() == m_panel)
        QApplication::setActiveWindow(nullptr);
    // Out of whatever call found the loss: the panel hides as on a focus gone elsewhere.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT focusLost(); }, Qt::QueuedConnection);
}

void LayerOverlaySurface::stopReading()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
}

void LayerOverlaySurface::keyboardEntered()
{
    if (!m_panel || !m_surface)
        return;
    m_keyboardFocus = true;
    QApplication::setActiveWindow(m_panel);
    // Once the strip has the keys, a click on another window may take them (and so
    // close it), where the compositor allows that.
    if (m_layerShellVersion
        >= ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND_SINCE_VERSION) {
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            m_layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND);
        wl_surface_commit(m_surface);
    }
}

void LayerOverlaySurface::keyboardLeft()
{
    m_repeatTimer.stop();
    const bool had = m_keyboardFocus;
    m_keyboardFocus = false;
    if (had && m_panel && m_panel->isVisible())
        Q_EMIT focusLost();
}

void LayerOverlaySurface::keyChanged(
    quint32 code, const wayland::KeyboardTranslation::Key &key, bool pressed)
{
    if (!m_keyboardFocus || !m_panel)
        return;
    if (pressed) {
        sendKey(code, key, true, false);
        m_repeatCode = code;
        if (m_repeatInterval > 0 && key.repeats) {
            m_repeatTimer.setInterval(m_repeatDelay);
            m_repeatTimer.start();
        } else {
            m_repeatTimer.stop();
        }
        return;
    }
    if (code == m_repeatCode)
        m_repeatTimer.stop();
    sendKey(code, key, false, false);
}

void LayerOverlaySurface::repeatKey()
{
    if (!m_keyboardFocus || !m_panel)
        return;
    m_repeatTimer.setInterval(m_repeatInterval);
    m_repeatTimer.start();
    sendKey(m_repeatCode, m_keys->key(m_repeatCode), true, true);
}

void LayerOverlaySurface::sendKey(
    quint32 code, const wayland::KeyboardTranslation::Key &key, bool pressed, bool autoRepeat)
{
    QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.qtKey, key.modifiers,
        code + 8, key.keysym, 0, key.text, autoRepeat);
    // The window hands the key to its focus widget, as for a key from Qt's own
    // connection: an open menu's or dialog's, else the panel's.
    QWidget *target = keyboardWindow();
    if (QWindow *window = target->windowHandle())
        QCoreApplication::sendEvent(window, &event);
    else
        QCoreApplication::sendEvent(target, &event);
}

void LayerOverlaySurface::hover(QWidget *window, QPointF global)
{
    if (window == m_hovered)
        return;
    if (m_hovered && m_hovered->windowHandle()) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_hovered->windowHandle(), &leave);
    }
    m_hovered = window;
    if (window && window->windowHandle()) {
        const QPointF local = window->mapFromGlobal(global);
        QEnterEvent enter(local, local, global);
        QCoreApplication::sendEvent(window->windowHandle(), &enter);
    }
}

void LayerOverlaySurface::sendMouse(QEvent::Type type, Qt::MouseButton button)
{
    if (!m_panel)
        return;
    const QPointF global = globalPosition(m_pointerPosition);
    // A held button keeps the pointer on the window it was pressed in, as Qt's own
    // pointer does.
    QWidget *window = m_grabbed ? m_grabbed.data() : windowAt(global);
    if (!m_grabbed)
        hover(window, global);
    if (!window || !window->windowHandle())
        return;
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, button, m_buttons, m_keys->modifiers());
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

void LayerOverlaySurface::pointerMoved(QPointF position)
{
    m_pointerPosition = position;
    if (m_pointerInside)
        sendMouse(QEvent::MouseMove, Qt::NoButton);
}

void LayerOverlaySurface::pointerButton(quint32 code, bool pressed)
{
    const Qt::MouseButton button = qtButton(code);
    if (button == Qt::NoButton || !m_panel)
        return;
    const QPointF position = m_pointerPosition;
    if (pressed) {
        if (m_buttons == Qt::NoButton) {
            QWidget *window = windowAt(globalPosition(position));
            giveClickFocus(window, window->mapFromGlobal(globalPosition(position)));
        }
        m_buttons |= button;
    } else {
        m_buttons &= ~button;
    }
    const QPointer<LayerOverlaySurface> alive(this);
    sendMouse(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, button);
    if (!alive)
        return;
    if (pressed && !m_grabbed)
        m_grabbed = m_hovered;
    if (m_buttons == Qt::NoButton)
        m_grabbed = nullptr;
    if (!pressed)
        return;
    // A second press soon after the first, close to it, is a double click, as Qt makes
    // it of its own pointer's presses.
    const QStyleHints *hints = QGuiApplication::styleHints();
    const bool doubleClick = button == m_lastPressed && m_sinceLastPress.isValid()
        && m_sinceLastPress.elapsed() < hints->mouseDoubleClickInterval()
        && (position - m_lastPressPosition).manhattanLength() <= hints->mouseDoubleClickDistance();
    m_lastPressed = doubleClick ? Qt::NoButton : button;
    m_lastPressPosition = position;
    m_sinceLastPress.start();
    if (doubleClick)
        sendMouse(QEvent::MouseButtonDblClick, button);
}

void LayerOverlaySurface::pointerScrolled()
{
    const wayland::AxisFrame axes = std::exchange(m_axes, {});
    if (!m_panel || !m_pointerInside || axes.isEmpty())
        return;
    const QPointF global = globalPosition(m_pointerPosition);
    QWidget *window = windowAt(global);
    if (!window->windowHandle())
        return;
    const wayland::WheelSteps steps = wayland::wheelSteps(axes);
    QWheelEvent event(window->mapFromGlobal(global), global, steps.pixels, steps.angle, m_buttons,
        m_keys->modifiers(), Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

void LayerOverlaySurface::giveClickFocus(QWidget *window, QPointF position)
{
    // What Qt does for a click from its own connection: the innermost widget under the
    // pointer that takes the focus by clicking gets it.
    QWidget *widget = window->childAt(position.toPoint());
    for (; widget && widget != window; widget = widget->parentWidget()) {
        if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            widget->setFocus(Qt::MouseFocusReason);
            return;
        }
    }
    if ((window->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus)
        window->setFocus(Qt::MouseFocusReason);
}

void LayerOverlaySurface::setCursor(quint32 serial)
{
    if (!m_pointer)
        return;
    // The theme's images for the surface's scale: a cursor as large as elsewhere, and
    // as sharp.
    if (m_cursorTheme && m_cursorScale != m_scale) {
        wl_cursor_theme_destroy(std::exchange(m_cursorTheme, nullptr));
        if (m_cursorSurface)
            wl_surface_destroy(std::exchange(m_cursorSurface, nullptr));
    }
    bool ok = false;
    const int size = qEnvironmentVariableIntValue("XCURSOR_SIZE", &ok);
    const int logicalSize = ok && size > 0 ? size : 24;
    if (!m_cursorTheme) {
        const QByteArray theme = qgetenv("XCURSOR_THEME");
        m_cursorScale = m_scale;
        m_cursorTheme = wl_cursor_theme_load(
            theme.isEmpty() ? nullptr : theme.constData(), logicalSize * m_scale, m_shm);
    }
    wl_cursor *cursor
        = m_cursorTheme ? wl_cursor_theme_get_cursor(m_cursorTheme, "left_ptr") : nullptr;
    if (!cursor || cursor->image_count == 0) {
        // No theme: the compositor's own cursor stays.
        return;
    }
    wl_cursor_image *image = cursor->images[0];
    // A theme without images that large gives its nearest, drawn at the scale it has;
    // a buffer must be a whole multiple of its scale.
    int scale = std::clamp(int(std::lround(double(image->width) / logicalSize)), 1, m_cursorScale);
    if (image->width % scale != 0 || image->height % scale != 0)
        scale = 1;
    if (!m_cursorSurface) {
        m_cursorSurface = wl_compositor_create_surface(m_compositor);
        wl_surface_set_buffer_scale(m_cursorSurface, scale);
        wl_surface_attach(m_cursorSurface, wl_cursor_image_get_buffer(image), 0, 0);
        wl_surface_damage_buffer(m_cursorSurface, 0, 0, int(image->width), int(image->height));
        wl_surface_commit(m_cursorSurface);
    }
    wl_pointer_set_cursor(m_pointer, serial, m_cursorSurface, int(image->hotspot_x) / scale,
        int(image->hotspot_y) / scale);
}
