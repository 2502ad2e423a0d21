/*
 * Turns symbol names into icons and into pixmaps painted in a single colour. symbolIcon searches a
 * fixed table and builds a QIcon from the theme name, with the bundled file as fallback.
 * symbolPixmap renders that icon, recolours it and shares the result through the global
 * QPixmapCache, while tintedSymbolIcon assembles several such pixmaps into one icon. A symbol that
 * is not in the table gives a null icon, and from there a null pixmap.
 */
#include "platform/freedesktop/symbolicons.h"

#include <QPainter>
#include <QPixmapCache>
#include <QString>

namespace {

struct SymbolIcon
{
    QStringView symbol;
    QStringView themeName;
    QStringView fallback;
};

constexpr SymbolIcon symbolIcons[] = {
    {u"clipboard", u"edit-paste", u":/icons/clipboard.svg"},
    {u"clipboard.fill", u"edit-paste", u":/icons/clipboard.svg"},
    {u"plus", u"list-add", u":/icons/plus.svg"},
    {u"ellipsis", u"view-more", u":/icons/ellipsis.svg"},
    {u"magnifyingglass", u"edit-find", u":/icons/magnifyingglass.svg"},
    {u"xmark.circle.fill", u"edit-clear", u":/icons/xmark-circle.svg"},
    {u"link", u"insert-link", u":/icons/link.svg"},
    {u"photo", u"image-x-generic", u":/icons/photo.svg"},
    {u"doc.fill", u"text-x-generic", u":/icons/doc.svg"},
    {u"doc.on.doc.fill", u"edit-copy", u":/icons/docs.svg"},
    {u"exclamationmark.triangle.fill", u"dialog-warning", u":/icons/warning.svg"},
    {u"line.3.horizontal", u"open-menu", u":/icons/lines.svg"},
    {u"gearshape", u"preferences-system", u":/icons/gearshape.svg"},
    {u"hand.raised", u"preferences-system-privacy", u":/icons/hand-raised.svg"},
    {u"keyboard", u"input-keyboard", u":/icons/keyboard.svg"},
    {u"minus.circle", u"list-remove", u":/icons/minus-circle.svg"},
};

} // namespace

QIcon symbolIcon(QStringView symbol)
{
    for (const SymbolIcon &entry : symbolIcons) {
        if (entry.symbol == symbol)
            return QIcon::fromTheme(entry.themeName.toString(), QIcon(entry.fallback.toString()));
    }
    return {};
}

QPixmap symbolPixmap(QStringView symbol, QSize size, const QColor &color, qreal devicePixelRatio)
{
    // Cards draw the same few symbols over and over: each is rendered once.
    const QString key = QStringLiteral("corvel-symbol:%1:%2x%3:%4:%5")
                            .arg(symbol)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color.rgba())
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = symbolIcon(symbol).pixmap(size, devicePixelRatio);
    // A null pixmap cannot be painted on; it is returned uncached, so the next call tries again.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha of the drawn icon and replaces its colours, so only the shape
    // survives.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon tintedSymbolIcon(QStringView symbol, const QColor &color)
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48})
        icon.addPixmap(symbolPixmap(symbol, QSize(side, side), color));
    return icon;
}
