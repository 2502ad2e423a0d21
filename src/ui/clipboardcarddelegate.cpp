/*
 * Draws a history item as a card of fixed size, taking its data from the model's roles and its
 * colours partly from the palette, and answers tooltip requests over the footer's icon. paint()
 * works from back to front: shadow, frame, header texts, a body chosen by the payload's kind, then
 * the footer. Costly results outlive a repaint: the shadow and the frame's corners in
 * QPixmapCache, under keys naming what they vary with, and laid-out texts in m_textBlocks, which
 * textBlock() keeps in order of use. paint() and helpEvent() both start from cardRect(), so the
 * icon's hit area follows the painted card.
 */
#include "ui/clipboardcarddelegate.h"

#include "app/historycardmodel.h"
#include "platform/freedesktop/symbolicons.h"
#include "stores/historystore.h"
#include "ui/cardtexts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>
#include <QToolTip>

namespace {

// Shared by the shadow, the frame's shapes and cornerSize, so a change here carries through to
// each of them.
constexpr int radius = 12;
// Of the card's 246 rows, 48 for the header and 28 for the footer leave 170; the padding above and
// below takes 24 more, so a body has 146 rows and, of 238 columns, 214.
constexpr int headerHeight = 48;
constexpr int footerHeight = 28;
constexpr int bodyPadding = 12;
// A long text is laid out only as far as seven lines can reach.
constexpr qsizetype laidOutCharacters = 500;
// The cards of a text kept only in part must look as those of the whole.
static_assert(laidOutCharacters < keptTextLength - 1);
// Enough for the texts of a few rows of cards: typing on, or back, shows many again.
constexpr size_t keptTextBlocks = 48;

QColor headerColor(ClipboardPayload::Kind kind)
{
    // There is no default case, so a compiler can warn when a new kind has no colour. The gray
    // below is reached only by a value outside those listed.
    switch (kind) {
    case ClipboardPayload::Kind::text:
        return QColor(0x2f, 0xa8, 0x4f); // green
    case ClipboardPayload::Kind::url:
        return QColor(0x58, 0x56, 0xd6); // indigo
    case ClipboardPayload::Kind::image:
    case ClipboardPayload::Kind::files:
        return QColor(0x1e, 0x7c, 0xf2); // blue
    }
    return Qt::gray;
}

// Both the room around the card in the shadow's pixmap and the number of outlines drawn. The alpha
// 30 - step * 7 falls to 2 at step 4 and below zero at step 5, so a margin above 5 needs another
// formula.
constexpr int shadowMargin = 4;

// Black at 12 %, softened by a few widening outlines; the same for every card, so it
// is drawn once.
QPixmap shadow(qreal ratio)
{
    // The ratio is part of the key because the pixmap is made in device pixels: a screen of
    // another scale needs its own.
    const QString key = QStringLiteral("corvel-card-shadow:%1").arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // 238 × 246 with 4 on each side gives 246 × 254, which at a ratio of 1.5 becomes a pixmap of
    // 369 × 381 device pixels.
    const QSize size = ClipboardCardDelegate::cardSize + QSize(2 * shadowMargin, 2 * shadowMargin);
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(QPointF(shadowMargin, shadowMargin), QSizeF(ClipboardCardDelegate::cardSize));
    // Each outline is filled whole, so they add up towards the card: the outermost ring gets alpha
    // 9 alone, the next 16 and 9, the innermost 23, 16 and 9. Step 0, with alpha 30, lies under
    // the card itself.
    for (int step = 0; step < shadowMargin; ++step) {
        QPainterPath outline;
        outline.addRoundedRect(
            card.adjusted(-step, -step, step, step), radius + step, radius + step);
        painter.fillPath(outline, QColor(0, 0, 0, 30 - step * 7));
    }
    // The painter lets go of the pixmap before the cache and the caller come to share it.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// A rectangle with its top (or bottom) corners rounded as the card's.
QPainterPath roundedPart(const QRect &rect, bool top)
{
    QPainterPath path;
    // QRectF's right and bottom are the true edges, one more than QRect's: for a width of 28 from
    // 0 they are 28, not 27. The path therefore covers the last column and row.
    const QRectF box(rect);
    const qreal d = 2 * radius;
    if (top) {
        path.moveTo(box.bottomLeft());
        path.lineTo(box.left(), box.top() + radius);
        // Angles count anticlockwise from three o'clock, so starting at 180 and sweeping -90 runs
        // clockwise from the left edge to the top, in the direction the path is already going.
        path.arcTo(QRectF(box.left(), box.top(), d, d), 180, -90);
        path.lineTo(box.right() - radius, box.top());
        path.arcTo(QRectF(box.right() - d, box.top(), d, d), 90, -90);
        path.lineTo(box.bottomRight());
    } else {
        path.moveTo(box.topLeft());
        path.lineTo(box.topRight());
        path.lineTo(box.right(), box.bottom() - radius);
        path.arcTo(QRectF(box.right() - d, box.bottom() - d, d, d), 0, -90);
        path.lineTo(box.left() + radius, box.bottom());
        path.arcTo(QRectF(box.left(), box.bottom() - d, d, d), 270, -90);
    }
    path.closeSubpath();
    return path;
}

// The card's outline: the accent colour 4 wide when selected, else faint white 1 wide.
// Both lie on the card's edge, so along the straight sides they cover whole pixels.
struct Outline
{
    QColor color;
    int width = 1;
};

void drawFrameShapes(QPainter *painter, const QRect &card, const QColor &headerColor,
    const QColor &lowerColor, int headerBottom, const Outline &outline)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // headerBottom is the header's last row, not the one after it, hence the + 1 here and the
    // lower part starting at headerBottom + 1. The two shapes meet without a gap or an overlap.
    const QRect header(card.left(), card.top(), card.width(), headerBottom - card.top() + 1);
    painter->fillPath(roundedPart(header, true), headerColor);
    const QRect lower(card.left(), headerBottom + 1, card.width(), card.bottom() - headerBottom);
    painter->fillPath(roundedPart(lower, false), lowerColor);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(outline.color, outline.width));
    // A pen straddles its path, so the path is moved inwards by half the width to keep the stroke
    // inside the card. At width 4 the inset is 2 and the rounding 10, which puts the stroke's
    // outer edge back on radius 12; at width 1 the rounding stays 12.
    const qreal inset = outline.width / 2.0;
    const qreal rounding = radius - (outline.width > 1 ? inset : 0);
    painter->drawRoundedRect(
        QRectF(card).adjusted(inset, inset, -inset, -inset), rounding, rounding);
}

// The rounded corners with everything that crosses them, as drawn on a small card:
// beyond `cornerSize` from a corner the frame is made of straight bands only.
constexpr int cornerSize = radius + 2;

QPixmap frameCorners(
    const QColor &headerColor, const QColor &lowerColor, const Outline &outline, qreal ratio)
{
    // Whatever changes the look of a corner must be in this key, or a card would get the corners
    // of another. Selection needs no entry of its own, as it shows in the outline's colour and
    // width.
    const QString key = QStringLiteral("corvel-card-corners:%1:%2:%3:%4:%5")
                            .arg(headerColor.rgba())
                            .arg(lowerColor.rgba())
                            .arg(outline.color.rgba())
                            .arg(outline.width)
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // 28 × 28: four quadrants of 14, one for each corner, with no straight part between them.
    const QSize size(2 * cornerSize, 2 * cornerSize);
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // With 13 as the header's last row, the two upper quadrants hold header colour only and the
    // two lower ones lower colour only. This fits a card whose header and lower part are each at
    // least cornerSize high.
    drawFrameShapes(
        &painter, QRect(QPoint(), size), headerColor, lowerColor, cornerSize - 1, outline);
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The card's header and lower backgrounds with their outline. Filling and stroking the
// antialiased shapes of every card is a large part of a repaint; their corners are
// drawn once and the straight parts as plain rectangles, to the same pixels.
void drawFrame(QPainter *painter, const QRect &card, const QColor &headerColor,
    const QColor &lowerColor, int headerBottom, const Outline &outline, qreal ratio)
{
    const QPixmap corners = frameCorners(headerColor, lowerColor, outline, ratio);
    const int c = cornerSize;
    // What remains between the corners: for a card at 0, 0 it runs from 14 to 223 across and from
    // 14 to 231 down.
    const QRect inner = card.adjusted(c, c, -c, -c);
    const auto piece = [&](QPoint target, QPoint source) {
        // The target is in logical units but the source rectangle is in the pixmap's own pixels,
        // so it is scaled by the ratio. At ratio 2 the lower right quadrant is read from 28, 28
        // with a size of 28.
        painter->drawPixmap(QRectF(target, QSizeF(c, c)), corners,
            QRectF(QPointF(source) * ratio, QSizeF(c, c) * ratio));
    };
    piece(card.topLeft(), QPoint(0, 0));
    piece(QPoint(inner.right() + 1, card.top()), QPoint(c, 0));
    piece(QPoint(card.left(), inner.bottom() + 1), QPoint(0, c));
    piece(QPoint(inner.right() + 1, inner.bottom() + 1), QPoint(c, c));

    // The fills leave out the four corner squares, whose transparent outsides let the shadow show.
    // For a card at 0 the header takes rows 0 to 13 between the corners and 14 to 47 across the
    // full width; the lower colour takes 48 to 231 across the full width and 232 to 245 between
    // the corners.
    painter->fillRect(QRect(inner.left(), card.top(), inner.width(), c), headerColor);
    painter->fillRect(
        QRect(card.left(), card.top() + c, card.width(), headerBottom - card.top() - c + 1),
        headerColor);
    painter->fillRect(
        QRect(card.left(), headerBottom + 1, card.width(), inner.bottom() - headerBottom),
        lowerColor);
    painter->fillRect(QRect(inner.left(), inner.bottom() + 1, inner.width(), c), lowerColor);

    // The outline comes after the fills, which would cover it, and because its faint white has to
    // blend with them. The bands stop at the corner squares, so no pixel is blended twice.
    const int w = outline.width;
    painter->fillRect(QRect(inner.left(), card.top(), inner.width(), w), outline.color);
    painter->fillRect(QRect(inner.left(), card.bottom() + 1 - w, inner.width(), w), outline.color);
    painter->fillRect(QRect(card.left(), inner.top(), w, inner.height()), outline.color);
    painter->fillRect(QRect(card.right() + 1 - w, inner.top(), w, inner.height()), outline.color);
}

const QColor blue(0x1e, 0x7c, 0xf2);
const QColor orange(0xf0, 0x8a, 0x00);

QFont sized(const QFont &base, qreal points, QFont::Weight weight = QFont::Normal)
{
    // Size and weight are replaced while family and the rest stay; with the default weight a bold
    // base becomes normal.
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QPixmap tinted(QStringView symbol, QSize size, const QColor &color, qreal ratio)
{
    return symbolPixmap(symbol, size, color, ratio);
}

void drawCentred(QPainter *painter, const QPixmap &pixmap, const QPointF &centre)
{
    // The size in logical units, not pixels: a pixmap of 28 pixels at ratio 2 counts as 14 and is
    // moved by 7.
    const QSizeF size = pixmap.deviceIndependentSize();
    painter->drawPixmap(
        QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), pixmap);
}

} // namespace

// A text laid out in lines of a width: what a card draws of it.
struct ClipboardCardDelegate::TextBlock
{
    // Text, font, width and lines are what textBlock() looks a block up by; the fields after them
    // are derived and are not changed once the block is stored.
    QString text;
    QFont font;
    qreal width = 0;
    int lines = 0;
    // Refers to the shortened text with its separators replaced, so positions in it are valid only
    // for that. It cannot be copied, which is one reason blocks are held by pointer.
    QTextLayout layout;
    // The lines to draw; the last one is drawn as elidedLast instead when more follows.
    int count = 0;
    // Can be true although elidedLast has no ellipsis, when just white space follows the last
    // line.
    bool more = false;
    QString elidedLast;
    // The drawn lines times the font's line spacing, which a caller uses to place what comes
    // below.
    qreal height = 0;
};

ClipboardCardDelegate::ClipboardCardDelegate(std::function<QDateTime()> clock, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_clock(std::move(clock))
{ }

// Defined here because destroying m_textBlocks needs the complete TextBlock, which the header only
// declares.
ClipboardCardDelegate::~ClipboardCardDelegate() = default;

const ClipboardCardDelegate::TextBlock &ClipboardCardDelegate::textBlock(
    const QString &text, const QFont &font, qreal width, int lines) const
{
    // A plain search is enough for at most 48 blocks, and the cheap numbers are compared before
    // the text and font.
    const auto found
        = std::find_if(m_textBlocks.begin(), m_textBlocks.end(), [&](const auto &block) {
              return block->width == width && block->lines == lines && block->text == text
                  && block->font == font;
          });
    if (found != m_textBlocks.end()) {
        // Moves the block found to the end and shifts the later ones forward, so the front stays
        // the least recently used, the one dropped when the store is full. The blocks themselves
        // do not move; a returned reference holds until its block is dropped by a later call.
        std::rotate(found, found + 1, m_textBlocks.end());
        return *m_textBlocks.back();
    }
    if (m_textBlocks.size() >= keptTextBlocks)
        m_textBlocks.erase(m_textBlocks.begin());
    auto block = std::make_unique<TextBlock>();
    block->text = text;
    block->font = font;
    block->width = width;
    block->lines = lines;

    const QFontMetricsF metrics(font);
    // Line breaks of the text are kept; QTextLayout knows only its own separator.
    QString shown = text.left(laidOutCharacters);
    // One character replaces one character, so the length stays comparable with that of the text
    // below.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout &layout = block->layout;
    layout.setText(shown);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int count = 0;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // One line beyond the limit is created just to learn whether anything follows. With lines
        // at 7, the eighth valid line sets more; it gets no width or position and is not counted,
        // so it is not drawn.
        if (count == lines) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
        ++count;
    }
    layout.endLayout();
    // A text cut at laidOutCharacters also has more to come, even if the part laid out fits the
    // lines: of 600 characters, 100 were not seen by the layout.
    more = more || shown.size() < text.size();
    if (more && count > 0) {
        const QTextLine last = layout.lineAt(count - 1);
        // Taken to the end of the text rather than of the line, since eliding adds an ellipsis
        // only to what is too wide.
        QString rest = shown.mid(last.textStart());
        // The last line shown keeps to its own line of the text; the ellipsis says that
        // lines follow, unless all that follows is white space.
        if (const qsizetype lineEnd = rest.indexOf(QChar::LineSeparator); lineEnd >= 0) {
            // With "one" as the last line, a following "\ntwo" gives "one…", while following empty
            // lines give plain "one".
            const bool followed = shown.size() < text.size()
                || !QStringView(rest).sliced(lineEnd + 1).trimmed().isEmpty();
            rest.truncate(lineEnd);
            if (followed)
                rest += QChar(0x2026);
        }
        // Eliding measures all it is given; a part that overflows the width by more than
        // the ellipsis is shortened at the same place.
        const qsizetype enough = 2 * last.textLength() + 16;
        if (rest.size() > enough) {
            QString part = rest.left(enough);
            if (metrics.horizontalAdvance(part)
                > width + 2 * metrics.horizontalAdvance(QChar(0x2026)))
                rest = std::move(part);
        }
        block->elidedLast = metrics.elidedText(rest, Qt::ElideRight, width);
    }
    block->count = count;
    block->more = more;
    block->height = y;
    m_textBlocks.push_back(std::move(block));
    return *m_textBlocks.back();
}

qreal ClipboardCardDelegate::drawLines(QPainter *painter, const QString &text, const QFont &font,
    const QRectF &box, int maxLines, const QColor &color) const
{
    const QFontMetricsF metrics(font);
    // The box limits the lines as well as maxLines does: a height of 40 with a spacing of 21
    // leaves one. A box with no height left, or a negative one, gives 0 and nothing is drawn.
    const int lines = std::max(0, std::min(maxLines, int(box.height() / metrics.lineSpacing())));
    if (lines == 0)
        return 0;
    const TextBlock &block = textBlock(text, font, box.width(), lines);
    // A copied text or a page's title can stack thousands of combining marks on one
    // letter: they must not paint over the header, the footer or the next card.
    painter->save();
    // Intersected with the clip already set, so the view's own limits still hold. The padding
    // around the box leaves room for glyphs that reach a little beyond their line.
    painter->setClipRect(
        box.adjusted(-bodyPadding, -bodyPadding, bodyPadding, bodyPadding), Qt::IntersectClip);
    painter->setPen(color);
    painter->setFont(font);
    for (int i = 0; i < block.count; ++i) {
        const QTextLine line = block.layout.lineAt(i);
        if (i == block.count - 1 && block.more) {
            // On the line's own baseline, as the lines above are drawn: a line with
            // glyphs of a fallback font (Chinese beside Latin) stands lower than the
            // card's font alone would put it.
            painter->drawText(
                QPointF(box.left(), box.top() + line.y() + line.ascent()), block.elidedLast);
            break;
        }
        line.draw(painter, box.topLeft());
    }
    painter->restore();
    return block.height;
}

QSize ClipboardCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Room for the shadow below the card.
    return cardSize + QSize(0, 8);
}

bool ClipboardCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The same rectangle paint() uses. The offsets of 10 and 4 and the size of 20 repeat the
    // icon's place in the footer there, so the two must be changed together.
    const QRect card = cardRect(option.rect);
    const QRect icon(card.left() + 10, card.bottom() + 1 - footerHeight + 4, 20, 20);
    const QIcon source = index.data(HistoryCardModel::SourceIconRole).value<QIcon>();
    if (!source.isNull() && icon.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view, icon);
        return true;
    }
    // Handled here rather than by the base class, which would show the source's name anywhere on
    // the card. A tip still open from the icon is taken down.
    QToolTip::hideText();
    event->ignore();
    return true;
}

QRect ClipboardCardDelegate::cardRect(const QRect &itemRect)
{
    // Centred across the row's rectangle, with 2 rows above. Of the 8 that sizeHint() adds, 6 are
    // left below for the shadow.
    return QRect(
        QPoint(itemRect.left() + (itemRect.width() - cardSize.width()) / 2, itemRect.top() + 2),
        cardSize);
}

void ClipboardCardDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto item = index.data(HistoryCardModel::ItemRole).value<ClipboardItem>();
    const bool selected = index.data(HistoryCardModel::SelectedRole).toBool();
    const QPalette &palette = option.palette;
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRect card = cardRect(option.rect);
    const QFont base = option.font;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Moved down by 2, so more shadow shows below than above. It starts at the item's top row and
    // its 254 rows end exactly with the height from sizeHint(). The frame then covers its middle.
    painter->drawPixmap(card.topLeft() - QPoint(shadowMargin, shadowMargin - 2), shadow(ratio));

    // Header: the card's rounded top; the body and footer its rounded bottom. Drawn as
    // shapes rather than through a rounded clip, which costs a great deal per card.
    const QRect header(card.left(), card.top(), card.width(), headerHeight);
    const Outline outline = selected ? Outline {palette.color(QPalette::Highlight), 4}
                                     : Outline {QColor(255, 255, 255, 41), 1};
    drawFrame(painter, card, headerColor(item.payload.kind()), palette.color(QPalette::Base),
        header.bottom(), outline, ratio);
    const QFont headline = sized(base, 11, QFont::DemiBold);
    const QFont caption = sized(base, 8.5);
    const QFont hintFont = [&] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(7.5);
        return font;
    }();
    const QString hint = CardTexts::quickPickHint(index.row());
    const QFontMetrics hintMetrics(hintFont);
    // The header is laid out from the right: the hint is as wide as its text plus 10, the age
    // stands 7 to its left, and the kind's label gets what remains and is elided to fit.
    const QRect hintBox(0, 0, hintMetrics.horizontalAdvance(hint) + 10, hintMetrics.height() + 4);
    QRect hintRect = hintBox;
    hintRect.moveCenter(QPoint(header.right() - 12 - hintBox.width() / 2, header.center().y()));
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(255, 255, 255, 46));
    painter->drawRoundedRect(hintRect, hintRect.height() / 2.0, hintRect.height() / 2.0);
    // This pen also serves the age and the kind's label below.
    painter->setPen(Qt::white);
    painter->setFont(hintFont);
    painter->drawText(hintRect, Qt::AlignCenter, hint);

    // The clock is read at each paint, so an age moves on only when the card is repainted.
    const QString age = CardTexts::relativeAge(item.lastUsedAt, m_clock());
    painter->setFont(caption);
    const int ageWidth = QFontMetrics(caption).horizontalAdvance(age);
    const QRect ageRect(hintRect.left() - 7 - ageWidth, header.top(), ageWidth, headerHeight);
    painter->drawText(ageRect, Qt::AlignVCenter | Qt::AlignLeft, age);
    painter->setFont(headline);
    const QRect kindRect(
        header.left() + 12, header.top(), ageRect.left() - 7 - header.left() - 12, headerHeight);
    painter->drawText(kindRect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(headline).elidedText(
            item.payload.kindLabel(), Qt::ElideRight, kindRect.width()));

    // Body and footer on the window's background.
    const QRect lower(card.left(), header.bottom() + 1, card.width(), card.height() - headerHeight);
    const QRect body
        = QRect(lower.left(), lower.top(), lower.width(), lower.height() - footerHeight)
              .adjusted(bodyPadding, bodyPadding, -bodyPadding, -bodyPadding);
    const QColor text = palette.color(QPalette::Text);
    const QColor secondary = palette.color(QPalette::PlaceholderText);

    // Each case dereferences the payload's value for its own kind without a test, so kind and
    // accessor must stay paired.
    switch (item.payload.kind()) {
    case ClipboardPayload::Kind::text: {
        const QString &value = *item.payload.textValue();
        // The count comes from the model, as the string's own size would count UTF-16 units rather
        // than the characters a user sees.
        const QString countText = CardTexts::characterCountText(
            index.data(HistoryCardModel::CharacterCountRole).toLongLong());
        const int countHeight = QFontMetrics(caption).height();
        // The count's line and a gap of 8 are set aside first. With a caption 15 high the text
        // gets 146 - 23 = 123 rows, and fewer than seven lines if they do not fit.
        drawLines(painter, value, sized(base, 10.5),
            QRectF(body.left(), body.top(), body.width(), body.height() - countHeight - 8), 7,
            text);
        painter->setPen(secondary);
        painter->setFont(caption);
        painter->drawText(
            QRect(body.left(), body.bottom() - countHeight + 1, body.width(), countHeight),
            Qt::AlignRight | Qt::AlignVCenter, countText);
        break;
    }
    case ClipboardPayload::Kind::url: {
        const QString link = item.payload.urlValue()->string();
        const QPixmap symbol = tinted(u"link", QSize(38, 38), blue, ratio);
        drawCentred(painter, symbol, QPointF(body.center().x(), body.top() + 19));
        // Below the symbol's 38 rows and a gap of 10. The title's real height then moves y on, so
        // a title of one line leaves more room for the link: after two lines of 18, y is at 94 and
        // 51 rows remain.
        qreal y = body.top() + 38 + 10;
        const QString title = index.data(HistoryCardModel::LinkTitleRole).toString();
        y += drawLines(
                 painter, title, headline, QRectF(body.left(), y, body.width(), 2 * 20), 2, text)
            + 10;
        drawLines(painter, link, caption, QRectF(body.left(), y, body.width(), body.bottom() - y),
            3, secondary);
        break;
    }
    case ClipboardPayload::Kind::image: {
        const ImageMetadata &metadata = *item.payload.imageValue();
        const int labelHeight = QFontMetrics(caption).height();
        const QRect area(body.left(), body.top(), body.width(), body.height() - labelHeight - 8);
        const QImage image = index.data(HistoryCardModel::PreviewImageRole).value<QImage>();
        if (!image.isNull()) {
            // Fits the area in both directions and enlarges small pictures too. In 214 × 123, a
            // picture of 1600 × 900 becomes 214 × 120 and one of 800 × 600 becomes 164 × 123.
            QSize shown
                = image.deviceIndependentSize().toSize().scaled(area.size(), Qt::KeepAspectRatio);
            QRect target(QPoint(), shown);
            target.moveCenter(area.center());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, image);
        } else {
            const QPixmap symbol = tinted(u"photo", QSize(36, 36), secondary, ratio);
            // The 36 rows of the symbol end 6 below the centre and the text's box starts 10 below
            // it, so they do not touch.
            drawCentred(painter, symbol, QPointF(area.center().x(), area.center().y() - 12));
            painter->setPen(secondary);
            painter->setFont(sized(base, 10, QFont::DemiBold));
            painter->drawText(QRect(area.left(), area.center().y() + 10, area.width(), 20),
                Qt::AlignCenter, QCoreApplication::translate("ClipboardCard", "预览不可用"));
        }
        painter->setPen(secondary);
        painter->setFont(caption);
        painter->drawText(
            QRect(body.left(), body.bottom() - labelHeight + 1, body.width(), labelHeight),
            Qt::AlignCenter, CardTexts::pixelSizeText(metadata.width, metadata.height));
        break;
    }
    case ClipboardPayload::Kind::files: {
        const QList<FileReference> &files = *item.payload.filesValue();
        const bool missing = index.data(HistoryCardModel::MissingFileRole).toBool();
        const int lineHeight = QFontMetrics(headline).height();
        // Room for the warning is taken from the preview, so title and warning stay within the
        // body.
        const int warningHeight = missing ? QFontMetrics(caption).height() + 6 : 0;
        const QRect area(
            body.left(), body.top(), body.width(), body.height() - lineHeight - 10 - warningHeight);
        const QImage thumbnail = index.data(HistoryCardModel::PreviewImageRole).value<QImage>();
        if (!thumbnail.isNull()) {
            QSize shown = thumbnail.size().scaled(area.size(), Qt::KeepAspectRatio);
            QRect target(QPoint(), shown);
            target.moveCenter(area.center());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, thumbnail);
        } else {
            // At most 64, and less when the title and warning leave a lower area.
            const int side = std::min(64, area.height());
            const QPixmap symbol = tinted(files.size() == 1 ? u"doc.fill" : u"doc.on.doc.fill",
                QSize(side, side), blue, ratio);
            drawCentred(painter, symbol, QPointF(area.center()));
        }
        // first() is reached with exactly one file; any other number, even none, takes the general
        // title.
        const QString title = files.size() == 1
            ? files.first().displayName
            : QCoreApplication::translate("ClipboardCard", "多个文件");
        painter->setPen(text);
        painter->setFont(headline);
        const QRect titleRect(body.left(), area.bottom() + 10, body.width(), lineHeight);
        // Eliding in the middle keeps the start of a long file name and its extension.
        painter->drawText(titleRect, Qt::AlignCenter,
            QFontMetrics(headline).elidedText(title, Qt::ElideMiddle, body.width()));
        if (missing) {
            const QString warning = QCoreApplication::translate("ClipboardCard", "文件已不存在");
            const QFontMetrics metrics(caption);
            // Symbol, gap and text are centred as one group: 14 and 4 before the text, which
            // therefore starts at left + 18.
            const int width = 14 + 4 + metrics.horizontalAdvance(warning);
            const int left = body.center().x() - width / 2;
            const int top = titleRect.bottom() + 6;
            const QPixmap symbol
                = tinted(u"exclamationmark.triangle.fill", QSize(14, 14), orange, ratio);
            drawCentred(painter, symbol, QPointF(left + 7, top + metrics.height() / 2.0));
            painter->setPen(orange);
            painter->setFont(caption);
            painter->drawText(QRect(left + 18, top, width, metrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter, warning);
        }
        break;
    }
    }

    // Footer.
    const QRect footer(
        lower.left() + 10, lower.bottom() + 1 - footerHeight, lower.width() - 20, footerHeight);
    const QIcon source = index.data(HistoryCardModel::SourceIconRole).value<QIcon>();
    if (!source.isNull()) {
        const QPixmap icon = source.pixmap(QSize(20, 20), ratio);
        // helpEvent() looks for the pointer here; without an icon it shows no tip either.
        drawCentred(painter, icon, QPointF(footer.left() + 10, footer.center().y() + 0.5));
    }
    const QPixmap handle = tinted(u"line.3.horizontal", QSize(14, 14), secondary, ratio);
    drawCentred(painter, handle, QPointF(footer.right() - 7, footer.center().y() + 0.5));

    // Undoes the pens, fonts and render hints set on the way, so the next item starts from the
    // view's own state.
    painter->restore();
}
