#pragma once

#include "platform/freedesktop/overlaysurface.h"
#include "platform/wayland/keyboardtranslation.h"
#include "platform/wayland/wheelsteps.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;
struct wl_callback;
struct wl_compositor;
struct wl_cursor_theme;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct wp_viewporter;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace wayland {
class Display;
class ShmBuffers;
} // namespace wayland

// The overlay's panel on compositors with layer shell: a layer surface of Corvel's
// own on the overlay layer, along the bottom of the output the compositor chooses,
// over everything and taking the keyboard while it is shown. Qt knows nothing of the
// surface, whichever platform plugin it runs on: the panel is a Qt widget that Qt
// never puts on screen, painted into shared-memory buffers whenever it asks for a
// repaint, and the surface's pointer and keys are handed to it as Qt's own events.
// The panel's menus, pop-ups, dialogs and tool tips are Qt windows of their own: they
// are kept off screen too and drawn into the same surface, which grows to the whole
// output while one is open (taking the pointer only where something is drawn).
// Hiding destroys the surface, and the compositor gives the focus back to the window
// that had it.
class LayerOverlaySurface final : public OverlaySurface
{
    Q_OBJECT

public:
    // Null, with the reason logged, when the compositor offers no layer shell or
    // cannot be reached. An empty name means $WAYLAND_DISPLAY.
    [[nodiscard]] static std::unique_ptr<LayerOverlaySurface> open(const QString &displayName = {});
    ~LayerOverlaySurface() override;

    // The compositor blends the surface over what lies behind it.
    [[nodiscard]] bool showsTranslucency() const override { return true; }

    void prepare(QWidget &panel) override;
    void show(QWidget &panel, const QRect &frame, bool hideFromScreenCapture) override;
    void hide(QWidget &panel) override;

    // Whether the surface is on screen: the compositor placed it and has its pixels.
    [[nodiscard]] bool isMapped() const { return m_mapped; }

Q_SIGNALS:
    // The first frame of a showing is with the compositor.
    void mapped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Listeners;
    friend struct Listeners;

    explicit LayerOverlaySurface(std::unique_ptr<wayland::Display> display);
    [[nodiscard]] bool bindGlobals();

    void processEvents();
    void flush();
    void lose(const QString &why);
    // A connection of its own again, after the last one was lost; false while the
    // compositor cannot be reached or offers no layer shell.
    [[nodiscard]] bool reconnect();
    // Lets go of every object of the connection, the surface's included.
    void dropConnection();
    void stopReading();
    // Input is handed to the widgets once the compositor's events are read, never
    // from inside a callback of libwayland: a key may hide the panel.
    void deliver(std::function<void()> delivery);

    void createSurface();
    void destroySurface();
    // The outputs and their scales: the surface is drawn at the scale of the outputs
    // it is on, and its cursor with it.
    void bindOutputs();
    void outputScaled(wl_output *output, int scale);
    void surfaceEntered(wl_output *output, bool entered);
    [[nodiscard]] int wantedScale() const;
    void updateScale();
    // The compositor's preferred scale where it tells a fractional one, else the
    // outputs' whole one.
    [[nodiscard]] qreal drawnScale() const;
    void configured(quint32 serial, QSize size);
    void placeSurface();
    // The surface's height while windows of the panel's are open, and placed anew when
    // they open, close, move or change size.
    [[nodiscard]] int expandedHeight() const;
    void fitSurface();
    // The panel's own windows: adopted when Qt shows them, let go when it hides them.
    [[nodiscard]] bool belongsToPanel(const QWidget *window) const;
    void adopt(QWidget *window);
    void release(QWidget *window);
    void releaseAll();
    // Where the panel's top-left corner is on the surface, and a window of the
    // panel's in surface coordinates.
    [[nodiscard]] QPoint panelOrigin() const;
    [[nodiscard]] QRect onSurface(const QWidget *window) const;
    // The window under a point of the surface, in Qt's global coordinates.
    [[nodiscard]] QWidget *windowAt(QPointF global) const;
    [[nodiscard]] QPointF globalPosition(QPointF onSurface) const;
    [[nodiscard]] QWidget *keyboardWindow() const;
    void scheduleRender();
    void render();
    void bufferReleased();

    void keyboardEntered();
    void keyboardLeft();
    void keyChanged(quint32 code, const wayland::KeyboardTranslation::Key &key, bool pressed);
    void repeatKey();
    void sendKey(
        quint32 code, const wayland::KeyboardTranslation::Key &key, bool pressed, bool autoRepeat);

    void sendMouse(QEvent::Type type, Qt::MouseButton button);
    void hover(QWidget *window, QPointF global);
    void pointerMoved(QPointF position);
    void pointerButton(quint32 button, bool pressed);
    void pointerScrolled();
    void setCursor(quint32 serial);
    void giveClickFocus(QWidget *window, QPointF position);

    std::unique_ptr<wayland::Display> m_display;
    QSocketNotifier *m_notifier = nullptr;
    // The connection failed: the panel is an ordinary window from then on.
    bool m_lost = false;
    wl_compositor *m_compositor = nullptr;
    wl_shm *m_shm = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_layer_shell_v1 *m_layerShell = nullptr;
    quint32 m_layerShellVersion = 0;
    wl_pointer *m_pointer = nullptr;
    wl_keyboard *m_keyboard = nullptr;
    std::unique_ptr<wayland::ShmBuffers> m_buffers;
    struct Output
    {
        wl_output *output = nullptr;
        int scale = 1;
        // Sent before the output's done event, which applies it.
        int pendingScale = 1;
    };
    QList<Output> m_outputs;
    // The outputs the surface is on, and the scale its buffers are drawn at.
    QList<wl_output *> m_entered;
    int m_scale = 1;
    // Where the compositor has both, the surface is told its fractional scale (in
    // 120ths; 0 until told) and its buffer is laid on it through a viewport.
    wp_fractional_scale_manager_v1 *m_fractionalScales = nullptr;
    wp_viewporter *m_viewporter = nullptr;
    wp_fractional_scale_v1 *m_fractionalScale = nullptr;
    wp_viewport *m_viewport = nullptr;
    int m_preferredScale120 = 0;
    std::unique_ptr<wayland::KeyboardTranslation> m_keys;

    QPointer<QWidget> m_panel;
    int m_height = 0;
    wl_surface *m_surface = nullptr;
    zwlr_layer_surface_v1 *m_layer = nullptr;
    wl_callback *m_frameCallback = nullptr;
    // The surface's size as configured; the panel has its width and m_height.
    QSize m_size;
    QList<QPointer<QWidget>> m_windows;
    // The surface reaches up to the highest of the windows above, and the height asked.
    bool m_expanded = false;
    int m_placedHeight = 0;
    bool m_configured = false;
    bool m_mapped = false;
    bool m_dirty = false;
    QTimer m_renderTimer;
    QList<std::function<void()>> m_deliveries;

    bool m_keyboardFocus = false;
    QTimer m_repeatTimer;
    quint32 m_repeatCode = 0;
    int m_repeatInterval = 40;
    int m_repeatDelay = 400;

    wl_cursor_theme *m_cursorTheme = nullptr;
    wl_surface *m_cursorSurface = nullptr;
    int m_cursorScale = 0;
    quint32 m_cursorSerial = 0;
    bool m_pointerInside = false;
    QPointF m_pointerPosition;
    // The window under the pointer, and the one a held button keeps the pointer on.
    QPointer<QWidget> m_hovered;
    QPointer<QWidget> m_grabbed;
    Qt::MouseButtons m_buttons;
    wayland::AxisFrame m_axes;
    QElapsedTimer m_sinceLastPress;
    Qt::MouseButton m_lastPressed = Qt::NoButton;
    QPointF m_lastPressPosition;
};
