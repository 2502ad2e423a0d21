/*
 * Checks a store that holds the repository's pinboards in memory and takes them over only on
 * reload(). The tests change the repository directly, reload the store, then compare its names and
 * count its pinboardsChanged signals, which come only when the list differs. Read errors are
 * provoked by renaming the table over a second connection to the same database file. Each test
 * works on a new database in its own temporary directory.
 */
#include "stores/pinboardstore.h"

#include "persistence/historyrepository.h"
#include "testregistry.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Keeps the order of the list, so one comparison checks both which pinboards there are and how
// they are sorted.
QStringList names(const QList<Pinboard> &pinboards)
{
    QStringList result;
    for (const Pinboard &pinboard : pinboards)
        result.append(pinboard.name);
    return result;
}

} // namespace

class PinboardStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        auto repository = HistoryRepository::open(databasePath(), std::nullopt);
        // An opened repository has no error to describe, so the message asks for one only after a
        // failure.
        QVERIFY2(repository, qPrintable(repository ? QString() : repository.error().description()));
        m_repository = std::move(*repository);
    }

    void cleanup()
    {
        // The repository closes its database before the directory that holds the file is deleted.
        m_repository.reset();
        m_directory.reset();
    }

    void startsEmptyAndLoadsInAscendingOrder()
    {
        for (const char *name : {"工作", "Reading", "Recipes"})
            QVERIFY(m_repository->createPinboard(QString::fromUtf8(name)));
        const QUuid last = m_repository->fetchPinboards()->last().id;
        // Moves Recipes from the end to the front, so that the expected order differs from the
        // order of creation.
        QVERIFY(m_repository->movePinboard(last, 0));

        PinboardStore store(m_repository.get());
        QCOMPARE(store.repository(), m_repository.get());
        // Constructing the store reads nothing; the three pinboards show up only after reload().
        QVERIFY(store.pinboards().isEmpty());
        QSignalSpy changed(&store, &PinboardStore::pinboardsChanged);
        store.reload();
        QCOMPARE(names(store.pinboards()),
            QStringList(
                {QStringLiteral("Recipes"), QStringLiteral("工作"), QStringLiteral("Reading")}));
        // The move renumbered the list from 0 without gaps: Recipes 0, 工作 1, Reading 2.
        QCOMPARE(store.pinboards().at(0).order, 0);
        QCOMPARE(store.pinboards().at(2).order, 2);
        QCOMPARE(changed.count(), 1);

        store.reload();
        QCOMPARE(changed.count(), 1);
    }

    // Each change of the repository, read back: only a list that differs is
    // announced, and a rename or a move always differs.
    void changesReloadAndNotifyOnlyWhenTheListDiffers()
    {
        PinboardStore store(m_repository.get());
        QSignalSpy changed(&store, &PinboardStore::pinboardsChanged);
        // Takes any outcome that converts to bool, since the repository's calls need not return
        // the same type. The store is reloaded only after a success, and the result goes to
        // QVERIFY.
        const auto change = [&store](auto outcome) {
            if (outcome)
                store.reload();
            return bool(outcome);
        };

        const auto first = m_repository->createPinboard(QStringLiteral("First"));
        QVERIFY(change(first));
        const auto second = m_repository->createPinboard(QStringLiteral("Second"));
        QVERIFY(change(second));
        QCOMPARE(names(store.pinboards()),
            QStringList({QStringLiteral("First"), QStringLiteral("Second")}));
        QCOMPARE(changed.count(), 2);

        // Giving a pinboard the name it already has succeeds, but the list read back is equal, so
        // the count stays at 2.
        QVERIFY(change(m_repository->renamePinboard(first->id, QStringLiteral("First"))));
        QCOMPARE(changed.count(), 2);

        QVERIFY(change(m_repository->renamePinboard(first->id, QStringLiteral("Renamed"))));
        QCOMPARE(names(store.pinboards()),
            QStringList({QStringLiteral("Renamed"), QStringLiteral("Second")}));
        QCOMPARE(changed.count(), 3);

        QVERIFY(change(m_repository->movePinboard(second->id, 0)));
        QCOMPARE(names(store.pinboards()),
            QStringList({QStringLiteral("Second"), QStringLiteral("Renamed")}));
        QCOMPARE(changed.count(), 4);

        QVERIFY(change(m_repository->deletePinboard(second->id)));
        QCOMPARE(names(store.pinboards()), QStringList({QStringLiteral("Renamed")}));
        QCOMPARE(changed.count(), 5);
    }

    // Changes made behind the store's back show up at the next reload.
    void reloadSeesTheRepository()
    {
        PinboardStore store(m_repository.get());
        store.reload();
        QSignalSpy changed(&store, &PinboardStore::pinboardsChanged);
        QVERIFY(m_repository->createPinboard(QStringLiteral("Elsewhere")));
        // The store does not follow the repository by itself: the new pinboard is already saved
        // but not yet listed.
        QVERIFY(store.pinboards().isEmpty());
        store.reload();
        QCOMPARE(names(store.pinboards()), QStringList({QStringLiteral("Elsewhere")}));
        QCOMPARE(changed.count(), 1);
    }

    void unreadableRepositoryLeavesTheListEmptyAtFirst()
    {
        // With a pinboard in the database, an empty list below must come from the failed read and
        // not from an empty table.
        QVERIFY(m_repository->createPinboard(QStringLiteral("Hidden")));
        breakPinboardTable();
        PinboardStore store(m_repository.get());
        QSignalSpy changed(&store, &PinboardStore::pinboardsChanged);
        store.reload();
        QVERIFY(store.pinboards().isEmpty());
        // The list was empty before and still is, so there is nothing to announce.
        QCOMPARE(changed.count(), 0);
    }

    // A failed read, or a failed change read back, keeps the last list shown.
    void failuresKeepTheLastList()
    {
        PinboardStore store(m_repository.get());
        QVERIFY(m_repository->createPinboard(QStringLiteral("Kept")));
        store.reload();
        QSignalSpy changed(&store, &PinboardStore::pinboardsChanged);

        breakPinboardTable();
        store.reload();
        QCOMPARE(names(store.pinboards()), QStringList({QStringLiteral("Kept")}));
        const auto created = m_repository->createPinboard(QStringLiteral("Lost"));
        // The failed change comes back as an error value, so the test can go on with the same
        // repository.
        QVERIFY(!created);
        QCOMPARE(created.error().kind(), Error::Kind::database);
        store.reload();
        QCOMPARE(names(store.pinboards()), QStringList({QStringLiteral("Kept")}));
        QCOMPARE(changed.count(), 0);

        // The renamed table kept its rows, so Kept is there again, while Lost was never written.
        mendPinboardTable();
        QVERIFY(m_repository->createPinboard(QStringLiteral("Back")));
        store.reload();
        QCOMPARE(names(store.pinboards()),
            QStringList({QStringLiteral("Kept"), QStringLiteral("Back")}));
        // The two reloads on the broken table were silent; the one signal belongs to the list with
        // Back.
        QCOMPARE(changed.count(), 1);
    }

private:
    // The repository and alterDatabase() must both take the path from here, or the damage would be
    // done to another file.
    QString databasePath() const
    {
        return m_directory->filePath(QStringLiteral("history.sqlite3"));
    }

    // Another connection to the same file takes the table away, as a damaged or
    // foreign database would.
    void alterDatabase(const QString &statement)
    {
        // A name of its own keeps this connection apart from Qt's default one.
        const QString connection = QStringLiteral("pinboard-store-test");
        {
            // The inner block destroys the query and the database handle before removeDatabase(),
            // which otherwise warns that the connection is still in use.
            QSqlDatabase database
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            database.setDatabaseName(databasePath());
            QVERIFY(database.open());
            QSqlQuery query(database);
            // A failed check returns only from this helper. The test is marked as failed, but its
            // caller runs on.
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(connection);
    }

    void breakPinboardTable()
    {
        // Renamed and not dropped, so that mendPinboardTable() can bring the table back with its
        // rows.
        alterDatabase(QStringLiteral("ALTER TABLE PinboardRecord RENAME TO PinboardRecordAway"));
    }

    void mendPinboardTable()
    {
        // Works only after breakPinboardTable(), as the table must exist under its other name.
        alterDatabase(QStringLiteral("ALTER TABLE PinboardRecordAway RENAME TO PinboardRecord"));
    }

    // Declared before the repository, so it is also destroyed after it, the same order as in
    // cleanup().
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<HistoryRepository> m_repository;
};

CORVEL_TEST(PinboardStoreTest);
#include "pinboardstoretest.moc"
