/*
 * Exercises ImageFileStore on real folders: storing image bytes under new names, resolving
 * relative paths, reading back and removing. The tests that touch the disk build a store on a
 * temporary folder, hand it bytes or paths, and often look at the disk directly instead of relying
 * on the store's own answer. Failures come back as values whose kind tells a refused path
 * (invalidRelativePath) from an error on disk (fileSystem). The path rules are checked by a table
 * whose rows each go through both filePath() and url().
 */
#include "persistence/imagefilestore.h"

#include "filetestsupport.h"
#include "testregistry.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The class has no fields and no shared setup, so each test builds what it needs and they may run
// in any order.
class ImageFileStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Starts from a root whose parent is missing as well, so a single write has to create data,
    // Corvel and Images before the file.
    void firstWriteCreatesPrivateFoldersAndFile()
    {
        // A umask of 0 masks no permission bits, so the 0700 and 0600 expected below cannot be
        // owed to the environment the test runs in.
        const ScopedUmask umask(0);
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QString root = temporary.filePath(QStringLiteral("data/Corvel"));
        const ImageFileStore store(root);
        // Building a store must not touch the disk; the folders appear with the first write.
        QVERIFY(!QFileInfo::exists(root));

        // The length of 19 is 8 leading bytes plus the 11 of " not really". This is no real image,
        // so the test also shows that write() stores what it gets without decoding it.
        const QByteArray bytes("\x89PNG\r\n\x1a\n not really", 19);
        const auto path = store.write(bytes, QStringLiteral("png"));
        QVERIFY(path.has_value());
        // 7 characters for "Images/", 36 for the identifier with its four hyphens and 4 for ".png"
        // make 47.
        QCOMPARE(path->size(), 47);
        // The pattern takes only upper-case hex digits, so a name in the lower case that
        // QUuid::toString() gives would fail.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral(
                    "^Images/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"))
                .match(*path)
                .hasMatch(),
            qPrintable(*path));

        QCOMPARE(fileMode(root), mode_t(0700));
        QCOMPARE(fileMode(root + QStringLiteral("/Images")), mode_t(0700));
        const QString file = root + QLatin1Char('/') + *path;
        QCOMPARE(fileMode(file), mode_t(0600));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), bytes);
        // The atomic write leaves no temporary file behind.
        QCOMPARE(directoryEntries(root + QStringLiteral("/Images")).size(), 1);
    }

    // File names do not depend on the content: equal bytes written twice give two paths and two
    // files, so removing one cannot take away the other.
    void sameBytesMakeNewFiles()
    {
        QTemporaryDir temporary;
        const ImageFileStore store(temporary.path());
        const auto first = store.write(QByteArray("same"), QStringLiteral("png"));
        const auto second = store.write(QByteArray("same"), QStringLiteral("png"));
        QVERIFY(first && second);
        QVERIFY(*first != *second);
        QCOMPARE(directoryEntries(temporary.filePath(QStringLiteral("Images"))).size(), 2);
    }

    // A plain file takes the name Images, so the folder can be neither created nor entered. The
    // final listing shows that the blocker stays and that nothing is left beside it.
    void writeFailsWhenImagesIsNotAFolder()
    {
        QTemporaryDir temporary;
        QFile blocker(temporary.filePath(QStringLiteral("Images")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const ImageFileStore store(temporary.path());
        const auto path = store.write(QByteArray("bytes"), QStringLiteral("png"));
        QVERIFY(!path.has_value());
        QCOMPARE(path.error().kind(), Error::Kind::fileSystem);
        QCOMPARE(directoryEntries(temporary.path()), QStringList {QStringLiteral("Images")});
    }

    void writeFailsInAReadOnlyFolder()
    {
        if (::geteuid() == 0)
            QSKIP("the superuser writes anywhere");
        QTemporaryDir temporary;
        QVERIFY(QDir(temporary.path()).mkdir(QStringLiteral("Images")));
        const QString images = temporary.filePath(QStringLiteral("Images"));
        // Read and execute without write: the folder can still be entered and listed, but no entry
        // can be created in it. The failure therefore comes from making the file, not from finding
        // the folder.
        QVERIFY(QFile::setPermissions(images, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const ImageFileStore store(temporary.path());
        const auto path = store.write(QByteArray("bytes"), QStringLiteral("png"));
        // Write permission comes back before the checks, since a failing QVERIFY returns from the
        // test at once and would leave QTemporaryDir a read-only folder to clean up.
        QFile::setPermissions(
            images, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!path.has_value());
        QCOMPARE(path.error().kind(), Error::Kind::fileSystem);
        QVERIFY(directoryEntries(images).isEmpty());
    }

    // Accepted rows show that different spellings are reduced to one form. Refused rows need not
    // leave the root: only a file directly inside Images counts.
    void resolvesOnlyPathsStrictlyBelowTheRoot_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("expected"); // relative to the root; null when refused

        QTest::addRow("plain") << QStringLiteral("Images/x.png") << QStringLiteral("Images/x.png");
        QTest::addRow("leading dot")
            << QStringLiteral("./Images/x.png") << QStringLiteral("Images/x.png");
        QTest::addRow("doubled slashes")
            << QStringLiteral("Images//x.png") << QStringLiteral("Images/x.png");
        // Two dots climb only as a whole path component, so a plain search for ".." in the text
        // would refuse too much.
        QTest::addRow("dots inside a name")
            << QStringLiteral("Images/..x.png") << QStringLiteral("Images/..x.png");
        QTest::addRow("absolute") << QStringLiteral("/etc/passwd") << QString();
        QTest::addRow("parent") << QStringLiteral("../x.png") << QString();
        QTest::addRow("climbs out") << QStringLiteral("Images/../../x.png") << QString();
        // Once cleaned, this would be the accepted Images/x.png. It is refused all the same, so
        // the check has to see the parent component before it is collapsed.
        QTest::addRow("climbs back in") << QStringLiteral("Images/../Images/x.png") << QString();
        QTest::addRow("ends in parent") << QStringLiteral("Images/..") << QString();
        QTest::addRow("empty") << QString() << QString();
        QTest::addRow("dot") << QStringLiteral(".") << QString();
        QTest::addRow("dot slash") << QStringLiteral("./") << QString();
        QTest::addRow("the database") << QStringLiteral("history.sqlite3") << QString();
        QTest::addRow("beside Images") << QStringLiteral("x.png") << QString();
        QTest::addRow("the Images folder") << QStringLiteral("Images") << QString();
        QTest::addRow("a folder inside Images") << QStringLiteral("Images/sub/x.png") << QString();
        // C file functions stop at the first NUL and would see only Images/x.png, while the
        // QString goes on. Such a path is refused, not cut short.
        QTest::addRow("embedded NUL")
            << (QStringLiteral("Images/x.png") + QChar(u'\0') + QStringLiteral("/../../x"))
            << QString();
    }
    void resolvesOnlyPathsStrictlyBelowTheRoot()
    {
        QFETCH(QString, relativePath);
        QFETCH(QString, expected);
        // Nothing is created at this root, so the expected results follow from the path text
        // alone.
        const ImageFileStore store(QStringLiteral("/home/user/.local/share/Corvel"));
        const auto path = store.filePath(relativePath);
        const auto url = store.url(relativePath);
        if (expected.isNull()) {
            QVERIFY(!path.has_value());
            QCOMPARE(path.error().kind(), Error::Kind::invalidRelativePath);
            QVERIFY(!url.has_value());
            QCOMPARE(url.error().kind(), Error::Kind::invalidRelativePath);
            return;
        }
        const QString absolute = QStringLiteral("/home/user/.local/share/Corvel/") + expected;
        QCOMPARE(path.value(), absolute);
        QCOMPARE(url.value(), QUrl::fromLocalFile(absolute));
    }

    void siblingFolderWithTheRootAsPrefixIsOutside()
    {
        // "/data/Corvel-other" starts with "/data/Corvel" but is not below it.
        const ImageFileStore store(QStringLiteral("/data/Corvel"));
        // Joined to the root and cleaned, this gives /data/Corvel-other/Images/x.png, which a bare
        // startsWith() on the root would let through.
        QVERIFY(!store.filePath(QStringLiteral("../Corvel-other/Images/x.png")).has_value());
        QCOMPARE(store.filePath(QStringLiteral("Images/x")).value(),
            QStringLiteral("/data/Corvel/Images/x"));
    }

    void removeFile()
    {
        QTemporaryDir temporary;
        const QString root = temporary.filePath(QStringLiteral("root"));
        const ImageFileStore store(root);
        const auto path = store.write(QByteArray("bytes"), QStringLiteral("png"));
        QVERIFY(path.has_value());

        QVERIFY(store.removeFile(*path).has_value());
        QVERIFY(!QFileInfo::exists(root + QLatin1Char('/') + *path));
        // Already gone: nothing to do, and no error.
        QVERIFY(store.removeFile(*path).has_value());

        // A path that leaves the root removes nothing, even when the file exists.
        QFile outside(temporary.filePath(QStringLiteral("x.png")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        const auto refused = store.removeFile(QStringLiteral("../x.png"));
        QVERIFY(!refused.has_value());
        QCOMPARE(refused.error().kind(), Error::Kind::invalidRelativePath);
        QVERIFY(outside.exists());
    }

    // Nothing is read, written or removed through a link, neither a linked Images/
    // nor a linked file, and the files the links point at stay untouched.
    void symbolicLinksAreNeverFollowed()
    {
        QTemporaryDir temporary;
        const QString root = temporary.filePath(QStringLiteral("root"));
        const QString elsewhere = temporary.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(root) && QDir().mkpath(elsewhere));
        QFile victim(elsewhere + QStringLiteral("/victim.png"));
        QVERIFY(victim.open(QIODevice::WriteOnly) && victim.write("precious") == 8);
        victim.close();
        const ImageFileStore store(root);

        // A linked file inside a real Images/.
        QVERIFY(QDir(root).mkdir(QStringLiteral("Images")));
        QVERIFY(QFile::link(victim.fileName(), root + QStringLiteral("/Images/L.png")));
        QVERIFY(!store.read(QStringLiteral("Images/L.png")));
        QVERIFY(!store.removeFile(QStringLiteral("Images/L.png")));
        // The link itself must survive too: removeFile() refuses it instead of unlinking it.
        QVERIFY(QFileInfo(root + QStringLiteral("/Images/L.png")).isSymLink());

        // Images/ itself a link to another folder.
        QVERIFY(QDir(root + QStringLiteral("/Images")).removeRecursively());
        // Following this link would find a real file at Images/victim.png, so the refusals below
        // cannot be put down to a missing file.
        QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/Images")));
        QVERIFY(!store.read(QStringLiteral("Images/victim.png")));
        QVERIFY(!store.removeFile(QStringLiteral("Images/victim.png")));
        QVERIFY(!store.write(QByteArray("new"), QStringLiteral("png")));
        QCOMPARE(
            QDir(elsewhere).entryList(QDir::Files), QStringList {QStringLiteral("victim.png")});
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("precious"));
    }

    void readGivesTheStoredBytes()
    {
        QTemporaryDir temporary;
        const ImageFileStore store(temporary.path());
        const auto path = store.write(QByteArray("\x89PNG bytes", 10), QStringLiteral("png"));
        QVERIFY(path);
        QCOMPARE(store.read(*path).value(), QByteArray("\x89PNG bytes", 10));
        // The path is well formed, so it gets past the path check and fails on disk, hence
        // fileSystem and not invalidRelativePath.
        QCOMPARE(store.read(QStringLiteral("Images/missing.png")).error().kind(),
            Error::Kind::fileSystem);
    }

    void removeFileReportsTheSystemsError()
    {
        QTemporaryDir temporary;
        const ImageFileStore store(temporary.path());
        // Images/folder looks like a direct child of Images, so its path is accepted. As a folder
        // that holds another one, it yields to neither unlink() nor rmdir(), and the system's
        // error has to reach the caller with a detail text.
        QVERIFY(QDir(temporary.path()).mkpath(QStringLiteral("Images/folder/inside")));
        const auto removed = store.removeFile(QStringLiteral("Images/folder"));
        QVERIFY(!removed.has_value());
        QCOMPARE(removed.error().kind(), Error::Kind::fileSystem);
        QVERIFY(!removed.error().detail().isEmpty());
    }
};
CORVEL_TEST(ImageFileStoreTest);
#include "imagefilestoretest.moc"
