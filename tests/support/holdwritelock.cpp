// Holds a SQLite database's write lock for a while, as another program using the same
// file would: usage: corvel_holdwritelock <database> <milliseconds>. Prints "locked"
// once it holds the lock, and lets go after the given time.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <database> <milliseconds>\n", argv[0]);
        return 2;
    }
    bool isNumber = false;
    const unsigned long hold = QByteArray(argv[2]).toULong(&isNumber);
    if (!isNumber) {
        std::fprintf(stderr, "not a number of milliseconds: %s\n", argv[2]);
        return 2;
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    database.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    if (!database.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(database.lastError().text()));
        return 1;
    }
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    QThread::msleep(hold);
    if (!query.exec(QStringLiteral("COMMIT"))) {
        std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
        return 1;
    }
    return 0;
}
