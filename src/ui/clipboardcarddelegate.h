#pragma once

#include <QDateTime>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <vector>

// Paints one history item as a card of the overlay's row: a coloured header with the
// kind, age and quick-pick hint, a body previewing the content and a footer with the
// source application's icon. It only paints; clicks and keys belong to the overlay.
class ClipboardCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr QSize cardSize {238, 246};

    // clock gives the time ages are measured to.
    explicit ClipboardCardDelegate(
        std::function<QDateTime()> clock = &QDateTime::currentDateTimeUtc,
        QObject *parent = nullptr);
    ~ClipboardCardDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(
        const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The source's name over its icon in the footer; nothing elsewhere on the card.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Where the card lies within a row's rectangle.
    [[nodiscard]] static QRect cardRect(const QRect &itemRect);

private:
    struct TextBlock;

    // Lays text out in the box's width and draws at most maxLines lines from its top,
    // the last one elided when more follows; returns the height used.
    qreal drawLines(QPainter *painter, const QString &text, const QFont &font, const QRectF &box,
        int maxLines, const QColor &color) const;
    // The text laid out, from the recently drawn ones when it is among them.
    [[nodiscard]] const TextBlock &textBlock(
        const QString &text, const QFont &font, qreal width, int lines) const;

    std::function<QDateTime()> m_clock;
    // Most recently drawn last.
    mutable std::vector<std::unique_ptr<TextBlock>> m_textBlocks;
};
