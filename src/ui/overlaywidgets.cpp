/*
 * Paints and animates the small parts of the overlay: tabs, the sideways card row, the toast and
 * the name dialog. None of them knows the session; they report through signals and dialog results,
 * and their owner decides what follows.
 */
#include "ui/overlaywidgets.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

PinboardTab::PinboardTab(const QString &title, std::optional<QUuid> board, QWidget *parent)
    : QAbstractButton(parent)
    , m_board(board)
{
    setText(title);
    setCheckable(true);
    // Clicking a tab leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PinboardTab::sizeHint() const
{
    // Wide enough for either weight, so that choosing a tab does not move the others.
    QFont bold = font();
    // If the title is 60 wide in the regular weight and 64 in the heavier one, the hint is 64 + 24
    // = 88 for both states. The additions leave 12 at each side and 5 above and below.
    bold.setWeight(QFont::DemiBold);
    const QSize regular = QFontMetrics(font()).size(Qt::TextSingleLine, text());
    const QSize heavy = QFontMetrics(bold).size(Qt::TextSingleLine, text());
    return {std::max(regular.width(), heavy.width()) + 24,
        std::max(regular.height(), heavy.height()) + 10};
}

void PinboardTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the smooth edge is not cut off at the widget's border. A tab 28
    // high gives a box of 27, and the radius of 13.5 makes its ends half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = palette().color(QPalette::WindowText);
    if (isChecked()) {
        QColor capsule = ink;
        capsule.setAlphaF(0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(capsule);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    QFont font = this->font();
    // The heavier weight must stay the one sizeHint() measures, or a chosen title could outgrow
    // its tab.
    font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void PinboardTab::contextMenuEvent(QContextMenuEvent *event)
{
    // Sent in screen coordinates, so the receiver can open a menu there without knowing the tab.
    Q_EMIT menuRequested(event->globalPos());
}

CardRowView::CardRowView(QWidget *parent)
    : QListView(parent)
{
    // With the cards' own spacing of 9, the row starts and ends 24 from the edges.
    setViewportMargins(15, 0, 15, 0);
}

void CardRowView::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // The stronger axis wins, and a tie goes to the vertical one. A notch down, (0, -120), raises
    // the value by 120 and moves the row right; (-30, 10) moves it by 30. setValue() clamps at
    // both ends.
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps);
    event->accept();
}

ToastLabel::ToastLabel(QWidget *parent)
    : QLabel(parent)
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    setObjectName(QStringLiteral("overlay-toast"));
    setAlignment(Qt::AlignCenter);
    setContentsMargins(14, 8, 14, 8);
    setGraphicsEffect(m_opacity);
    m_fade->setDuration(200);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    // The signal follows a fade-in as well, so the opacity decides whether the toast is to be
    // hidden.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_opacity->opacity() == 0)
            hide();
    });
    hide();
}

void ToastLabel::setMessage(const std::optional<QString> &message)
{
    // Stopped first, so a message arriving during a fade takes over from the opacity reached.
    m_fade->stop();
    if (message) {
        setText(*message);
        adjustSize();
        show();
        raise();
        // A toast caught at 0.4 while fading continues from 0.4 without a flicker; one already at
        // full opacity starts again from 0, which marks the new message.
        m_fade->setStartValue(m_opacity->opacity() < 1 && isVisible() ? m_opacity->opacity() : 0.0);
        m_fade->setEndValue(1.0);
    } else {
        // The old text stays in place, so the words remain readable while they fade.
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(0.0);
    }
    m_fade->start();
}

void ToastLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(0.95);
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.setBrush(background);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // Ended before the base class draws the text, since two painters may not be active on one
    // widget.
    painter.end();
    QLabel::paintEvent(event);
}

PinboardNameDialog::PinboardNameDialog(
    const QString &title, const QString &confirmText, const QString &name, QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit(name, this))
    , m_cancel(new QPushButton(tr("取消"), this))
    , m_confirm(new QPushButton(confirmText, this))
{
    setWindowTitle(title);
    auto *heading = new QLabel(title, this);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    m_name->setPlaceholderText(tr("名称"));
    m_name->setMinimumWidth(240);
    // Return in the name field confirms. The dialog itself acts on nothing: the caller reads the
    // field once the dialog has finished.
    m_confirm->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_name);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
}
