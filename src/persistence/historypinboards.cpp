/*
 * Lists and edits pinboards and their memberships for the repository, one SQL transaction for each
 * change. A write begins the transaction, runs its statements and commits last; an early return on
 * an error, or because there is nothing to change, never reaches the commit. Ids travel as text
 * through uuidText() and come back through parseUuid(), and the readers leave out a row whose id
 * does not parse. Display order lives in the "order" column, with rowid deciding between equal
 * values. Nothing here emits a signal, so a caller learns the outcome from the returned Result
 * alone.
 */
#include "persistence/historyrecord.h"
#include "persistence/historyrepository.h"
#include "persistence/sqlsupport.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace sql;

namespace {

// Names pass through here on creation and on renaming, so that both store the same form; a name of
// white space alone becomes empty.
QString trimmedName(const QString &name)
{
    // QString::trimmed drops the Unicode white space and line-break characters.
    return name.trimmed();
}

} // namespace

Result<QList<Pinboard>> HistoryRepository::fetchPinboards() const
{
    auto query = run(m_database,
        QStringLiteral("SELECT id, name, \"order\" FROM PinboardRecord ORDER BY \"order\", rowid"));
    if (!query)
        return std::unexpected(query.error());
    QList<Pinboard> pinboards;
    while (query->next()) {
        const auto id = parseUuid(query->value(0).toString());
        if (!id)
            continue;
        pinboards.append(
            PinboardRecord {*id, query->value(1).toString(), query->value(2).toLongLong()}
                .toPinboard());
    }
    // next() returns false at the end of the rows and on a failure alike; only the error tells a
    // complete list from one cut short.
    if (query->lastError().isValid())
        return databaseError(query->lastError());
    return pinboards;
}

// Returns the pinboard as stored, with its generated id and trimmed name, so that the caller need
// not read it back.
Result<Pinboard> HistoryRepository::createPinboard(const QString &name)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return std::unexpected(begun.error());
    // The count serves as the new position: with boards at 0, 1 and 2 it is 3. Counting inside the
    // transaction ties the number to the insertion that uses it.
    const auto count
        = readInteger(m_database, QStringLiteral("SELECT count(*) FROM PinboardRecord"));
    if (!count)
        return std::unexpected(count.error());
    const PinboardRecord record {QUuid::createUuid(), trimmedName(name), *count};
    if (auto inserted = run(m_database,
            QStringLiteral("INSERT INTO PinboardRecord (id, name, \"order\") VALUES (?, ?, ?)"),
            {uuidText(record.id), text(record.name), record.order});
        !inserted)
        return std::unexpected(inserted.error());
    if (auto committed = transaction.commit(); !committed)
        return std::unexpected(committed.error());
    return record.toPinboard();
}

Result<void> HistoryRepository::renamePinboard(const QUuid &id, const QString &name)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    // Only the first of (impossible) duplicates, like every other lookup by id.
    auto renamed = run(m_database,
        QStringLiteral("UPDATE PinboardRecord SET name = ? WHERE rowid ="
                       " (SELECT rowid FROM PinboardRecord WHERE id = ? ORDER BY rowid LIMIT 1)"),
        {text(trimmedName(name)), uuidText(id)});
    if (!renamed)
        return std::unexpected(renamed.error());
    // An unknown id is not an error: nothing was changed, so there is nothing to commit. Giving a
    // board the name it already has still counts as one affected row.
    if (renamed->numRowsAffected() == 0)
        return {};
    return transaction.commit();
}

// `target` is the index the pinboard has after the move, not the one it is inserted before: moving
// A to 2 in A, B, C, D gives B, C, A, D.
Result<void> HistoryRepository::movePinboard(const QUuid &id, qint64 target)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    struct Row
    {
        qint64 rowid;
        QString id;
    };
    // The order is worked out in memory on a copy of the rows, and the query is gone before the
    // same table is updated. Rows are kept by rowid, which identifies each one whatever its id
    // holds.
    QList<Row> rows;
    {
        auto query = run(m_database,
            QStringLiteral("SELECT rowid, id FROM PinboardRecord ORDER BY \"order\", rowid"));
        if (!query)
            return std::unexpected(query.error());
        while (query->next())
            rows.append(Row {query->value(0).toLongLong(), query->value(1).toString()});
        if (query->lastError().isValid())
            return databaseError(query->lastError());
    }
    const QString wanted = uuidText(id);
    const auto found
        = std::find_if(rows.begin(), rows.end(), [&](const Row &row) { return row.id == wanted; });
    // An unknown id or a target outside the list leaves the order alone and still succeeds. With
    // three boards the valid targets are 0 to 2; 3 is refused, not taken as the end.
    if (found == rows.end() || target < 0 || target >= rows.size())
        return {};
    rows.move(std::distance(rows.begin(), found), target);
    // Every row is renumbered, not just those between the two places, so positions come out as 0
    // to size - 1 without gaps or ties.
    for (qsizetype position = 0; position < rows.size(); ++position) {
        if (auto updated = run(m_database,
                QStringLiteral("UPDATE PinboardRecord SET \"order\" = ? WHERE rowid = ?"),
                {qint64(position), rows[position].rowid});
            !updated)
            return std::unexpected(updated.error());
    }
    return transaction.commit();
}

// The pinboard and its memberships go in one transaction, because no foreign key would remove the
// memberships. The items themselves stay in the history, and an unknown id succeeds.
Result<void> HistoryRepository::deletePinboard(const QUuid &id)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    if (auto deleted = run(
            m_database, QStringLiteral("DELETE FROM PinboardRecord WHERE id = ?"), {uuidText(id)});
        !deleted)
        return std::unexpected(deleted.error());
    if (auto deleted = run(m_database,
            QStringLiteral("DELETE FROM PinboardItemRecord WHERE pinboardID = ?"), {uuidText(id)});
        !deleted)
        return std::unexpected(deleted.error());
    return transaction.commit();
}

// Adding an item twice succeeds and leaves one membership. The table is unique on the membership's
// own id only, so this lookup is what keeps a pair from being stored again.
Result<void> HistoryRepository::addItem(const QUuid &itemID, const QUuid &pinboardID)
{
    Transaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun)
        return begun;
    {
        auto existing = run(m_database,
            QStringLiteral("SELECT 1 FROM PinboardItemRecord WHERE itemID = ? AND pinboardID = ?"
                           " LIMIT 1"),
            {uuidText(itemID), uuidText(pinboardID)});
        if (!existing)
            return std::unexpected(existing.error());
        if (existing->next())
            return {};
        if (existing->lastError().isValid())
            return databaseError(existing->lastError());
    }
    const PinboardItemRecord record {QUuid::createUuid(), pinboardID, itemID};
    if (auto inserted = run(m_database,
            QStringLiteral(
                "INSERT INTO PinboardItemRecord (id, pinboardID, itemID) VALUES (?, ?, ?)"),
            {uuidText(record.id), uuidText(record.pinboardID), uuidText(record.itemID)});
        !inserted)
        return std::unexpected(inserted.error());
    return transaction.commit();
}

// Items come in the order of their membership rows. A pinboard without members and an unknown one
// both give an empty list.
Result<QList<QUuid>> HistoryRepository::itemIDs(const QUuid &pinboardID) const
{
    auto query = run(m_database,
        QStringLiteral("SELECT itemID FROM PinboardItemRecord WHERE pinboardID = ? ORDER BY rowid"),
        {uuidText(pinboardID)});
    if (!query)
        return std::unexpected(query.error());
    QList<QUuid> ids;
    while (query->next()) {
        if (const auto id = parseUuid(query->value(0).toString()))
            ids.append(*id);
    }
    if (query->lastError().isValid())
        return databaseError(query->lastError());
    return ids;
}
