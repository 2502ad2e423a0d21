#pragma once

#include "app/overlaygeometry.h"
#include "platform/freedesktop/overlaysurface.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

// The overlay's window: one frameless panel, made on the first showing and reused,
// placed along the bottom of the screen under the pointer and shown there by the
// backend's surface, which keeps it above other windows on every desktop, gives it the
// keyboard focus and reports when the focus goes elsewhere, which hides it.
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

    // Without a surface the panel is an ordinary window; without a layout source, the
    // session's screens and the pointer where the surface knows it.
    explicit OverlayWindowController(std::unique_ptr<OverlaySurface> surface = nullptr,
        LayoutSource layout = {}, QObject *parent = nullptr);
    ~OverlayWindowController() override;

    [[nodiscard]] bool isShowing() const;
    // The panel, once made; null before the first showing.
    [[nodiscard]] QWidget *panel() const;

    // Shows content (taking it over, replacing the previous one) on the screen under
    // the pointer and gives it the focus. Without any screen nothing is shown and
    // false is returned.
    bool show(QWidget *content, bool hideDuringScreenSharing);
    // Hides the panel; it and its content stay for the next showing.
    void hide();
    // Makes the panel and its native window ahead of the first showing.
    void prepare();

    // Qt's screens, and the pointer where it is known (else the primary screen's
    // middle, so that the primary screen is chosen).
    [[nodiscard]] static Layout currentLayout(std::optional<QPoint> pointer);

Q_SIGNALS:
    void hidden();

private:
    void makePanel();

    std::unique_ptr<OverlaySurface> m_surface;
    LayoutSource m_layout;
    std::unique_ptr<QWidget> m_panel;
    QPointer<QWidget> m_content;
};
