/*
 * A missing base folder gives an empty path, never a "/Corvel" at the root.
 */
#include "persistence/historylocation.h"

#include <QStandardPaths>

QString defaultHistoryDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    return data + QStringLiteral("/Corvel");
}
