#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantList>

#include <optional>

class QSqlError;

// What every statement of the history database goes through: bound values, one
// transaction per change, and the conversions between stored columns and values.
namespace sql {

[[nodiscard]] std::unexpected<Error> databaseError(const QSqlError &error);

// Runs one statement with every value bound, never spliced into the text.
[[nodiscard]] Result<QSqlQuery> run(
    QSqlDatabase &database, const QString &statement, const QVariantList &values = {});

// The first column of the first row, as an integer.
[[nodiscard]] Result<qint64> readInteger(QSqlDatabase &database, const QString &statement);

// Commits only when the operation reached its end; every early return rolls back.
class Transaction final
{
public:
    explicit Transaction(QSqlDatabase &database)
        : m_database(database)
    { }
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    [[nodiscard]] Result<void> begin();
    [[nodiscard]] Result<void> commit();

private:
    QSqlDatabase &m_database;
    bool m_open = false;
};

// Identifiers are stored in their canonical lower-case form.
[[nodiscard]] QString uuidText(const QUuid &id);
// Only the canonical 36-character form that the repository writes.
[[nodiscard]] std::optional<QUuid> parseUuid(QStringView text);

// Instants as milliseconds since the epoch, read back in UTC.
[[nodiscard]] qint64 milliseconds(const QDateTime &instant);
[[nodiscard]] QDateTime instant(qint64 milliseconds);

// Values to bind. Qt binds a null QString or QByteArray as SQL NULL; a present but
// empty value must stay empty.
[[nodiscard]] QVariant text(const QString &value);
[[nodiscard]] QVariant optionalText(const std::optional<QString> &value);
[[nodiscard]] QVariant optionalInteger(const std::optional<qint64> &value);
[[nodiscard]] QVariant optionalBytes(const std::optional<QByteArray> &value);

// Columns read back. Each column is read once: asking for NULL and then for the value
// costs two lookups, and listing reads every column of every row.
[[nodiscard]] std::optional<QString> storedText(const QVariant &value);
[[nodiscard]] std::optional<qint64> storedInteger(const QVariant &value);

} // namespace sql
