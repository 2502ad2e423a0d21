/*
 * Hand-built clipboard contents go through the mapping to a snapshot, and the result is compared
 * with an expected one. Qt Test runs a slot once for each row that the function of the same name
 * with "_data" adds. The link tests go one step further and hand the snapshot to the parser,
 * because the choice between link and text shows in the payload. The last test looks at the list
 * of wanted targets and at the decision to skip an image once the text is there. Each test builds
 * its own content, so nothing carries over from one to the next.
 */
#include "capture/clipboardformats.h"

#include "capture/clipboardparser.h"
#include "testimages.h"
#include "testregistry.h"

#include <QImage>
#include <QTest>

// Test columns store their values through Qt's meta-type system, so both types must be declared
// before addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(ClipboardContent)
Q_DECLARE_METATYPE(PasteboardSnapshot)

// The mapping from what owners deliver to a snapshot, for deliveries that real
// owners rarely produce on demand.
class ClipboardFormatsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void snapshot_data()
    {
        QTest::addColumn<ClipboardContent>("content");
        QTest::addColumn<PasteboardSnapshot>("expected");
        const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
        // Starts an expected snapshot from its declared types alone; a row then sets just the
        // field it is about, and the rest keeps its defaults.
        const auto snapshot = [](QSet<QString> types) {
            PasteboardSnapshot result;
            result.declaredTypes = std::move(types);
            return result;
        };

        QTest::addRow("nothing offered") << ClipboardContent {} << PasteboardSnapshot {};
        {
            ClipboardContent content;
            // TARGETS is offered but missing from the expected types, while the concealed type,
            // which nobody offered, is added. The text is still expected: the mapping marks a
            // secret and does not drop it.
            content.offeredTargets = {"TARGETS", "x-kde-passwordManagerHint", "UTF8_STRING"};
            content.unreadTargets = {"x-kde-passwordManagerHint"};
            content.formats = {{"UTF8_STRING", "hunter2"}};
            PasteboardSnapshot expected
                = snapshot({"x-kde-passwordManagerHint", "UTF8_STRING", concealed});
            expected.text = QStringLiteral("hunter2");
            QTest::addRow("an unreadable hint counts as a secret") << content << expected;
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"x-kde-passwordManagerHint"};
            // The line break after the value must not keep the hint from being recognised, or the
            // secret would pass as ordinary content.
            content.formats = {{"x-kde-passwordManagerHint", "secret\n"}};
            QTest::addRow("hint with a line break")
                << content << snapshot({"x-kde-passwordManagerHint", concealed});
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"UTF8_STRING"};
            // The explicit length of 4 keeps the null byte. Without it QByteArray stops at the
            // first null, and the row would test plain "abc".
            content.formats = {{"UTF8_STRING", QByteArray("abc\0", 4)}};
            PasteboardSnapshot expected = snapshot({"UTF8_STRING"});
            expected.text = QStringLiteral("abc");
            QTest::addRow("text with a C terminator") << content << expected;
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"UTF8_STRING", "STRING"};
            content.unreadTargets = {"UTF8_STRING"};
            // In Latin-1 the bytes E9 74 E9 are "été"; as UTF-8 they are invalid. The refused
            // UTF8_STRING still belongs to the declared types, because it was offered.
            content.formats = {{"STRING", "\xe9t\xe9"}};
            PasteboardSnapshot expected = snapshot({"UTF8_STRING", "STRING"});
            expected.text = QStringLiteral("été");
            QTest::addRow("Latin-1 when UTF-8 was refused") << content << expected;
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"text/x-moz-url"};
            const QString link = QStringLiteral("https://example.org/a\r\nTitle");
            // UTF-16 in little-endian order: the mark FF FE, then each character with its low byte
            // first, so "h" becomes 68 00. Only the line before the break is the address; the
            // title after it is dropped.
            QByteArray bytes("\xff\xfe");
            for (const QChar c : link)
                bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
            content.formats = {{"text/x-moz-url", bytes}};
            PasteboardSnapshot expected = snapshot({"text/x-moz-url"});
            expected.urlString = QStringLiteral("https://example.org/a");
            QTest::addRow("browser link with a byte-order mark") << content << expected;
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"text/uri-list", "x-special/gnome-copied-files"};
            // 14 bytes: an empty line (2), the comment with its line break (11) and a terminating
            // null (1). None of them is a URI, so the files come from the second format, whose
            // first line "cut" is no file either.
            content.formats = {{"text/uri-list", QByteArray("\r\n# nothing\r\n\0", 14)},
                {"x-special/gnome-copied-files", "cut\nfile:///tmp/moved"}};
            PasteboardSnapshot expected
                = snapshot({"text/uri-list", "x-special/gnome-copied-files"});
            expected.fileURLs = {QUrl("file:///tmp/moved")};
            QTest::addRow("GNOME files when the URI list has none") << content << expected;
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"text/uri-list"};
            // Two of the four survive. The host "LocalHost" means this machine whatever its case,
            // and the result no longer carries it. The one on "fileserver" is elsewhere, and %00
            // decodes to a null character, which no path can contain.
            content.formats = {{"text/uri-list",
                "file://LocalHost/tmp/a.txt\r\nfile://fileserver/share/b.txt\r\n"
                "file:///etc/passwd%00.png\r\nfile:///tmp/c%20d.txt\r\n"}};
            PasteboardSnapshot expected = snapshot({"text/uri-list"});
            expected.fileURLs = {QUrl("file:///tmp/a.txt"), QUrl("file:///tmp/c%20d.txt")};
            QTest::addRow("file URLs of this machine only, and of paths that can exist")
                << content << expected;
        }
    }

    // A 45-megapixel photo is larger than Qt decodes by default (128 MiB); it is still
    // an image.
    void largeImagesHaveTheirSize()
    {
        // 9000 x 5000 pixels at 4 bytes each are 180,000,000 bytes, about 172 MiB and so above the
        // default limit. A single colour keeps the encoded file small.
        QImage photo(9000, 5000, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        const QByteArray png = encodedImage(photo, "PNG");
        QVERIFY(!png.isEmpty());
        ClipboardContent content;
        content.offeredTargets = {"image/png"};
        content.formats = {{"image/png", png}};
        const PasteboardSnapshot snapshot = ClipboardFormats::snapshot(content);
        QCOMPARE(snapshot.imageSize, std::optional(PixelSize {9000, 5000}));
        // Decoding is checked as well as the size in the snapshot, since knowing the dimensions
        // does not prove that the pixels can be read.
        QCOMPARE(ClipboardFormats::decodeRecordedImage(png).size(), QSize(9000, 5000));
    }

    void snapshot()
    {
        QFETCH(ClipboardContent, content);
        QFETCH(PasteboardSnapshot, expected);
        QCOMPARE(ClipboardFormats::snapshot(content), expected);
    }

    // Browsers offer copied links as text only: a text that is one web address and
    // nothing else is recorded as a link, anything more stays text.
    void linkTexts_data()
    {
        // An empty link column means that the text must stay text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");

        QTest::addRow("bare address") << "https://example.org/a?b=1"
                                      << "https://example.org/a?b=1";
        // Surrounding white space goes and the host becomes lower case, but the path keeps its
        // capital: "Example.ORG/Path" turns into "example.org/Path".
        QTest::addRow("white space around") << " \thttp://Example.ORG/Path \r\n"
                                            << "http://example.org/Path";
        QTest::addRow("upper-case scheme") << "HTTPS://example.org/"
                                           << "https://example.org/";
        QTest::addRow("fragment and a non-ASCII path") << "https://zh.example.org/wiki/剪贴板#历史"
                                                       << "https://zh.example.org/wiki/剪贴板#历史";
        QTest::addRow("inside a sentence") << "see https://example.org/ for more" << QString();
        QTest::addRow("two addresses") << "https://a.example/ https://b.example/" << QString();
        QTest::addRow("two addresses on two lines")
            << "https://a.example/\nhttps://b.example/" << QString();
        QTest::addRow("ftp") << "ftp://example.org/file" << QString();
        QTest::addRow("mailto") << "mailto:someone@example.org" << QString();
        QTest::addRow("no host") << "https://" << QString();
        QTest::addRow("just a host") << "example.org" << QString();
    }

    void linkTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, link);
        ClipboardContent content;
        content.offeredTargets = {"UTF8_STRING"};
        content.formats = {{"UTF8_STRING", text.toUtf8()}};
        const auto parsed = ClipboardParser().parse(ClipboardFormats::snapshot(content));
        QVERIFY(parsed);
        if (link.isEmpty()) {
            // Compared with the untouched input, so a text that is no link must come through the
            // mapping and the parser unchanged.
            QCOMPARE(parsed->payload, ClipboardPayload::text(text));
        } else {
            // Checked before the next line dereferences it; the message names the kind that the
            // payload got instead.
            QVERIFY2(parsed->payload.urlValue(), qPrintable(parsed->payload.kindLabel()));
            QCOMPARE(parsed->payload.urlValue()->string(), link);
        }
    }

    void aURIListOrBrowserLinkWinsOverTheText()
    {
        ClipboardContent content;
        content.offeredTargets = {"text/uri-list", "UTF8_STRING"};
        // The two addresses differ so that the result tells which format it was taken from.
        content.formats = {{"text/uri-list", "https://listed.example/\r\n"},
            {"UTF8_STRING", "https://typed.example/"}};
        QCOMPARE(ClipboardFormats::snapshot(content).urlString,
            QStringLiteral("https://listed.example/"));
    }

    // The picture an office suite adds to copied text is not asked for once the text
    // is read; every other image is. The text is read before the images.
    void picturesOfADocumentsTextAreNotRead_data()
    {
        QTest::addColumn<QList<QByteArray>>("offered");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("imageWanted");
        // The plain text target must come first, because the test stores the row's text under the
        // first offered target.
        const QList<QByteArray> calc {"UTF8_STRING",
            "application/x-openoffice-link;windows_formatname=\"Link\"", "image/png", "text/html",
            "text/rtf"};
        QTest::addRow("Calc cells") << calc << QByteArray("a\tb\n") << false;
        // A tab and a line break are white space only. That does not count as text, so the picture
        // is still wanted.
        QTest::addRow("Calc empty cells") << calc << QByteArray("\t\n") << true;
        QTest::addRow("Calc text not read") << calc << QByteArray() << true;
        QTest::addRow("RTF alone beside the text") << QList<QByteArray> {"STRING", "text/rtf",
            "image/png"} << QByteArray("words") << false;
        QTest::addRow("browser image: HTML without text")
            << QList<QByteArray> {"text/html", "image/png"} << QByteArray() << true;
        QTest::addRow("image with plain text only")
            << QList<QByteArray> {"UTF8_STRING", "image/png"} << QByteArray("alt text") << true;
    }

    void picturesOfADocumentsTextAreNotRead()
    {
        QFETCH(QList<QByteArray>, offered);
        QFETCH(QByteArray, text);
        QFETCH(bool, imageWanted);
        const QList<ClipboardFormats::Wanted> wanted = ClipboardFormats::wantedTargets();
        // The pieces are found by a target they contain, not by position, so the list can grow.
        // Both iterators are checked against the end before they are used.
        const auto images = std::find_if(wanted.cbegin(), wanted.cend(),
            [](const auto &piece) { return piece.alternatives.contains("image/png"); });
        const auto texts = std::find_if(wanted.cbegin(), wanted.cend(),
            [](const auto &piece) { return piece.alternatives.contains("UTF8_STRING"); });
        QVERIFY(images != wanted.cend() && texts != wanted.cend());
        // The decision about images looks at the text already in the content, so it works only if
        // the text piece comes earlier in the list.
        QVERIFY(texts < images);

        ClipboardContent content;
        content.offeredTargets = offered;
        // An empty text leaves the target offered but without data, which is how a text that was
        // not read looks.
        if (!text.isEmpty())
            content.formats.insert(offered.first(), text);
        QCOMPARE(ClipboardFormats::isStillWanted(*images, content), imageWanted);
        QVERIFY(ClipboardFormats::isStillWanted(*texts, content));
    }
};
CORVEL_TEST(ClipboardFormatsTest);
#include "clipboardformatstest.moc"
