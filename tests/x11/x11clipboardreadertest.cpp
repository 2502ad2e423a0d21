/*
 * Runs X11ClipboardReader against clipboard owners started through ClipboardOwners and checks what
 * it records of them. The usual test builds the reader first and an owner second, since the reader
 * ignores what was copied before it started. It then turns the event loop until changeCount()
 * passes a known value and compares the snapshot with what was offered. Where it matters what was
 * asked of the owner, the owner's request log is read as well. StallMeter and the memory helpers
 * measure what a slow or hostile owner costs this process. Directory, environment and owners are
 * made afresh for each test and data row.
 */
#include "platform/x11/x11clipboardreader.h"

#include "clipboardowners.h"
#include "environmentguard.h"
#include "testimages.h"
#include "testregistry.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Served = ClipboardOwners::Served;

// Everything but the source, which depends on the window that happens to be active.
struct Content
{
    // The data rows fill these by designated initialisers, which must follow the order of
    // declaration, as must the list in contentOf(). A field that a row leaves out is expected to
    // be absent from the snapshot, not merely left unchecked.
    QList<QUrl> fileURLs = {};
    std::optional<QByteArray> imageData = {};
    std::optional<PixelSize> imageSize = {};
    std::optional<QString> urlString = {};
    std::optional<QString> text = {};
    // Being a set, this compares without regard to the order in which the owner listed its
    // targets.
    QSet<QString> declaredTypes = {};

    // Compares every field, so a row also fails when the reader records something that was not
    // expected.
    friend bool operator==(const Content &, const Content &) = default;
};

// Renders a snapshot for failure messages. An image appears only as its byte count and a text only
// by its first 80 characters, so two snapshots that differ can still print alike. The source is
// left out, as it is in Content.
QString describe(const PasteboardSnapshot &s)
{
    QStringList types = s.declaredTypes.values();
    // A QSet iterates in no fixed order; sorting makes the "got" and "want" lines comparable by
    // eye.
    types.sort();
    QStringList files;
    for (const QUrl &url : s.fileURLs)
        files.append(url.toString());
    return QStringLiteral("files=[%1] image=%2 size=%3 url=%4 text=%5 types=[%6]")
        .arg(files.join(u' '),
            s.imageData ? QString::number(s.imageData->size()) + QStringLiteral(" bytes")
                        : QStringLiteral("none"),
            s.imageSize ? QStringLiteral("%1x%2").arg(s.imageSize->width).arg(s.imageSize->height)
                        : QStringLiteral("none"),
            s.urlString.value_or(QStringLiteral("none")),
            s.text ? QString(u'"' + s.text->left(80) + u'"') : QStringLiteral("none"),
            types.join(u' '));
}

// Makes an image whose pixels follow from their position, so that it is the same on every run. At
// x=36, y=20 the colour is 252, 260 % 256 = 4 and 56.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    return image;
}

QByteArray utf16(const QString &text)
{
    // Two bytes for each UTF-16 code unit, in the byte order of this machine and without a
    // byte-order mark. The constructor copies the bytes, so the result outlives the text.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// The tests subtract the value returned by startOwner() from this one, so both have to count
// nanoseconds on the same clock. A steady clock also keeps the difference right when the wall
// clock is set during a test.
qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The peak resident memory of this process since the last reset, in MiB.
qint64 peakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line looks like "VmHWM:   204800 kB": dropping the six characters of the label and
        // trimming leaves "204800 kB", whose first word divided by 1024 gives 200 MiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    }
    return -1;
}

void resetPeakResident()
{
    // Writing 5 to clear_refs makes the kernel lower the recorded peak to the memory resident now.
    // When the file cannot be opened, the old peak simply stays.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The longest a 10 ms timer on the main thread was late while it ran.
class StallMeter final
{
public:
    // The timer fires only while the main thread runs its event loop, so whatever blocks that
    // thread shows up as a late tick. The interval since the previous tick, less the 10 ms
    // expected, is the lateness: a tick after 250 ms counts as 240.
    StallMeter()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            ++m_ticks;
            // restart() returns the time elapsed and starts the next interval in one step, so no
            // time is lost between ticks. An early tick gives a negative value, which never
            // replaces the maximum as that starts at 0.
            m_longestLateness = std::max(m_longestLateness, m_sinceTick.restart() - 10);
        });
        // Started before the timer, so that the first tick already has an interval to measure.
        m_sinceTick.start();
        m_timer.start();
    }
    [[nodiscard]] int ticks() const { return m_ticks; }
    // A stall is counted only at the tick that follows it, so read this after the event loop has
    // turned again, as it does in qWait() and waitForChange().
    [[nodiscard]] qint64 longestLateness() const { return m_longestLateness; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    int m_ticks = 0;
    qint64 m_longestLateness = 0;
};

} // namespace

// QTest carries the data columns in QVariant, which needs both types known to the meta-type
// system. The macro has to stand at global scope, after the namespace that defines them.
Q_DECLARE_METATYPE(Served)
Q_DECLARE_METATYPE(Content)

class X11ClipboardReaderTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_directory;
    // Carries the variables set in init(); sourceApplication() changes the locale through the same
    // guard.
    std::unique_ptr<EnvironmentGuard> m_environment;
    std::unique_ptr<ClipboardOwners> m_owners;

    // Callers take a result above 0 as success and use it as the moment the clipboard was taken,
    // in the nanoseconds of monotonicNanoseconds(). A caller that wants to watch the owner's
    // process passes a pointer to receive it.
    qint64 startOwner(
        const QStringList &options, const Served &served, QProcess **process = nullptr)
    {
        return m_owners->start(options, served, process);
    }

    void startXclip(const QByteArray &target, const QByteArray &bytes)
    {
        QVERIFY(m_owners->startXclip(target, bytes));
    }

    // Turns the event loop until the count exceeds the given value, or returns false at the time
    // limit. Pass the count already seen: 0 waits for the first change, 1 for the second. A
    // blocking sleep would not do, as timers and queued signals need the loop.
    static bool waitForChange(const X11ClipboardReader &client, qint64 from, int milliseconds)
    {
        return QTest::qWaitFor([&] { return client.changeCount() > from; }, milliseconds);
    }

    static Content contentOf(const PasteboardSnapshot &snapshot)
    {
        return {snapshot.fileURLs, snapshot.imageData, snapshot.imageSize, snapshot.urlString,
            snapshot.text, snapshot.declaredTypes};
    }

    // The reverse of contentOf(), needed only so that describe() can print an expected value. The
    // source keeps its default.
    static PasteboardSnapshot asSnapshot(const Content &content)
    {
        PasteboardSnapshot snapshot;
        snapshot.fileURLs = content.fileURLs;
        snapshot.imageData = content.imageData;
        snapshot.imageSize = content.imageSize;
        snapshot.urlString = content.urlString;
        snapshot.text = content.text;
        snapshot.declaredTypes = content.declaredTypes;
        return snapshot;
    }

private Q_SLOTS:
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        m_owners = std::make_unique<ClipboardOwners>(
            QStringLiteral(CORVEL_CLIPBOARD_OWNER), m_directory->path());
        m_environment = std::make_unique<EnvironmentGuard>();
        const QByteArray root = QFile::encodeName(m_directory->path());
        // Home and data directories point into the temporary directory, so desktop entries
        // installed on the machine running the tests cannot change the application names found.
        // sourceApplication() writes its own entries below this home.
        m_environment->set("HOME", root + "/home");
        m_environment->set("XDG_DATA_HOME", root + "/home/.local/share");
        m_environment->set("XDG_DATA_DIRS", root + "/system");
    }

    void cleanup()
    {
        // The directory goes last: the owners were given its path and the environment points into
        // it.
        m_owners.reset();
        m_environment.reset();
        m_directory.reset();
    }

    void readsEachFormat_data()
    {
        QTest::addColumn<Served>("served");
        QTest::addColumn<Content>("expected");
        // The two images differ in size, so the expected size alone tells which of them was read.
        const QByteArray png = encodedImage(pattern(37, 21), "PNG");
        const QByteArray tiff = encodedImage(pattern(5, 9), "TIFF");
        const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");

        // The two flavours hold different words, so the result shows that UTF8_STRING was taken.
        // The CR LF inside the text must come through unchanged.
        QTest::addRow("UTF-8 text")
            << Served {{"UTF8_STRING", "h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c\r\nline"},
                   {"STRING", "latin"}}
            << Content {.text = QStringLiteral("héllo 世界\r\nline"),
                   .declaredTypes = {"UTF8_STRING", "STRING"}};
        QTest::addRow("plain text flavour")
            << Served {{"text/plain;charset=utf-8", "\xc3\xa9t\xc3\xa9"}}
            << Content {
                   .text = QStringLiteral("été"), .declaredTypes = {"text/plain;charset=utf-8"}};
        // The single byte E9 is é in Latin-1 but not valid UTF-8, so decoding STRING as UTF-8
        // would fail this row.
        QTest::addRow("Latin-1 STRING only")
            << Served {{"STRING", "caf\xe9"}}
            << Content {.text = QStringLiteral("café"), .declaredTypes = {"STRING"}};
        // The "#" line is a comment of the URI list format and yields no URL. Escapes are decoded
        // as UTF-8: %E6%96%87 is 文, the same file that fromLocalFile() names.
        QTest::addRow("file URLs from a URI list")
            << Served {{"text/uri-list",
                           "# copied\r\nfile:///tmp/a%20b.txt\r\nfile:///home/u/%E6%96%87.png\r\n"},
                   {"UTF8_STRING", "/tmp/a b.txt"}}
            << Content {.fileURLs = {QUrl("file:///tmp/a%20b.txt"),
                            QUrl::fromLocalFile(QStringLiteral("/home/u/文.png"))},
                   .text = QStringLiteral("/tmp/a b.txt"),
                   .declaredTypes = {"text/uri-list", "UTF8_STRING"}};
        // The first line names the operation and is not a URL. This flavour is read here because
        // no text/uri-list stands beside it; readsACutWithoutPastingIt() covers the case where one
        // does.
        QTest::addRow("file URLs from GNOME copied files")
            << Served {{"x-special/gnome-copied-files", "copy\nfile:///tmp/one\nfile:///tmp/two"}}
            << Content {.fileURLs = {QUrl("file:///tmp/one"), QUrl("file:///tmp/two")},
                   .declaredTypes = {"x-special/gnome-copied-files"}};
        // A link that is not a file goes to urlString and leaves fileURLs empty. Its capitals must
        // survive, though QUrl would write the host in lower case.
        QTest::addRow("web link in a URI list")
            << Served {{"text/uri-list", "https://Example.com/Path?q=1\r\n"},
                   {"UTF8_STRING", "https://Example.com/Path?q=1"}}
            << Content {.urlString = QStringLiteral("https://Example.com/Path?q=1"),
                   .text = QStringLiteral("https://Example.com/Path?q=1"),
                   .declaredTypes = {"text/uri-list", "UTF8_STRING"}};
        // One list can fill both fields, each URL sorted by its scheme. The lines end in a bare LF
        // here, which has to work as well as CR LF.
        QTest::addRow("files and a link in one URI list")
            << Served {{"text/uri-list", "file:///tmp/a\nhttp://example.org/\n"}}
            << Content {.fileURLs = {QUrl("file:///tmp/a")},
                   .urlString = QStringLiteral("http://example.org/"),
                   .declaredTypes = {"text/uri-list"}};
        // The flavour holds the address and the title on separate lines; only the address is kept.
        QTest::addRow("browser link in UTF-16")
            << Served {{"text/x-moz-url", utf16(QStringLiteral("https://example.org/页\nTitle"))}}
            << Content {.urlString = QStringLiteral("https://example.org/页"),
                   .declaredTypes = {"text/x-moz-url"}};
        QTest::addRow("PNG") << Served {{"image/png", png}}
                             << Content {.imageData = png,
                                    .imageSize = PixelSize {37, 21},
                                    .declaredTypes = {"image/png"}};
        // TIFF is offered first, so a reader that simply took the first image listed would fail.
        // The test also checks in the log that the TIFF was not requested.
        QTest::addRow("PNG wins over TIFF") << Served {{"image/tiff", tiff}, {"image/png", png}}
                                            << Content {.imageData = png,
                                                   .imageSize = PixelSize {37, 21},
                                                   .declaredTypes = {"image/png", "image/tiff"}};
        QTest::addRow("TIFF alone") << Served {{"image/tiff", tiff}}
                                    << Content {.imageData = tiff,
                                           .imageSize = PixelSize {5, 9},
                                           .declaredTypes = {"image/tiff"}};
        // The bytes are recorded as they came and only the size is missing, so failing to decode
        // an image does not discard it.
        QTest::addRow("undecodable image bytes")
            << Served {{"image/png", "\x89PNG\r\n\x1a\n broken"}}
            << Content {.imageData = QByteArray("\x89PNG\r\n\x1a\n broken"),
                   .declaredTypes = {"image/png"}};
        // Bytes are decoded by what they are among the kinds recorded, never by whichever
        // of Qt's decoders would claim them.
        const QByteArray jpeg = encodedImage(pattern(6, 4), "JPEG");
        // The size comes from the JPEG data itself, in spite of the target's name, and the bytes
        // are not converted to PNG.
        QTest::addRow("JPEG bytes offered as PNG") << Served {{"image/png", jpeg}}
                                                   << Content {.imageData = jpeg,
                                                          .imageSize = PixelSize {6, 4},
                                                          .declaredTypes = {"image/png"}};
        QTest::addRow("GIF bytes offered as PNG")
            << Served {{"image/png", gifImage()}}
            << Content {.imageData = gifImage(), .declaredTypes = {"image/png"}};
        // The value "secret" adds the concealed type to those the owner declared. The text is
        // still recorded; the added type is what tells later code how to treat it.
        QTest::addRow("password manager marks a secret")
            << Served {{"x-kde-passwordManagerHint", "secret"}, {"UTF8_STRING", "hunter2"}}
            << Content {.text = QStringLiteral("hunter2"),
                   .declaredTypes = {"x-kde-passwordManagerHint", "UTF8_STRING", concealed}};
        // The hint's value decides, not its presence: "public" adds no concealed type.
        QTest::addRow("password manager hint without a secret")
            << Served {{"x-kde-passwordManagerHint", "public"}, {"UTF8_STRING", "hello"}}
            << Content {.text = QStringLiteral("hello"),
                   .declaredTypes = {"x-kde-passwordManagerHint", "UTF8_STRING"}};
        // The protocol targets are dropped from the declared types, while a custom format stays
        // listed although its contents are not requested.
        QTest::addRow("protocol targets are not formats")
            << Served {{"TIMESTAMP", "x"}, {"MULTIPLE", "x"}, {"SAVE_TARGETS", "x"},
                   {"DELETE", "x"}, {"INCR", "x"}, {"application/x-custom", "never asked"},
                   {"UTF8_STRING", "ok"}}
            << Content {.text = QStringLiteral("ok"),
                   .declaredTypes = {"application/x-custom", "UTF8_STRING"}};
    }

    void readsEachFormat()
    {
        QFETCH(Served, served);
        QFETCH(Content, expected);
        // Has to exist before the owner starts, or the copy would count as older than the reader
        // and be ignored.
        X11ClipboardReader client;
        QVERIFY(!client.error());
        const QString log = m_directory->filePath(QStringLiteral("requests"));
        QVERIFY(startOwner({"--log", log}, served) > 0);
        QVERIFY(waitForChange(client, 0, 10000));
        QCOMPARE(client.changeCount(), 1);
        const auto snapshot = client.snapshot();
        // The snapshot is optional and is dereferenced below, so it is checked first.
        QVERIFY(snapshot);
        QVERIFY2(contentOf(*snapshot) == expected,
            qPrintable(QStringLiteral("\n   got: %1\n  want: %2")
                           .arg(describe(*snapshot), describe(asSnapshot(expected)))));

        // Only the formats a snapshot needs are asked for, never the protocol ones.
        QFile requests(log);
        QVERIFY(requests.open(QIODevice::ReadOnly));
        // One target per line, so contains() on the list matches whole names: a logged "TIMESTAMP"
        // is found, a name merely containing it is not.
        const QList<QByteArray> asked = requests.readAll().split('\n');
        for (const QByteArray &target : asked) {
            QVERIFY2(!QList<QByteArray>({"MULTIPLE", "SAVE_TARGETS", "TIMESTAMP", "DELETE",
                                            "application/x-custom"})
                          .contains(target),
                target.constData());
        }
        // Picks out the "PNG wins over TIFF" row, the only one with two formats of which TIFF is
        // the first. "TIFF alone" has one format and must request it.
        if (served.size() == 2 && served[0].first == "image/tiff")
            QVERIFY2(!asked.contains("image/tiff"), "TIFF was read although PNG was there");
    }

    // A file manager takes a read of its GNOME file list for the paste of a pending
    // cut and gives the clipboard up: recording the cut must not paste it.
    void readsACutWithoutPastingIt()
    {
        X11ClipboardReader client;
        const QString log = m_directory->filePath(QStringLiteral("requests"));
        const QByteArray files = "file:///home/u/moved.txt\r\nfile:///home/u/also.png\r\n";
        QProcess *owner = nullptr;
        // The owner offers the same two files in both list formats, so the reader can get them
        // from text/uri-list without touching the GNOME one.
        QVERIFY(startOwner({"--log", log, "--clear-on", "x-special/gnome-copied-files"},
                    {{"x-special/gnome-copied-files",
                         "cut\nfile:///home/u/moved.txt\nfile:///home/u/also.png"},
                        {"text/uri-list", files}, {"UTF8_STRING", "/home/u/moved.txt"}},
                    &owner)
            > 0);
        QVERIFY(waitForChange(client, 0, 10000));
        QCOMPARE(client.snapshot()->fileURLs,
            (QList<QUrl> {QUrl("file:///home/u/moved.txt"), QUrl("file:///home/u/also.png")}));
        // Leaves time for a request that comes after the snapshot is ready. The owner still
        // running and the log free of the GNOME target are two separate signs that the cut was
        // left alone.
        QTest::qWait(1500);
        QCOMPARE(owner->state(), QProcess::Running);
        QFile requests(log);
        QVERIFY(requests.open(QIODevice::ReadOnly));
        QVERIFY(!requests.readAll().contains("gnome-copied-files"));
    }

    void slowOrPartialImageOwners_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<Served>("served");
        QTest::addColumn<QByteArray>("expected");
        // All three encodings show the same 40 by 30 picture, so the size check holds for every
        // row and the bytes tell which format was taken.
        const QByteArray png = encodedImage(pattern(40, 30), "PNG");
        const QByteArray bmp = encodedImage(pattern(40, 30), "BMP");
        const QByteArray jpeg = encodedImage(pattern(40, 30), "JPEG");

        // The reader has to wait at least 2.5 s for an image here, and must not settle for the
        // plain text beside it in the meantime.
        QTest::addRow("PNG encoded for 2.5 s")
            << QStringList {"--delay", "image/png=2500"}
            << Served {{"image/png", png}, {"UTF8_STRING", "alt text"}} << png;
        // When the first choice yields nothing, the next image format offered is requested, and
        // its bytes are kept in that format rather than converted.
        QTest::addRow("PNG never answered, BMP offered")
            << QStringList {"--ignore", "image/png"}
            << Served {{"image/png", png}, {"image/bmp", bmp}} << bmp;
        QTest::addRow("PNG never answered, JPEG offered")
            << QStringList {"--ignore", "image/png"}
            << Served {{"image/png", png}, {"image/jpeg", jpeg}} << jpeg;
        QTest::addRow("JPEG alone") << QStringList() << Served {{"image/jpeg", jpeg}} << jpeg;
    }

    void slowOrPartialImageOwners()
    {
        QFETCH(QStringList, options);
        QFETCH(Served, served);
        QFETCH(QByteArray, expected);
        X11ClipboardReader client;
        // Created before the owner, so that it measures the whole wait for the image.
        StallMeter meter;
        QVERIFY(startOwner(options, served) > 0);
        QVERIFY(waitForChange(client, 0, 15000));
        QVERIFY(client.snapshot()->imageData == expected);
        QCOMPARE(client.snapshot()->imageSize, (PixelSize {40, 30}));
        // The wait was the worker's alone.
        QVERIFY2(
            meter.longestLateness() < 1000, qPrintable(QString::number(meter.longestLateness())));
    }

    // An office suite offers copied text with a picture of it, rendered when asked for,
    // which may take it seconds: the text is read and the picture never asked for,
    // even from an owner that would never deliver it.
    void aDocumentsPictureIsNotAskedFor()
    {
        X11ClipboardReader client;
        const QString log = m_directory->filePath(QStringLiteral("requests"));
        const QByteArray png = encodedImage(pattern(40, 30), "PNG");
        // Unlike the PNG row of slowOrPartialImageOwners(), which has only plain text beside the
        // picture, this offer includes HTML and RTF. Both pictures are set to be ignored, so a
        // reader that did request one would also have to sit out its wait.
        QVERIFY(startOwner({"--log", log, "--ignore", "image/png", "--ignore", "image/bmp"},
                    {{"UTF8_STRING", "Name\tQty\nPear\t5\n"},
                        {"text/html", "<table><tr><td>Name</td></tr></table>"},
                        {"text/rtf", "{\\rtf1 Name}"}, {"image/png", png}, {"image/bmp", png}})
            > 0);
        QVERIFY(waitForChange(client, 0, 15000));
        QCOMPARE(client.snapshot()->text, QStringLiteral("Name\tQty\nPear\t5\n"));
        QCOMPARE(client.snapshot()->imageData, std::nullopt);
        QFile requests(log);
        QVERIFY(requests.open(QIODevice::ReadOnly));
        const QByteArray asked = requests.readAll();
        // The common prefix covers PNG, BMP and any other image format in one check.
        QVERIFY2(!asked.contains("image/"), asked.constData());
    }

    void readsWhatXclipOffers()
    {
        X11ClipboardReader client;
        startXclip("UTF8_STRING", "from xclip \xe2\x9c\x93");
        QVERIFY(waitForChange(client, 0, 10000));
        QCOMPARE(client.snapshot()->text, QStringLiteral("from xclip ✓"));
        QCOMPARE(client.snapshot()->declaredTypes, QSet<QString> {"UTF8_STRING"});

        const QByteArray png = encodedImage(pattern(64, 48), "PNG");
        startXclip("image/png", png);
        // The count stands at 1 after the text, so this waits for the second change and cannot be
        // satisfied by the first.
        QVERIFY(waitForChange(client, 1, 10000));
        QCOMPARE(client.snapshot()->imageData, png);
        QCOMPARE(client.snapshot()->imageSize, (PixelSize {64, 48}));
        // Each snapshot replaces the one before it entirely; no text may linger from the earlier
        // copy.
        QCOMPARE(client.snapshot()->text, std::nullopt);
    }

    void changeCountMovesOnlyOnChange()
    {
        // What is on the clipboard before the reader starts is never read.
        QVERIFY(startOwner({}, {{"UTF8_STRING", "before"}}) > 0);
        X11ClipboardReader client;
        int signals = 0;
        connect(&client, &X11ClipboardReader::changed, this, [&signals] { ++signals; });
        // Nothing is expected to happen, so there is no event to wait for; the pause gives a
        // mistaken read time to show itself.
        QTest::qWait(1500);
        QCOMPARE(client.changeCount(), 0);
        QCOMPARE(client.snapshot(), PasteboardSnapshot {});

        QVERIFY(startOwner({}, {{"UTF8_STRING", "after"}}) > 0);
        QVERIFY(waitForChange(client, 0, 10000));
        QCOMPARE(client.snapshot()->text, QStringLiteral("after"));
        // A second count or signal for the same copy could arrive late, so the exact values are
        // checked only after this pause.
        QTest::qWait(1500);
        QCOMPARE(client.changeCount(), 1);
        QCOMPARE(signals, 1);
    }

    void sourceApplication_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<std::optional<QString>>("bundleIdentifier");
        QTest::addColumn<QString>("name");

        // The option gives the window's instance and class names, and the class CorvelEditor
        // matches StartupWMClass. The identifier is the entry's path below "applications" with the
        // slash turned into a dash: corvel/test-editor.desktop becomes corvel-test-editor.
        QTest::addRow("desktop entry by StartupWMClass, localised")
            << QStringList {"--window-class", "corvel-editor,CorvelEditor"}
            << QStringLiteral("zh_CN.UTF-8") << std::optional<QString>("corvel-test-editor")
            << QStringLiteral("测试编辑器");
        // The entry has no French name, so the plain Name is used.
        QTest::addRow("desktop entry by StartupWMClass, untranslated")
            << QStringList {"--window-class", "corvel-editor,CorvelEditor"}
            << QStringLiteral("fr_FR.UTF-8") << std::optional<QString>("corvel-test-editor")
            << QStringLiteral("Test Editor");
        // The application ID names the desktop entry directly and goes before the class Gtkapp.
        // The entry has only Name[zh], which must serve for zh_CN too.
        QTest::addRow("GTK application ID")
            << QStringList {"--window-class", "gtkapp,Gtkapp", "--property",
                   "_GTK_APPLICATION_ID=org.corvel.GtkSample"}
            << QStringLiteral("zh_CN.UTF-8") << std::optional<QString>("org.corvel.GtkSample")
            << QStringLiteral("GTK 示例");
        // Without an entry, the class part, StrayTool, serves as both identifier and name; the
        // instance part, stray, is not used.
        QTest::addRow("no desktop entry: the window class")
            << QStringList {"--window-class", "stray,StrayTool"} << QStringLiteral("zh_CN.UTF-8")
            << std::optional<QString>("StrayTool") << QStringLiteral("StrayTool");
    }

    void sourceApplication()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, locale);
        QFETCH(std::optional<QString>, bundleIdentifier);
        QFETCH(QString, name);

        const QString applications = m_directory->filePath("home/.local/share/applications");
        QVERIFY(QDir().mkpath(applications + "/corvel"));
        for (const auto &[file, body] : QList<std::pair<QString, QByteArray>> {
                 {"corvel/test-editor.desktop",
                     "[Desktop Entry]\nType=Application\nName=Test Editor\n"
                     "Name[zh_CN]=\xe6\xb5\x8b\xe8\xaf\x95\xe7\xbc\x96\xe8\xbe\x91\xe5\x99\xa8\n"
                     "StartupWMClass=CorvelEditor\nExec=true\n"},
                 {"org.corvel.GtkSample.desktop",
                     "[Desktop Entry]\nType=Application\nName=GTK Sample\n"
                     "Name[zh]=GTK \xe7\xa4\xba\xe4\xbe\x8b\nExec=true\n"}}) {
            // Declared inside the loop so that each file is flushed and closed at the end of its
            // round, before the reader can look for it.
            QFile desktop(applications + u'/' + file);
            QVERIFY(desktop.open(QIODevice::WriteOnly));
            desktop.write(body);
        }
        // Both variables take precedence over LANG, so one inherited from the shell would override
        // the row's locale.
        m_environment->unset("LC_ALL");
        m_environment->unset("LC_MESSAGES");
        m_environment->set("LANG", locale.toUtf8());

        X11ClipboardReader client;
        QVERIFY(startOwner(options, {{"UTF8_STRING", "from a window"}}) > 0);
        QVERIFY(waitForChange(client, 0, 10000));
        QCOMPARE(client.snapshot()->source, (ClipboardSource {bundleIdentifier, name}));
    }

    void largeTransfersArriveWhole_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("bytes");

        QByteArray text;
        text.reserve(8 * 1024 * 1024);
        for (int line = 0; text.size() < 8 * 1024 * 1024; ++line)
            text += "line " + QByteArray::number(line) + " \xe6\x96\x87\xe5\xad\x97 text\n";
        // The cut must not split a character, or toUtf8() in the test would not give back the same
        // bytes. It does not: the last line, number 354154, is 24 bytes long and 22 of them fit,
        // so the text ends in " tex".
        text.truncate(8 * 1024 * 1024);
        QTest::addRow("8 MB of text") << QByteArray("UTF8_STRING") << text;

        QTest::addRow("4K PNG") << QByteArray("image/png")
                                << encodedImage(noiseImage(3840, 2160,
                                                    QRandomGenerator::global()->generate()),
                                       "PNG");
    }

    void largeTransfersArriveWhole()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, bytes);
        X11ClipboardReader client;
        qint64 readyAt = 0;
        // The time is taken in the signal handler because waitForChange() polls and would notice
        // the change somewhat later.
        connect(&client, &X11ClipboardReader::changed, this,
            [&readyAt] { readyAt = monotonicNanoseconds(); });
        // With a limit of 262144 bytes, 8 MiB of text is sent as 32 chunks, so joining them in
        // order is really put to the test.
        const qint64 takenAt
            = startOwner({"--incr-above", "262144", "--chunk", "262144"}, {{target, bytes}});
        QVERIFY(takenAt > 0);
        QVERIFY(waitForChange(client, 0, 60000));
        qInfo("%lld bytes of %s by INCR: snapshot ready %.0f ms after the copy",
            qint64(bytes.size()), target.constData(), double(readyAt - takenAt) / 1e6);
        const auto snapshot = client.snapshot();
        if (target == "image/png") {
            QVERIFY(snapshot->imageData == bytes);
            QCOMPARE(snapshot->imageSize, (PixelSize {3840, 2160}));
        } else {
            // Comparing the decoded text as UTF-8 again shows lost chunks by the size and damaged
            // characters by the bytes.
            QVERIFY(snapshot->text);
            QCOMPARE(snapshot->text->toUtf8().size(), bytes.size());
            QVERIFY(snapshot->text->toUtf8() == bytes);
        }
    }

    void unresponsiveOwnerStallsNothing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("holdMilliseconds");
        // The two hold times lie on either side of the one-second time-out: after 3000 ms the
        // transfer has been given up, after 300 ms it is still pending when the next copy comes.
        QTest::addRow("never answers, next copy after the time-out") << "silent" << 3000;
        QTest::addRow("never answers, next copy while waiting") << "silent" << 300;
        QTest::addRow("answers TARGETS only, next copy after the time-out")
            << "targets-only" << 3000;
        QTest::addRow("answers TARGETS only, next copy while waiting") << "targets-only" << 300;
        QTest::addRow("stops in the middle of a large transfer") << "incr-stall" << 3000;
    }

    void unresponsiveOwnerStallsNothing()
    {
        QFETCH(QString, mode);
        QFETCH(int, holdMilliseconds);
        X11ClipboardReader client;
        StallMeter meter;
        // Large enough to go by INCR, so that part of it can arrive.
        const QByteArray text(1024 * 1024, 'x');
        QVERIFY(startOwner({"--mode", mode}, {{"UTF8_STRING", text}}) > 0);
        QTest::qWait(holdMilliseconds);
        // Read before the second owner starts, so the figures cover the silent owner alone. A 10
        // ms timer could tick 300 times in 3000 ms; a tenth of that, 30, is enough, which leaves
        // room for a busy machine.
        const int ticksWhileHeld = meter.ticks();
        const qint64 lateness = meter.longestLateness();
        qInfo("%s, held %d ms: %d ticks of a 10 ms timer, longest lateness %lld ms",
            qPrintable(mode), holdMilliseconds, ticksWhileHeld, lateness);
        // The main thread kept turning: it never waited for the owner, whose
        // transfers take a full second to give up.
        QVERIFY(ticksWhileHeld >= holdMilliseconds / 100);
        QVERIFY2(lateness < 1000, qPrintable(QString::number(lateness)));

        // Nothing that could be recorded came of the owner: a text that arrived in
        // part is not passed off as whole.
        const qint64 held = client.changeCount();
        QVERIFY(held <= 1);
        // Without even a list of targets there is nothing to make a snapshot of, so the count must
        // not move.
        if (mode == u"silent")
            QCOMPARE(held, 0);
        // An owner that listed its targets yields a snapshot once its transfer gave up.
        else if (holdMilliseconds >= 3000)
            QCOMPARE(held, 1);
        // Such a snapshot may still carry the declared types, which did arrive; only the contents
        // have to be absent.
        if (held == 1) {
            const PasteboardSnapshot snapshot = *client.snapshot();
            QVERIFY2(!snapshot.text && !snapshot.imageData && !snapshot.urlString
                    && snapshot.fileURLs.isEmpty(),
                qPrintable(describe(snapshot)));
        }

        QVERIFY(startOwner({}, {{"UTF8_STRING", "next copy"}}) > 0);
        QVERIFY(waitForChange(client, held, 10000));
        QCOMPARE(client.snapshot()->text, QStringLiteral("next copy"));
        // A transfer given up later does not overwrite the newer copy.
        QTest::qWait(1500);
        QCOMPARE(client.snapshot()->text, QStringLiteral("next copy"));
        // Exactly one more than before: the abandoned owner may not add a change of its own, not
        // even an empty one, after the next copy.
        QCOMPARE(client.changeCount(), held + 1);
        QVERIFY(meter.longestLateness() < 1000);
    }

    void readsTwentyCopiesInARow()
    {
        X11ClipboardReader client;
        qint64 readyAt = 0;
        connect(&client, &X11ClipboardReader::changed, this,
            [&readyAt] { readyAt = monotonicNanoseconds(); });
        QList<double> latencies;
        for (int copy = 1; copy <= 20; ++copy) {
            const QByteArray text = "copy " + QByteArray::number(copy);
            const qint64 takenAt = startOwner({}, {{"UTF8_STRING", text}});
            QVERIFY(takenAt > 0);
            // Each copy is awaited before the next is made, so the count must equal the number of
            // copies: none merged, none counted twice.
            QVERIFY(waitForChange(client, copy - 1, 10000));
            QCOMPARE(client.changeCount(), copy);
            QCOMPARE(client.snapshot()->text, QString::fromUtf8(text));
            latencies.append(double(readyAt - takenAt) / 1e6);
        }
        std::sort(latencies.begin(), latencies.end());
        // With 20 sorted values the median is the mean of the tenth and eleventh, at indices 9 and
        // 10. The figures are only reported; no limit is set on them.
        qInfo("clipboard taken to snapshot ready over 20 copies: median %.1f ms, min %.1f ms, "
              "max %.1f ms",
            (latencies[9] + latencies[10]) / 2, latencies.first(), latencies.last());
    }

    // An owner can send for ever, announce a size beyond reason or answer with the
    // wrong kind of data: none of it is taken, and the memory it costs is bounded.
    void hostileTransfersAreDropped_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("logged");

        QTest::addRow("INCR that never ends")
            << QStringList {"--mode", "incr-endless", "--incr-above", "1000", "--chunk", "262144"}
            << QByteArray(1024 * 1024, 'e') << QByteArray("beyond the size");
        // One MiB above the cap, so the size announced at the start is already reason enough to
        // refuse.
        QTest::addRow("INCR announcing 65 MiB")
            << QStringList {"--incr-above", "1000", "--chunk", "262144"}
            << QByteArray(65 * 1024 * 1024, 'b') << QByteArray("beyond the size");
        QTest::addRow("text answered as INTEGER/32")
            << QStringList {"--mode", "wrong-format"} << QByteArray("text") << QByteArray();
    }

    void hostileTransfersAreDropped()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, logged);
        X11ClipboardReader client;
        // Has to be set before the owner starts. QTest also fails the test if the announced
        // warning never comes, so this checks that the refusal is logged.
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString::fromLatin1(logged)));
        // Earlier tests move large images and texts; without the reset their peak would hide what
        // this transfer costs.
        resetPeakResident();
        const qint64 before = peakResidentMiB();
        QVERIFY(startOwner(options, {{"UTF8_STRING", text}}) > 0);
        // A refused text still produces a change, with a snapshot that lacks the text, so there is
        // something to wait for.
        QVERIFY(waitForChange(client, 0, 60000));
        const qint64 peak = peakResidentMiB();
        qInfo("peak resident memory %lld MiB, %lld MiB before the owner", peak, before);
        QVERIFY2(!client.snapshot()->text, qPrintable(describe(*client.snapshot())));
        // The cap is 64 MiB of text; the reader never held much more than that.
        QVERIFY2(peak - before < 600, qPrintable(QString::number(peak - before)));

        // After refusing a transfer the reader must still serve the next owner, which brings the
        // count from 1 to 2.
        QVERIFY(startOwner({}, {{"UTF8_STRING", "next copy"}}) > 0);
        QVERIFY(waitForChange(client, 1, 10000));
        QCOMPARE(client.snapshot()->text, QStringLiteral("next copy"));
    }

    void unreachableDisplayIsReported()
    {
        // No X server is expected under this display number. The failure is kept in error() and
        // the object stays usable, answering with a count of 0 and an empty snapshot.
        X11ClipboardReader client(QStringLiteral(":4242"));
        QVERIFY(client.error());
        QCOMPARE(client.error()->kind(), Error::Kind::windowSystem);
        QCOMPARE(client.changeCount(), 0);
        QCOMPARE(client.snapshot(), PasteboardSnapshot {});
    }
};
// The generated moc code included below is needed because Q_OBJECT is used in a .cpp file, and it
// has to follow the class definition.
CORVEL_TEST(X11ClipboardReaderTest);
#include "x11clipboardreadertest.moc"
