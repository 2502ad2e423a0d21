#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringView>

// The one table from the symbol names the interface asks for to freedesktop icon
// names, with a bundled fallback so that every icon shows without a theme.
[[nodiscard]] QIcon symbolIcon(QStringView symbol);

// The symbol's shape in one colour, for symbols drawn on coloured or dark ground:
// theme icons come in their own colours.
[[nodiscard]] QPixmap symbolPixmap(
    QStringView symbol, QSize size, const QColor &color, qreal devicePixelRatio = 1.0);
// An icon of the symbol in one colour, for buttons.
[[nodiscard]] QIcon tintedSymbolIcon(QStringView symbol, const QColor &color);
