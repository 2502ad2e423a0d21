/*
 * Puts content on a real Wayland clipboard through the writer and compares, type by type and byte
 * by byte, what other clients then receive. The bytes are served from this thread's event loop, so
 * a test that waits for a transfer has to keep that loop turning, except where blocking it is the
 * point. Relative image paths resolve under the support folder handed to the writer, which each
 * test fills anew. Where a reader and a writer share one OwnSelection, the reader recognises the
 * writer's content; the other tests leave them unconnected and read as strangers would.
 */
#include "platform/wayland/waylandclipboardwriter.h"

#include "capture/clipboardmonitor.h"
#include "capture/clipboardparser.h"
#include "clipboardowners.h"
#include "model/fingerprint.h"
#include "paste/pastecoordinator.h"
#include "persistence/historyrepository.h"
#include "platform/wayland/ownselection.h"
#include "platform/wayland/waylandclipboardreader.h"
#include "recordingpasteplatform.h"
#include "testimages.h"
#include "testregistry.h"
#include "waitforanswer.h"
#include "waylandsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <unistd.h>

using namespace WaylandTest;

namespace {

// The eight bytes that open any PNG stream. They tell a converted image from stored bytes passed
// on unchanged.
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// A red 3 × 2 image with one blue pixel in the lower row at (1, 1): swapped colour channels or an
// upside-down decode would change what that pixel reads. RGB32 carries no alpha, so decoded pixels
// compare equal to qRgb() values.
QByteArray sampleImage(const char *format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setPixel(1, 1, qRgb(0, 0, 255));
    return encodedImage(image, format, 100);
}

// The percent-encoded form that goes into URI lists: a space becomes %20, ü becomes %C3%BC.
QByteArray uri(const QString &path)
{
    return QUrl::fromLocalFile(path).toEncoded();
}

} // namespace

// One session serves the whole class, so the clipboard is shared by tests that run one after
// another. Only the folder is new for each of them.
class WaylandClipboardWriterTest : public QObject
{
    Q_OBJECT

    Session m_session;
    // Made by init() and deleted by cleanup() around every test function and every data row, so no
    // row sees the fixtures of another.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_support;

    // Returns the absolute path. The name may contain folders, which are created on the way. A
    // failure aborts the run, because QVERIFY cannot be used in a function that returns a value.
    QString makeFile(const QString &name, const QByteArray &bytes = "content")
    {
        const QString path = m_folder->filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        // Leaving the function closes the file and so flushes it: whoever opens the path
        // afterwards finds all the bytes.
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so a machine without a usable
        // session reports the reason instead of failures.
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        // Only a path so far: the folder appears once makeFile() puts something under it.
        m_support = m_folder->filePath(QStringLiteral("support"));
    }

    void cleanup() { m_folder.reset(); }

    // The order of the expected forms counts too: servesEachKind() compares the list of offered
    // types as a sequence.
    void servesEachKind_data()
    {
        QTest::addColumn<ClipboardPayload>("payload");
        QTest::addColumn<bool>("plainText");
        // Every type offered (besides Corvel's own marker) with its bytes; a null
        // value is offered but not compared.
        QTest::addColumn<QList<std::pair<QByteArray, QByteArray>>>("expected");
        using Expected = QList<std::pair<QByteArray, QByteArray>>;

        // Mixes CRLF, a lone CR, a tab and non-ASCII letters. The expected bytes are the plain
        // UTF-8 of this string, so any tidying of line ends fails the row.
        const QString text = QStringLiteral("Grüße\r\n世界\r\tend");
        const Expected textForms {{"text/plain", text.toUtf8()},
            {"text/plain;charset=utf-8", text.toUtf8()}, {"UTF8_STRING", text.toUtf8()},
            {"STRING", text.toUtf8()}, {"TEXT", text.toUtf8()}};
        QTest::addRow("text") << ClipboardPayload::text(text) << false << textForms;

        // Spellings that QUrl would rewrite go out as they were copied.
        const QByteArray link("https://example.org:0443/%7ea%2fb?q=%c3%bc#top");
        // text/x-moz-url is UTF-16 in the machine's byte order: the address, a line feed, then a
        // title, which is empty here. The link has 46 characters, so with the line feed 47 code
        // units or 94 bytes are expected, without a terminating null.
        const QString moz = QString::fromLatin1(link) + u'\n';
        QTest::addRow("link")
            << ClipboardPayload::url(WebLink::fromString(QString::fromLatin1(link)).value())
            << false
            << Expected {{"text/plain", link}, {"text/plain;charset=utf-8", link},
                   {"UTF8_STRING", link}, {"STRING", link}, {"TEXT", link},
                   {"text/uri-list", link + "\r\n"},
                   {"text/x-moz-url",
                       QByteArray(reinterpret_cast<const char *>(moz.utf16()), moz.size() * 2)}};
        // Asking for plain text drops the two link formats and keeps the five text names.
        QTest::addRow("plain text of a link")
            << ClipboardPayload::url(WebLink::fromString(QString::fromLatin1(link)).value()) << true
            << Expected {{"text/plain", link}, {"text/plain;charset=utf-8", link},
                   {"UTF8_STRING", link}, {"STRING", link}, {"TEXT", link}};
        // An image is offered as image/png alone, with no text beside it. The bytes must equal the
        // stored file, so decoding and encoding again is not good enough even if the pixels agree.
        QTest::addRow("stored PNG, as stored")
            << ClipboardPayload::image({3, 2, QStringLiteral("Images/A.png")}) << false
            << Expected {{"image/png", sampleImage("PNG")}};
        // The text is made from the payload's dimensions, 800 and 600. Nothing creates gone.png,
        // so the row fails if the writer insists on the file for a plain text write.
        QTest::addRow("plain text of an image whose file is gone")
            << ClipboardPayload::image({800, 600, QStringLiteral("Images/gone.png")}) << true
            << Expected {{"text/plain", "图片 800 × 600"},
                   {"text/plain;charset=utf-8", "图片 800 × 600"},
                   {"UTF8_STRING", "图片 800 × 600"}, {"STRING", "图片 800 × 600"},
                   {"TEXT", "图片 800 × 600"}};
    }

    void servesEachKind()
    {
        QFETCH(ClipboardPayload, payload);
        QFETCH(bool, plainText);
        using Expected = QList<std::pair<QByteArray, QByteArray>>;
        QFETCH(Expected, expected);
        // Written for every row, though only the stored PNG row needs it.
        makeFile(QStringLiteral("support/Images/A.png"), sampleImage("PNG"));

        WaylandClipboardWriter writer({}, nullptr, m_support);
        QVERIFY(!writer.error());
        QVERIFY(writer.write(payload, plainText));

        // The marker is removed before the comparison because it is no part of the content. Any
        // other type that is not expected, or one out of order, fails the test.
        QList<QByteArray> types = pastedTypes();
        types.removeIf(
            [](const QByteArray &type) { return wayland::OwnSelection::isMarker(type); });
        QList<QByteArray> expectedTypes;
        for (const auto &form : expected)
            expectedTypes.append(form.first);
        QCOMPARE(types, expectedTypes);
        for (const auto &[type, bytes] : expected)
            QCOMPARE(paste(type), bytes);
        // Still served after the first transfers: Corvel keeps the clipboard.
        QCOMPARE(paste(expected.first().first), expected.first().second);
    }

    // The file is named .png but holds BMP bytes, so the writer has to go by the content and not
    // by the suffix.
    void storedImagesOfOtherKindsAreServedAsPng()
    {
        makeFile(QStringLiteral("support/Images/B.png"), sampleImage("BMP"));
        WaylandClipboardWriter writer({}, nullptr, m_support);
        const ClipboardPayload payload
            = ClipboardPayload::image({3, 2, QStringLiteral("Images/B.png")});
        // Taken before the write and compared with the hash of the served bytes below. It
        // therefore has to describe the converted PNG, not the BMP on disk, and the conversion has
        // to give the same bytes both times.
        const std::optional<QString> fingerprint = writer.writtenFingerprint(payload, false);
        QVERIFY(writer.write(payload, false));

        const std::optional<QByteArray> served = paste("image/png");
        QVERIFY(served && served->startsWith(pngSignature));
        const QImage image = QImage::fromData(*served);
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(image.pixel(1, 1), qRgb(0, 0, 255));
        QCOMPARE(fingerprint, sha256Hex(*served));
    }

    void files()
    {
        // The files have to exist, since the writer refuses a list whose file is gone, as
        // unavailableContentLeavesTheClipboardAlone() shows.
        const QString spaced = makeFile(QStringLiteral("files/a b.txt"));
        const QString accented = makeFile(QStringLiteral("files/ü.txt"));
        WaylandClipboardWriter writer({}, nullptr, m_support);
        QVERIFY(writer.write(ClipboardPayload::files({{spaced, QStringLiteral("a b.txt"), {}},
                                 {accented, QStringLiteral("ü.txt"), {}}}),
            false));

        // In text/uri-list every line ends in CRLF, the last one included.
        QCOMPARE(paste("text/uri-list"), uri(spaced) + "\r\n" + uri(accented) + "\r\n");
        // The expected values come from uri() itself, so this pins down that the helper really
        // encodes the space.
        QVERIFY(uri(spaced).endsWith("/a%20b.txt"));
        // Here the first line is the verb, and line feeds only separate: none follows the last
        // URI.
        QCOMPARE(
            paste("x-special/gnome-copied-files"), "copy\n" + uri(spaced) + '\n' + uri(accented));
        // The text form has the bare paths, not URIs, so the space and the ü appear unencoded.
        QCOMPARE(paste("text/plain;charset=utf-8"), (spaced + u'\n' + accented).toUtf8());
    }

    void unavailableContentLeavesTheClipboardAlone()
    {
        // Another process owns this content. It survives only if the writer finds out that it
        // cannot deliver before it claims the selection.
        QVERIFY(runTool(QStringLiteral("wl-copy"), {QStringLiteral("previous content")}));
        WaylandClipboardWriter writer({}, nullptr, m_support);
        QVERIFY(!writer.write(
            ClipboardPayload::image({3, 2, QStringLiteral("Images/missing.png")}), false));
        QVERIFY(!writer.write(
            ClipboardPayload::files({{m_folder->filePath("gone"), QStringLiteral("gone"), {}}}),
            false));
        QCOMPARE(paste("text/plain"), QByteArray("previous content"));
        // wl-copy stays in the background to serve its text until the selection changes hands.
        // Clearing ends that before the next test.
        QVERIFY(runTool(QStringLiteral("wl-copy"), {QStringLiteral("--clear")}));
    }

    // The reader answers our own source from memory: it never waits on the main
    // thread, which serves the source, and reads what it would have read.
    void ownWriteIsReadFromMemory_data()
    {
        QTest::addColumn<ClipboardPayload>("payload");
        QTest::addRow("text") << ClipboardPayload::text(QStringLiteral("ours ✓"));
        QTest::addRow("link") << ClipboardPayload::url(
            WebLink::fromString(QStringLiteral("https://example.org/%7e")).value());
        QTest::addRow("image") << ClipboardPayload::image({3, 2, QStringLiteral("Images/A.png")});
        // The data function runs before init() has made a folder, so no path can be given yet. The
        // empty list only marks the kind, and the test puts a real file in its place.
        QTest::addRow("files") << ClipboardPayload::files({});
    }

    // Writes the same payload twice, reads it once through the pipe and once from memory, and
    // requires both snapshots to have the same content.
    void ownWriteIsReadFromMemory()
    {
        QFETCH(ClipboardPayload, payload);
        makeFile(QStringLiteral("support/Images/A.png"), sampleImage("PNG"));
        if (payload.filesValue()) {
            const QString file = makeFile(QStringLiteral("files/x.txt"));
            payload = ClipboardPayload::files({{file, QStringLiteral("x.txt"), {}}});
        }

        // Read back through the pipe by a reader that does not know the source.
        PasteboardSnapshot throughPipe;
        {
            // The reader is there before the write, so that the write is the first change it
            // counts. Both objects end with this block, before the second pair takes over the
            // clipboard.
            WaylandClipboardReader reader;
            WaylandClipboardWriter writer({}, nullptr, m_support);
            QVERIFY(writer.write(payload, false));
            // The wait must turn the event loop, because the writer serves the bytes from it while
            // the reader fetches them.
            QVERIFY(QTest::qWaitFor([&reader] { return reader.changeCount() == 1; }, 10000));
            throughPipe = *reader.snapshot();
        }

        // Given to both the reader and the writer below: this shared object is how the reader
        // learns that the selection is ours.
        auto own = std::make_shared<wayland::OwnSelection>();
        WaylandClipboardReader reader({}, own);
        WaylandClipboardWriter writer({}, own, m_support);
        std::optional<qint64> readAt;
        // A direct connection runs the lambda in the thread that emits, so the time is taken even
        // while the main thread sleeps. A queued one would run only after the sleep and always
        // look late.
        connect(
            &reader, &WaylandClipboardReader::snapshotRead, this,
            [&readAt] { readAt = monotonicNanoseconds(); }, Qt::DirectConnection);
        QVERIFY(writer.write(payload, false));
        // The main thread, which serves the source, does not turn for a while.
        const qint64 blockedAt = monotonicNanoseconds();
        // Blocks on purpose, without turning the event loop. A read that needed the writer to
        // serve it could not finish before unblockedAt: one done after 20 ms passes, one done
        // after 1510 ms fails.
        QThread::msleep(1500);
        const qint64 unblockedAt = monotonicNanoseconds();
        QVERIFY(QTest::qWaitFor([&reader] { return reader.changeCount() == 1; }, 10000));
        QVERIFY2(readAt && *readAt < unblockedAt,
            qPrintable(QStringLiteral("read %1 ms after the main thread stopped")
                           .arg(double(readAt.value_or(0) - blockedAt) / 1e6)));

        const PasteboardSnapshot fromMemory = *reader.snapshot();
        QVERIFY2(contentOf(fromMemory) == contentOf(throughPipe),
            qPrintable(
                QStringLiteral("\n memory: %1\n   pipe: %2")
                    .arg(describe(contentOf(fromMemory)), describe(contentOf(throughPipe)))));
        // What the monitor will match the echo against.
        const std::optional<ParsedClipboard> parsed = ClipboardParser().parse(fromMemory);
        QVERIFY(parsed);
        const QString fingerprint = ClipboardParser::fingerprint(*parsed);
        // Where the writer names no fingerprint of its own, that of the payload counts. Either way
        // it has to equal what parsing the snapshot gives, or the echo of a paste would not be
        // recognised.
        QCOMPARE(writer.writtenFingerprint(payload, false).value_or(payloadFingerprint(payload)),
            fingerprint);
    }

    // A paste from the history comes back as a clipboard change: the monitor knows
    // it for ours and records nothing.
    void ownPasteIsNotRecordedTwice()
    {
        auto repository = HistoryRepository::open(m_folder->filePath(QStringLiteral("history")));
        QVERIFY(repository);
        auto own = std::make_shared<wayland::OwnSelection>();
        WaylandClipboardReader reader({}, own);
        ClipboardMonitor monitor(reader, **repository, [] { return AppSettings {}; });
        monitor.start(std::chrono::milliseconds(50));
        // A failed fetch counts as an empty list, so the waits below keep trying and then fail on
        // the size.
        const auto items = [&repository] {
            const auto fetched = (*repository)->fetchItems();
            return fetched ? *fetched : QList<ClipboardItem> {};
        };

        ClipboardOwners owners(QStringLiteral(CORVEL_WAYLAND_OWNER), m_folder->path());
        QVERIFY(owners.start({}, {{"text/plain;charset=utf-8", "copied first"}}) > 0);
        // Waits for the first copy to be recorded before making the second, which could otherwise
        // replace it unseen.
        QTRY_COMPARE(items().size(), 1);
        QVERIFY(owners.start({}, {{"text/plain;charset=utf-8", "copied later"}}) > 0);
        QTRY_COMPARE(items().size(), 2);
        // The newest item comes first, so index 1 is the older copy. Pasting that one makes a
        // second recording show, as a new entry, a changed order or a later time of use.
        const ClipboardItem item = items()[1];
        QCOMPARE(*item.payload.textValue(), QStringLiteral("copied first"));

        WaylandClipboardWriter writer({}, own, m_support);
        QStringList calls;
        RecordingAccessibility accessibility(calls);
        // The coordinator announces what it is about to write through this callback, and the
        // monitor then expects that fingerprint.
        PasteCoordinator coordinator(writer, accessibility, {},
            [&monitor](const QString &fingerprint, const QDateTime &until,
                const QStringList &written) { monitor.suppress(fingerprint, until, written); });
        const qint64 changeCount = reader.changeCount();
        QCOMPARE(pasteAndWait(coordinator, item, false, true, nullptr), PasteResult::copied());
        // Waits until the reader has seen the change and the monitor has dealt with it. Looking at
        // the history sooner would pass before the echo had arrived.
        QTRY_VERIFY(reader.changeCount() > changeCount
            && monitor.lastChangeCount() == reader.changeCount());
        // The echo has used up the suppression, so none is left over to swallow a later copy.
        QVERIFY(!monitor.suppression());
        const QList<ClipboardItem> after = items();
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[1].id, item.id);
        QCOMPARE(after[1].lastUsedAt, item.lastUsedAt);
    }

    // A client that asks for the content and then stops reading holds up neither
    // the main thread nor other clients, and is given up in the end.
    void readerThatStopsReadingStallsNothing()
    {
        // Noise hardly compresses, so the PNG is far larger than a pipe holds. A small image would
        // fit into the pipe whole and nothing would stall.
        const QByteArray large = encodedImage(noiseImage(1600, 1200, 7), "PNG");
        makeFile(QStringLiteral("support/Images/L.png"), large);
        WaylandClipboardWriter writer({}, nullptr, m_support);
        QVERIFY(writer.write(
            ClipboardPayload::image({1600, 1200, QStringLiteral("Images/L.png")}), false));

        StallMeter meter;
        QProcess stuck;
        // A group of its own, so that the whole pipeline can be stopped.
        stuck.setChildProcessModifier([] { ::setpgid(0, 0); });
        // wl-paste fills the pipe to sleep, which never reads, and stops reading ours.
        stuck.start(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("wl-paste --type image/png | sleep 30")});
        QVERIFY(stuck.waitForStarted());
        // Runs on every way out, including a failed check, which returns early. The negative id
        // signals the whole process group; killing only the shell could leave wl-paste and sleep
        // running.
        const auto stopPipeline = qScopeGuard([&stuck] {
            ::kill(-pid_t(stuck.processId()), SIGKILL);
            stuck.waitForFinished();
        });
        // Gives the first client time to fill its pipes and get stuck before the second one asks.
        QTest::qWait(500);
        // Another client is served meanwhile.
        QCOMPARE(paste("image/png"), large);
        // An announced message that does not come fails the test, so this is also the check that
        // the stuck client is given up.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("stopped reading"));
        QTest::qWait(int(WaylandClipboardWriter::stallTimeout.count()) + 1500);
        qInfo("longest lateness of a 10 ms timer while a reader stalled: %lld ms",
            meter.longestLateness());
        QVERIFY2(
            meter.longestLateness() < 500, qPrintable(QString::number(meter.longestLateness())));
    }

    // Construction does not throw on a bad socket: it leaves an error that the caller has to look
    // at, and a later write() returns false. Each of the two steps logs its own warning, hence two
    // announcements.
    void unreachableCompositorIsReported()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot write the clipboard"));
        WaylandClipboardWriter writer(m_folder->filePath(QStringLiteral("no-such-socket")));
        QVERIFY(writer.error());
        QCOMPARE(writer.error()->kind(), Error::Kind::windowSystem);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot write the clipboard"));
        QVERIFY(!writer.write(ClipboardPayload::text(QStringLiteral("nowhere")), false));
    }
};

CORVEL_TEST(WaylandClipboardWriterTest);
#include "waylandclipboardwritertest.moc"
