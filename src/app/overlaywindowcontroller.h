#pragma once

#include "app/overlaygeometry.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;
class QWindow;

// The overlay's window: one frameless panel, made on the first showing and reused,
// above other windows on every desktop, out of taskbars and pagers, placed along the
// bottom of the screen under the pointer. It takes the keyboard focus when shown and
// hides as soon as the focus goes to a window that is not its own.
class OverlayWindowController final : public QObject
{
    Q_OBJECT

public:
    // Where the screens and the pointer are; tests pass their own.
    struct Layout
    {
        QList<OverlayScreen> screens;
        QPoint pointer;
        int primaryIndex = 0;
    };
    using LayoutSource = std::function<Layout()>;

    // What the window system is told about the panel; every part may be missing.
    struct WindowSystem
    {
        // Whether translucent windows show what is behind them.
        std::function<bool()> hasCompositingManager;
        // Called before each showing with the panel's native window: above others,
        // on every desktop, out of taskbars and pagers.
        std::function<void(quint64)> prepareAsPanel;
        // Asks the window manager to give the window the focus.
        std::function<void(quint64)> activate;
    };

    explicit OverlayWindowController(WindowSystem windowSystem = {}, QObject *parent = nullptr);
    OverlayWindowController(
        LayoutSource layout, WindowSystem windowSystem = {}, QObject *parent = nullptr);
    ~OverlayWindowController() override;

    [[nodiscard]] bool isShowing() const;
    // The panel, once made; null before the first showing.
    [[nodiscard]] QWidget *panel() const;

    // Shows content (taking it over, replacing the previous one) on the screen under
    // the pointer and gives it the focus. Without any screen nothing is shown and
    // false is returned. X11 has no way to keep a window out of screen captures, so
    // hideDuringScreenSharing is accepted for desktops that have one.
    bool show(QWidget *content, bool hideDuringScreenSharing);
    // Hides the panel; it and its content stay for the next showing.
    void hide();
    // Makes the panel and its native window ahead of the first showing.
    void prepare();

    // The layout of the running session: Qt's screens and the pointer.
    [[nodiscard]] static Layout currentLayout();

Q_SIGNALS:
    void hidden();

private:
    void makePanel();
    void onFocusWindowChanged();

    LayoutSource m_layout;
    WindowSystem m_windowSystem;
    std::unique_ptr<QWidget> m_panel;
    QPointer<QWidget> m_content;
    bool m_hadFocus = false;
    // The window of the overlay that last had the focus: the panel or a dialog.
    QPointer<QWindow> m_lastFocus;
    bool m_lastFocusWasDialog = false;
};
