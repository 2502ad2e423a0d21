#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class QWindow;

// How the desktop shows the overlay's panel: where it goes, above everything and on
// every desktop, out of taskbars and pagers, with the keyboard focus, hidden again when
// the focus goes elsewhere, and kept out of screen captures where the desktop can.
// Each backend has its own; this one is an ordinary top-level Qt window, which is what
// a desktop offers when it places windows itself.
class OverlaySurface : public QObject
{
    Q_OBJECT

public:
    explicit OverlaySurface(QObject *parent = nullptr);
    ~OverlaySurface() override;

    // Whether a translucent panel shows what is behind it; an opaque one is drawn
    // otherwise.
    [[nodiscard]] virtual bool showsTranslucency() const;
    // The pointer on the screens, where the desktop tells it.
    [[nodiscard]] virtual std::optional<QPoint> pointerPosition() const;

    // Makes the panel's native window ahead of its first showing.
    virtual void prepare(QWidget &panel);
    // Shows the panel at frame (a strip along the bottom of a screen) and gives it the
    // keyboard focus. From then on until hide(), the panel losing the focus to a window
    // that is not its own emits focusLost().
    virtual void show(QWidget &panel, const QRect &frame, bool hideFromScreenCapture);
    virtual void hide(QWidget &panel);

Q_SIGNALS:
    // The focus went to a window that is neither the panel nor one of its dialogs or
    // menus.
    void focusLost();

protected:
    // Called before each showing, once the panel has its native window.
    virtual void prepareWindow(QWidget &panel);
    // Asks the desktop to give the shown panel the focus.
    virtual void requestFocus(QWidget &panel);

private:
    void onFocusWindowChanged();

    QPointer<QWidget> m_panel;
    bool m_hadFocus = false;
    // The window of the overlay that last had the focus: the panel or a dialog.
    QPointer<QWindow> m_lastFocus;
    bool m_lastFocusWasDialog = false;
};
