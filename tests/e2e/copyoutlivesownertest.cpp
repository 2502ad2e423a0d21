/*
 * Checks, with the real program and real clipboard owners, what becomes of a copy once its owner
 * has gone. The tests share a course: start a CorvelSession, let an owner take the clipboard, wait
 * until the copy has arrived, end the owner, then look at the clipboard again through xclip. A
 * read that succeeds after the owner's end must be served by another process, which is how the
 * hand-over shows. Where rows are read from the database before and after, they tell whether it
 * left the history alone.
 */
#include "clipboardtool.h"
#include "corvelsession.h"
#include "testimages.h"
#include "testregistry.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

using namespace E2e;

namespace {

// Each recorded text with its lastUsedAt, as the database file holds them.
QList<std::pair<QString, qint64>> rows(const QString &databasePath)
{
    // Qt's connection names are global to the process and this function is called repeatedly, so
    // each call uses a fresh one.
    const QString name = QUuid::createUuid().toString();
    QList<std::pair<QString, qint64>> result;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(databasePath);
        // Read-only, so that looking cannot change or create the file; while it cannot be opened
        // the result is empty, and a polling caller tries again.
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (database.open()) {
            QSqlQuery query(database);
            // In SQL, NULL NOT LIKE a pattern is NULL and would drop the row, so rows with no text
            // need the IS NULL test to be kept.
            query.exec(QStringLiteral("SELECT textValue, lastUsedAt FROM HistoryRecord "
                                      "WHERE textValue IS NULL OR textValue NOT LIKE 'corvel "
                                      "session probe %' ORDER BY lastUsedAt"));
            while (query.next())
                result.append({query.value(0).toString(), query.value(1).toLongLong()});
        }
    }
    // Comes after the block, when the database and query objects are gone; removing a connection
    // still in use makes Qt warn and leaves its queries unusable.
    QSqlDatabase::removeDatabase(name);
    return result;
}

// What xdotool printed; nothing when it failed.
std::optional<QByteArray> xdotool(const QStringList &arguments)
{
    const ToolResult result = runTool(QStringLiteral("xdotool"), arguments, 15000);
    if (result.exitCode != 0)
        return std::nullopt;
    return result.output.trimmed();
}

} // namespace

// The running corvel as the session's clipboard manager: a copy stays on the clipboard
// when the application that made it quits, unless it was refused, and the hand-over
// adds nothing to the history.
class CopyOutlivesOwnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row: how the owner is started and made to go.
    void textStaysWhenItsOwnerQuits_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QStringList>("options");

        const QStringList asking {
            QStringLiteral("--quit-on-eof"), QStringLiteral("--save-targets")};
        QTest::addRow("xclip, killed") << QStringLiteral("xclip") << QStringList();
        QTest::addRow("killed") << QStringLiteral("owner") << QStringList();
        QTest::addRow("asks naming no targets, as Qt does")
            << QStringLiteral("owner") << (asking + QStringList {QStringLiteral("all")});
        QTest::addRow("asks naming its targets, as GTK does") << QStringLiteral(
            "owner") << (asking + QStringList {QStringLiteral("UTF8_STRING,TARGETS")});
    }

    void textStaysWhenItsOwnerQuits()
    {
        QFETCH(QString, owner);
        QFETCH(QStringList, options);

        CorvelSession session;
        QVERIFY(session.start());
        const QByteArray text = "outlives its owner\nsecond line";
        QProcess *process = nullptr;
        if (owner == u"xclip")
            QVERIFY(session.owners().startXclip("UTF8_STRING", text, &process));
        else
            QVERIFY(session.owners().start(options, {{"UTF8_STRING", text}}, &process) > 0);
        // The owner must not go before this: corvel can keep only what it has read by then.
        QTRY_VERIFY_WITH_TIMEOUT(session.recordedTexts().contains(QString::fromUtf8(text)), 10000);
        // Holds lastUsedAt too, so a hand-over recorded as a fresh use of the same text would
        // differ below even with no row added.
        const auto recorded = rows(session.databasePath());

        // End of input lets the owner ask for its copy to be saved before it exits; a killed one
        // gets no chance to ask.
        if (options.contains(QStringLiteral("--quit-on-eof")))
            process->closeWriteChannel();
        else
            process->kill();
        QVERIFY(process->waitForFinished(5000));
        if (options.contains(QStringLiteral("--save-targets")))
            QVERIFY(process->readAllStandardOutput().startsWith("manager saved "));

        // Retried, because between the owner's end and the take-over the clipboard may have no
        // owner, and the read then gives nothing.
        QTRY_COMPARE_WITH_TIMEOUT(
            readClipboard("UTF8_STRING"), std::optional<QByteArray>(text), 5000);
        // Time for the hand-over to have come back to corvel as a change.
        QTest::qWait(500);
        QCOMPARE(rows(session.databasePath()), recorded);
    }

    void pictureStaysByteForByte()
    {
        CorvelSession session;
        QVERIFY(session.start());
        // The comparison below is of encoded bytes, so a picture decoded and encoded anew could
        // fail even with equal pixels.
        const QByteArray png = encodedImage(noiseImage(64, 48, 11), "PNG");
        QProcess *process = nullptr;
        QVERIFY(session.owners().start({}, {{"image/png", png}}, &process) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(rows(session.databasePath()).size() == 1, 10000);
        const auto recorded = rows(session.databasePath());

        process->kill();
        QVERIFY(process->waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(readClipboard("image/png"), std::optional<QByteArray>(png), 5000);
        QTest::qWait(500);
        QCOMPARE(rows(session.databasePath()), recorded);
    }

    void aRefusedCopyGoesWithItsOwner()
    {
        CorvelSession session;
        QVERIFY(session.start());
        // Gives the history an older text that could be put back by mistake once the refused one
        // is gone.
        QVERIFY(session.copy(QStringLiteral("recorded before")));
        QProcess *process = nullptr;
        QVERIFY(session.owners().start({},
                    {{"x-kde-passwordManagerHint", "secret"}, {"UTF8_STRING", "hunter2-refused"}},
                    &process)
            > 0);
        // Shows that the copy was on the clipboard before its owner is killed; without this, an
        // empty clipboard at the end would prove nothing.
        QTRY_COMPARE(readClipboard("UTF8_STRING"), std::optional<QByteArray>("hunter2-refused"));

        process->kill();
        QVERIFY(process->waitForFinished(5000));
        // Neither the secret nor the copy before it comes back.
        QTest::qWait(1000);
        QCOMPARE(clipboardTargets(), QList<QByteArray>());
        QCOMPARE(session.recordedTexts(), QStringList {QStringLiteral("recorded before")});
    }

    void corvelQuitsAtOnceWhileItHoldsAKeptCopy()
    {
        CorvelSession session;
        QVERIFY(session.start());
        QProcess *process = nullptr;
        QVERIFY(session.owners().start({}, {{"UTF8_STRING", "held by corvel"}}, &process) > 0);
        QTRY_VERIFY(session.recordedTexts().contains(QStringLiteral("held by corvel")));
        process->kill();
        QVERIFY(process->waitForFinished(5000));
        // The owner is dead, so corvel is what answers here, and it has something to hand on when
        // it quits.
        QTRY_COMPARE(readClipboard("UTF8_STRING"), std::optional<QByteArray>("held by corvel"));

        // Qt asks the clipboard manager to keep what corvel holds as corvel quits, and
        // waits five seconds for one that does not answer: corvel's own must be gone.
        QElapsedTimer quitting;
        quitting.start();
        QVERIFY(session.terminate());
        // A single unanswered wait of five seconds would exceed 4000 ms and fail here.
        QVERIFY2(quitting.elapsed() < 4000, qPrintable(QString::number(quitting.elapsed())));
    }

    // A real GTK editor asks the clipboard manager to keep its copy as it quits.
    void mousepadQuitsAtOnceAndItsCopyStays()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty(),
            "mousepad is missing: scripts/test installs it");
        CorvelSession session;
        QVERIFY(session.start());
        // The name shows in the editor's window title, by which xdotool finds the window below.
        const QString document = session.filePath(QStringLiteral("kept-by-corvel.txt"));
        const QByteArray text = "Written in Mousepad\nand copied before it quit";
        {
            QFile file(document);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        }

        QProcess editor;
        editor.setProcessEnvironment(helperEnvironment());
        editor.setProcessChannelMode(QProcess::ForwardedChannels);
        editor.start(QStringLiteral("mousepad"), {document});
        QVERIFY(editor.waitForStarted());
        const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
            QStringLiteral("--name"), QStringLiteral("kept-by-corvel")});
        QVERIFY(found && !found->isEmpty());
        const QString window = QString::fromLatin1(found->split('\n').first());
        // Without a window argument, xdotool sends keys to the focused window, so the editor has
        // to be active first.
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        QVERIFY(
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}));
        QTRY_VERIFY_WITH_TIMEOUT(session.recordedTexts().contains(QString::fromUtf8(text)), 10000);
        const auto recorded = rows(session.databasePath());

        QElapsedTimer quitting;
        // Started before the key is sent, so xdotool's own run counts. A ten-second wait in GTK
        // would fail at the 8000 ms limit, and the elapsed time must also stay under 5000 ms.
        quitting.start();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
        // GTK waits ten seconds for a manager that does not answer.
        QVERIFY(editor.waitForFinished(8000));
        qInfo("Mousepad quit %lld ms after Ctrl+Q", quitting.elapsed());
        QVERIFY2(quitting.elapsed() < 5000, qPrintable(QString::number(quitting.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(
            readClipboard("UTF8_STRING"), std::optional<QByteArray>(text), 5000);
        QTest::qWait(500);
        QCOMPARE(rows(session.databasePath()), recorded);
    }
};

CORVEL_TEST(CopyOutlivesOwnerTest);
#include "copyoutlivesownertest.moc"
