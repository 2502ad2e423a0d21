/*
 * Asks the preview service for thumbnails, stored images, link titles, source icons and
 * missing-file warnings, and compares the answers with known files. A test writes its files into
 * the fixture's folder, builds an item that names them and questions a CardPreviews of its own;
 * the long-list test goes through the fixture's card model instead. Images take two steps: a first
 * question may return null and start a job, previewChanged tells that it is done, and a second
 * question fetches the result. Shell scripts take the decoder's place, so that success, hanging
 * and crashing can be arranged.
 */
#include "overlayfixture.h"
#include "persistence/imagefilestore.h"
#include "testregistry.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Builds an item by hand, without recording it, so the paths need not exist. The fresh id keeps
// two items made from the same path apart for anything that remembers answers by id.
ClipboardItem filesItem(const QList<QString> &paths)
{
    QList<FileReference> files;
    for (const QString &path : paths)
        files.append({path, QFileInfo(path).fileName(), {}});
    ClipboardItem item;
    item.id = QUuid::createUuid();
    item.payload = ClipboardPayload::files(files);
    return item;
}

// Stands in for the movie decoder: a script that behaves as told.
QString writeScript(OverlayFixture &fixture, const QString &name, const QByteArray &body)
{
    const QString path = fixture.writeFile(name, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// What cards show besides the item: thumbnails, stored images, titles, warnings.
class CardPreviewsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<OverlayFixture> f;

    // Asks for the preview image of item until it is decoded.
    QImage waitForImage(CardPreviews &previews, const ClipboardItem &item, bool stored)
    {
        const auto ask
            = [&] { return stored ? previews.storedImage(item) : previews.fileThumbnail(item); };
        QImage image = ask();
        // Null with nothing pending is a final answer, as for a kind of file without a thumbnail;
        // waiting then would run into the ten-second limit. The count covers the whole service, so
        // one item is asked for at a time.
        if (image.isNull() && previews.pendingCount() > 0) {
            // The event loop does not run between the question and this line, so a result
            // delivered through it cannot slip past the spy.
            QSignalSpy changed(&previews, &CardPreviews::previewChanged);
            // Running out of time gives null too, just as having no preview does. Where the
            // difference matters, as with the hanging decoder, the caller measures the time as
            // well.
            if (!changed.wait(10000))
                return {};
            image = ask();
        }
        return image;
    }

    CardPreviews::Services services(const QString &thumbnailer = {})
    {
        CardPreviews::Services result;
        // Borrowed from the fixture's repository: the pointer is good while f holds this fixture,
        // and the previews built from it are locals of the test.
        result.images = &*f->repository->imageFileStore();
        result.movieThumbnailer = thumbnailer;
        result.movieTimeLimit = 500ms;
        return result;
    }

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row too, so files and records of one row are
    // gone before the next.
    void init() { f = std::make_unique<OverlayFixture>(); }
    void cleanup() { f.reset(); }

    void fileThumbnails_data()
    {
        QTest::addColumn<QStringList>("names");
        // The size expected of the thumbnail; QSize(0, 0) is the size of a null image and so
        // stands for none.
        QTest::addColumn<QSize>("size");
        // The longer side is brought to 512: 2000 by 1000 shrinks by 3.90625 to 512 by 256.
        QTest::addRow("one image, scaled to 512")
            << QStringList {QStringLiteral("a.png")} << QSize(512, 256);
        QTest::addRow("two images: the first") << QStringList {QStringLiteral("a.png"),
            QStringLiteral("small.png")} << QSize(512, 256);
        QTest::addRow("small image as it is")
            << QStringList {QStringLiteral("small.png")} << QSize(40, 30);
        QTest::addRow("image and PDF: none")
            << QStringList {QStringLiteral("a.png"), QStringLiteral("doc.pdf")} << QSize(0, 0);
        QTest::addRow("unknown extension: none")
            << QStringList {QStringLiteral("data.zzqx")} << QSize(0, 0);
        QTest::addRow("missing first file: none")
            << QStringList {QStringLiteral("gone.png")} << QSize(0, 0);
        // The bytes are a valid PNG, so a null result shows that the name decides here, not the
        // content.
        QTest::addRow("image named as text: none")
            << QStringList {QStringLiteral("notes.txt")} << QSize(0, 0);
    }

    void fileThumbnails()
    {
        QFETCH(QStringList, names);
        QFETCH(QSize, size);
        f->writeImage(
            QStringLiteral("a.png"), OverlayFixture::picture(2000, 1000, Qt::red, Qt::blue));
        f->writeImage(
            QStringLiteral("small.png"), OverlayFixture::picture(40, 30, Qt::red, Qt::blue));
        f->writeFile(QStringLiteral("doc.pdf"), "%PDF-1.4");
        f->writeFile(QStringLiteral("data.zzqx"), "x");
        f->writeFile(QStringLiteral("notes.txt"),
            encodedImage(OverlayFixture::picture(40, 30, Qt::red, Qt::blue), "PNG"));
        QStringList paths;
        for (const QString &name : names)
            paths.append(f->path(name));
        // The 428 by 292 does not bound file thumbnails, which come out up to 512 wide; it is the
        // box that stored images are fitted into further down.
        CardPreviews previews(services(), QSize(428, 292));
        const QImage image = waitForImage(previews, filesItem(paths), false);
        QCOMPARE(image.size(), size);
    }

    void oneWarningForMissingFiles()
    {
        const QString present = f->writeFile(QStringLiteral("here.txt"), "x");
        CardPreviews previews(services(), QSize(428, 292));
        QVERIFY(!previews.hasMissingFile(filesItem({present})));
        // Two of the three files are gone, yet the answer is a single yes or no. A list this short
        // is answered at once, with no event loop in between.
        QVERIFY(previews.hasMissingFile(filesItem(
            {present, f->path(QStringLiteral("gone 1")), f->path(QStringLiteral("gone 2"))})));
    }

    void longFileListsAreLookedThroughBesideTheCards_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("gone");
        QTest::addRow("all there") << 5000 << QList<int> {};
        QTest::addRow("the last gone") << 5000 << QList<int> {4999};
        QTest::addRow("the first gone") << 5000 << QList<int> {0};
        // The shortest list that goes to the background: with a limit of n it holds n + 1 files,
        // numbered 0 to n, and the missing one is number n.
        QTest::addRow("one more than is looked at at once, the last gone")
            << int(CardPreviews::filesCheckedAtOnce + 1)
            << QList<int> {int(CardPreviews::filesCheckedAtOnce)};
    }

    // Looking for thousands of files would hold up the drawing of the card: the warning
    // comes a moment later, through the card's model, and is the same as for a short list.
    void longFileListsAreLookedThroughBesideTheCards()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, gone);
        QList<FileReference> files;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("tree/report-%1.pdf").arg(i, 5, 10, QChar(u'0'));
            const QString path = gone.contains(i) ? f->path(name) : f->writeFile(name);
            files.append({path, QFileInfo(path).fileName(), {}});
        }
        f->record(ClipboardPayload::files(files));
        f->open();
        const QModelIndex card = f->cards->index(0);
        // The spy has to be there before the first question about the warning, since that question
        // starts the search.
        QSignalSpy changed(f->cards.get(), &QAbstractItemModel::dataChanged);
        // The first answer is no warning, even where a file is missing, and one job is left
        // running.
        QVERIFY(!card.data(HistoryCardModel::MissingFileRole).toBool());
        QCOMPARE(f->previews->pendingCount(), 1);
        const auto announcedWarning = [&] {
            return std::any_of(changed.cbegin(), changed.cend(), [&](const QList<QVariant> &args) {
                // dataChanged carries the first index, the last index and the roles. The
                // announcement is awaited in the row without missing files too, where the value
                // itself stays false.
                return args.at(0).toModelIndex() == card
                    && args.at(2).value<QList<int>>().contains(HistoryCardModel::MissingFileRole);
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(announcedWarning(), 10000);
        QCOMPARE(f->previews->pendingCount(), 0);
        QCOMPARE(card.data(HistoryCardModel::MissingFileRole).toBool(), !gone.isEmpty());
        // Once known, it is not looked for again.
        QCOMPARE(card.data(HistoryCardModel::MissingFileRole).toBool(), !gone.isEmpty());
        QCOMPARE(f->previews->pendingCount(), 0);
        // The card still holds every file, in order.
        const auto shown = card.data(HistoryCardModel::ItemRole).value<ClipboardItem>();
        QCOMPARE(*shown.payload.filesValue(), files);
    }

    void movieFramesComeFromASeparateProcess()
    {
        // 1280 by 720 shrinks by 2.5 to 512 by 288, the size expected below.
        const QString frame = f->writeImage(
            QStringLiteral("frame.png"), OverlayFixture::picture(1280, 720, Qt::green, Qt::black));
        f->writeFile(QStringLiteral("clip.mp4"), "not really a movie");
        const QString movie = f->path(QStringLiteral("clip.mp4"));
        // Writes its frame where -o says, as the real decoder does.
        const QString decoder = writeScript(*f, QStringLiteral("decoder"),
            "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && cp '" + frame.toUtf8()
                + "' \"$2\"; shift; done\n");
        CardPreviews previews(services(decoder), QSize(428, 292));
        QCOMPARE(waitForImage(previews, filesItem({movie}), false).size(), QSize(512, 288));

        // A decoder that hangs on a hostile file is stopped at the time limit.
        const QString hanging = writeScript(*f, QStringLiteral("hanging"), "exec sleep 30\n");
        // The script uses exec so that the sleep replaces the shell: stopping the process leaves
        // no sleeping child behind.
        CardPreviews stuck(services(hanging), QSize(428, 292));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(waitForImage(stuck, filesItem({movie}), false).isNull());
        // Under 5 seconds rules out both other ways to a null image: the script ending after 30
        // seconds and waitForImage giving up after 10.
        QVERIFY(timer.elapsed() < 5000);

        // A crashing decoder, or none at all: no thumbnail.
        const QString crashing = writeScript(*f, QStringLiteral("crashing"), "kill -SEGV $$\n");
        CardPreviews crashed(services(crashing), QSize(428, 292));
        QVERIFY(waitForImage(crashed, filesItem({movie}), false).isNull());
        CardPreviews without(services(f->path(QStringLiteral("no such decoder"))), QSize(428, 292));
        QVERIFY(waitForImage(without, filesItem({movie}), false).isNull());
    }

    void storedImagesOnlyFromTheHistoryFolder()
    {
        const QByteArray png
            = encodedImage(OverlayFixture::picture(1600, 900, Qt::red, Qt::yellow), "PNG");
        const ClipboardItem stored = f->record(ClipboardPayload::image({1600, 900, {}}), 0, png);
        CardPreviews previews(services(), QSize(428, 292));
        // Fitted into 428 by 292 the width decides: 900 * 428 / 1600 is 240.75, cut to 240.
        QCOMPARE(waitForImage(previews, stored, true).size(), QSize(428, 240));

        // A record naming a file outside the folder is never read, even when it exists.
        f->writeImage(
            QStringLiteral("outside.png"), OverlayFixture::picture(10, 10, Qt::red, Qt::blue));
        ClipboardItem escaping = stored;
        escaping.id = QUuid::createUuid();
        escaping.payload = ClipboardPayload::image({10, 10, QStringLiteral("../outside.png")});
        QVERIFY(previews.storedImage(escaping).isNull());
        // Refused without starting a job, though the file exists; hence the direct question above
        // in place of waitForImage.
        QCOMPARE(previews.pendingCount(), 0);

        // Nor is one reached through a symbolic link in Images/.
        const QString outside = f->path(QStringLiteral("outside.png"));
        // The link's own path lies inside the folder and has nothing odd in its name; where it
        // leads is what counts.
        QVERIFY(QFile::link(outside, f->path(QStringLiteral("history/Images/LINKED.png"))));
        ClipboardItem linked = stored;
        linked.id = QUuid::createUuid();
        linked.payload = ClipboardPayload::image({10, 10, QStringLiteral("Images/LINKED.png")});
        QVERIFY(waitForImage(previews, linked, true).isNull());

        // A removed file gives the placeholder.
        ClipboardItem removed = stored;
        removed.id = QUuid::createUuid();
        removed.payload = ClipboardPayload::image({10, 10, QStringLiteral("Images/REMOVED.png")});
        QVERIFY(waitForImage(previews, removed, true).isNull());
    }

    // A stored image is decoded by the kind of image its bytes are among those recorded;
    // bytes of any other kind, which could only have come under a false name, are not
    // handed to whichever decoder would claim them.
    void storedImagesOfTheKindsRecorded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("shown");
        const QImage picture = OverlayFixture::picture(600, 300, Qt::red, Qt::yellow);
        QTest::addRow("PNG") << encodedImage(picture, "PNG") << QSize(428, 214);
        QTest::addRow("TIFF") << encodedImage(picture, "TIFF") << QSize(428, 214);
        QTest::addRow("WebP") << encodedImage(picture, "WEBP") << QSize(428, 214);
        // A null image's size: GIF is not among the kinds recorded, so no picture is expected.
        QTest::addRow("GIF") << gifImage() << QImage().size();
        // A 45-megapixel photo is more than Qt decodes by default (128 MiB); a TIFF is
        // decoded whole before it is scaled.
        QImage photo(9000, 5000, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QByteArray tiff;
        QBuffer buffer(&tiff);
        QImageWriter writer(&buffer, "TIFF");
        writer.setCompression(1); // LZW, to keep the test's file small
        QVERIFY(writer.write(photo));
        // 9000 * 5000 * 4 bytes are 180,000,000, about 172 MiB decoded. The picture expected is
        // 428 by 237, since 5000 * 428 / 9000 is 237.8 and is cut.
        QTest::addRow("TIFF of a 45-megapixel photo")
            << tiff << QSize(9000, 5000).scaled(QSize(428, 292), Qt::KeepAspectRatio);
    }

    void storedImagesOfTheKindsRecorded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, shown);
        // Every row is recorded as 600 by 300, whatever the bytes hold. The big photo would come
        // out 428 by 214 if the recorded size were used in place of the decoded one.
        const ClipboardItem stored = f->record(ClipboardPayload::image({600, 300, {}}), 0, bytes);
        CardPreviews previews(services(), QSize(428, 292));
        QCOMPARE(waitForImage(previews, stored, true).size(), shown);
    }

    void linkTitles_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("title");
        QTest::addRow("host") << QStringLiteral("https://example.org/a/b?c")
                              << QStringLiteral("example.org");
        QTest::addRow("no host") << QStringLiteral("mailto:someone@example.org")
                                 << QStringLiteral("mailto:someone@example.org");
    }

    void linkTitles()
    {
        QFETCH(QString, link);
        QFETCH(QString, title);
        ClipboardItem item;
        item.id = QUuid::createUuid();
        item.payload = ClipboardPayload::url(*WebLink::fromString(link));
        CardPreviews previews(services(), QSize(428, 292));
        // services() sets nothing that could fetch a page, so the title is derived from the link
        // alone.
        QCOMPARE(previews.linkTitle(item), title);
    }

    void sourceIconFromTheDesktopEntry()
    {
        const QString icon = f->writeImage(QStringLiteral("share/icons/notes.png"),
            OverlayFixture::picture(48, 48, Qt::red, Qt::blue));
        f->writeFile(QStringLiteral("share/applications/org.example.Notes.desktop"),
            "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\nIcon=" + icon.toUtf8()
                + "\n");
        // Given the fixture's share folder as its data folder, so applications installed on the
        // machine have no say.
        DesktopEntryIndex entries({f->path(QStringLiteral("share"))}, QStringLiteral("C"));
        CardPreviews::Services withEntries = services();
        // A plain pointer: entries is declared before previews and so is destroyed after it.
        withEntries.desktopEntries = &entries;
        CardPreviews previews(withEntries, QSize(428, 292));
        ClipboardItem item;
        item.id = QUuid::createUuid();
        item.source = {QStringLiteral("org.example.Notes"), QStringLiteral("Notes")};
        QVERIFY(!previews.sourceIcon(item).isNull());
        item.source = {QStringLiteral("org.example.Missing"), QStringLiteral("Missing")};
        QVERIFY(previews.sourceIcon(item).isNull());
        item.source = ClipboardSource::unknown();
        QVERIFY(previews.sourceIcon(item).isNull());
    }
};

CORVEL_TEST(CardPreviewsTest);
#include "cardpreviewstest.moc"
