#pragma once

#include <QIcon>
#include <QStringView>

// The one table from the symbol names the interface asks for to freedesktop icon
// names, with a bundled fallback so that every icon shows without a theme.
[[nodiscard]] QIcon symbolIcon(QStringView symbol);
