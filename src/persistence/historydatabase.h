#pragma once

#include "model/error.h"

#include <QSqlDatabase>
#include <QString>

// Opening the history's SQLite file: a file that is not a Corvel database, or one of
// a newer schema, is never written to; ours is kept readable by the user alone.
namespace HistoryDatabase {

inline constexpr QLatin1StringView fileName("history.sqlite3");

// Before SQLite sees the path: the folder exists, the file exists with mode 0600, and
// whatever is already there at least starts like a SQLite database.
[[nodiscard]] Result<void> prepareFile(const QString &path);

// Opens the added but unopened connection on `databaseName`, checks what the file
// holds, sets the journal, and creates the schema in a fresh file. Every table and
// column is checked: a lost pinboard table is made again, as nothing more is lost by
// that; a file missing anything else is refused and left as it was.
[[nodiscard]] Result<void> open(QSqlDatabase &database, const QString &databaseName, bool inMemory);

} // namespace HistoryDatabase
