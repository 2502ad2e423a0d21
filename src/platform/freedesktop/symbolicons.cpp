#include "platform/freedesktop/symbolicons.h"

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
