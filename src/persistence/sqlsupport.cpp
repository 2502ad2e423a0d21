/*
 * Runs SQLite statements through Qt SQL, turns their failures into Error values, and converts
 * between C++ values and stored columns. run() prepares, binds and executes; readInteger() and
 * Transaction build on it, and databaseError() separates a held lock from other trouble. A
 * Transaction needs begin() and then commit() for its changes to last, since its destructor rolls
 * back whatever is still open. The conversion helpers keep absent and empty values apart.
 */
#include "persistence/sqlsupport.h"

#include <QSqlError>

#include <array>

namespace sql {

std::unexpected<Error> databaseError(const QSqlError &error)
{
    // SQLITE_BUSY and SQLITE_LOCKED: another connection holds the lock.
    const QString code = error.nativeErrorCode();
    const bool busy = code == u"5" || code == u"6";
    return fail(busy ? Error::Kind::busy : Error::Kind::database, error.text());
}

Result<QSqlQuery> run(QSqlDatabase &database, const QString &statement, const QVariantList &values)
{
    QSqlQuery query(database);
    // Rows are stepped through once with next(), so the driver need not cache them; this has to be
    // set before the statement runs.
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        return databaseError(query.lastError());
    // Binding is positional: the first value fills the first placeholder, so the list must follow
    // the order in the statement.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return databaseError(query.lastError());
    return query;
}

Result<qint64> readInteger(QSqlDatabase &database, const QString &statement)
{
    auto query = run(database, statement);
    if (!query)
        return std::unexpected(query.error());
    // A statement that yields no row is reported as an error too, never as zero.
    if (!query->next())
        return databaseError(query->lastError());
    return query->value(0).toLongLong();
}

Transaction::~Transaction()
{
    if (m_open) {
        // A commit that failed on a full disk has already rolled back; this then
        // fails harmlessly.
        QSqlQuery query(m_database);
        query.exec(QStringLiteral("ROLLBACK"));
    }
}

Result<void> Transaction::begin()
{
    // Take the write lock at once, so a second writer makes us wait or fail here
    // rather than half-way through.
    auto begun = run(m_database, QStringLiteral("BEGIN IMMEDIATE"));
    if (!begun)
        return std::unexpected(begun.error());
    m_open = true;
    return {};
}

Result<void> Transaction::commit()
{
    auto committed = run(m_database, QStringLiteral("COMMIT"));
    if (!committed)
        return std::unexpected(committed.error());
    // Cleared only after success: a COMMIT refused because of a lock leaves the transaction open,
    // and the destructor must still roll it back.
    m_open = false;
    return {};
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<QUuid> parseUuid(QStringView text)
{
    // Qt's general parser is several times slower, and a listing parses one id per row.
    if (text.size() != 36)
        return std::nullopt;
    std::array<char, 16> bytes {};
    qsizetype byte = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Between the hyphens lie 8, 4, 4, 4 and 12 digits, all even, so a pair never straddles a
        // hyphen and i + 1 ends at 35 at most.
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "a7" gives 10 << 4 | 7, which is 167; 32 digits fill the 16 bytes exactly.
        bytes[byte++] = char(high << 4 | low);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
}

qint64 milliseconds(const QDateTime &instant)
{
    return instant.toMSecsSinceEpoch();
}

QDateTime instant(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QString(QLatin1StringView(""))) : QVariant(value);
}

QVariant optionalText(const std::optional<QString> &value)
{
    return value ? text(*value) : QVariant();
}

QVariant optionalInteger(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant optionalBytes(const std::optional<QByteArray> &value)
{
    if (!value)
        return {};
    return value->isNull() ? QVariant(QByteArray("")) : QVariant(*value);
}

std::optional<QString> storedText(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> storedInteger(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

} // namespace sql
