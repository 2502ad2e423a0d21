/*
 * Checks when two clipboard payloads are equal, how a payload is labelled for the user, and how
 * the visible characters of a text are counted. The first two are tables of payloads with their
 * expected answers. The count is compared with Qt's grapheme finder over 2000 random texts.
 */
#include "model/clipboardpayload.h"

#include "testregistry.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

// The display name is the part after the last slash, so /a/x.png gives x.png. Without a bookmark
// argument the bookmark is absent, which is not the same as empty.
FileReference file(const QString &path, std::optional<QByteArray> bookmark = std::nullopt)
{
    return FileReference {path, path.section(QLatin1Char('/'), -1), std::move(bookmark)};
}

ClipboardPayload files(const QStringList &paths)
{
    QList<FileReference> list;
    for (const QString &path : paths)
        list.append(file(path));
    return ClipboardPayload::files(list);
}

} // namespace

class ClipboardPayloadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void equality_data()
    {
        QTest::addColumn<ClipboardPayload>("left");
        QTest::addColumn<ClipboardPayload>("right");
        QTest::addColumn<bool>("equal");

        const auto text = [](const QString &value) { return ClipboardPayload::text(value); };
        const auto url = [](const char *value) {
            return ClipboardPayload::url(WebLink::fromString(QString::fromUtf8(value)).value());
        };
        const auto image = [](qint64 width, qint64 height, const char *path) {
            return ClipboardPayload::image({width, height, QString::fromUtf8(path)});
        };

        // Canonically equivalent texts are equal although their lengths differ: four code units
        // here against five.
        QTest::addRow("precomposed and combining accent")
            << text(u"caf\u00e9"_s) << text(u"cafe\u0301"_s) << true;
        QTest::addRow("angstrom sign and ring above")
            << text(u"\u212b"_s) << text(u"A\u030a"_s) << true;
        // U+FB01 turns into fi only under compatibility normalisation, so a comparison using that
        // form would fail here.
        QTest::addRow("compatibility ligature is not canonical")
            << text(u"\ufb01"_s) << text(u"fi"_s) << false;
        QTest::addRow("letter case") << text(u"Abc"_s) << text(u"abc"_s) << false;
        QTest::addRow("trailing space") << text(u"abc "_s) << text(u"abc"_s) << false;
        QTest::addRow("line endings") << text(u"a\r\nb"_s) << text(u"a\nb"_s) << false;
        QTest::addRow("same link")
            << url("https://example.com/a?b=1") << url("https://example.com/a?b=1") << true;
        QTest::addRow("link path case")
            << url("https://example.com/A") << url("https://example.com/a") << false;
        // Links are compared as written. Decoding %7e, changing the case of an escape or parsing
        // the port as a number would make this row or one of the next two equal.
        QTest::addRow("escaped and plain tilde")
            << url("https://example.com/%7ea") << url("https://example.com/~a") << false;
        QTest::addRow("escape case")
            << url("https://example.com/%2f") << url("https://example.com/%2F") << false;
        QTest::addRow("port with and without leading zero")
            << url("https://example.com:080/") << url("https://example.com:80/") << false;
        QTest::addRow("text and link of the same characters")
            << text(u"https://example.com/"_s) << url("https://example.com/") << false;
        QTest::addRow("same image")
            << image(640, 480, "Images/a.png") << image(640, 480, "Images/a.png") << true;
        QTest::addRow("image path")
            << image(640, 480, "Images/a.png") << image(640, 480, "Images/b.png") << false;
        QTest::addRow("image size") << image(640, 480, "") << image(480, 640, "") << false;
        QTest::addRow("same files") << files({u"/a/x.png"_s, u"/a/y.txt"_s})
                                    << files({u"/a/x.png"_s, u"/a/y.txt"_s}) << true;
        QTest::addRow("file order") << files({u"/a/x.png"_s, u"/a/y.txt"_s})
                                    << files({u"/a/y.txt"_s, u"/a/x.png"_s}) << false;
        QTest::addRow("one file more")
            << files({u"/a/x.png"_s}) << files({u"/a/x.png"_s, u"/a/x.png"_s}) << false;
        // file() leaves the bookmark null on the left and holds an empty byte array on the right.
        QTest::addRow("bookmark absent and empty")
            << ClipboardPayload::files({file(u"/a/x"_s)})
            << ClipboardPayload::files({file(u"/a/x"_s, QByteArray())}) << false;
        QTest::addRow("bookmark bytes differ")
            << ClipboardPayload::files({file(u"/a/x"_s, QByteArray("\x01", 1))})
            << ClipboardPayload::files({file(u"/a/x"_s, QByteArray("\x02", 1))}) << false;
        // The length is passed because the first byte is zero; without it the array would end
        // there and be empty.
        QTest::addRow("same bookmark bytes")
            << ClipboardPayload::files({file(u"/a/x"_s, QByteArray("\x00\x01", 2))})
            << ClipboardPayload::files({file(u"/a/x"_s, QByteArray("\x00\x01", 2))}) << true;
        QTest::addRow("display name")
            << ClipboardPayload::files({FileReference {u"/a/x"_s, u"x"_s, {}}})
            << ClipboardPayload::files({FileReference {u"/a/x"_s, u"X"_s, {}}}) << false;
        QTest::addRow("empty text and empty file list")
            << text(QString()) << ClipboardPayload::files({}) << false;
    }

    void equality()
    {
        QFETCH(ClipboardPayload, left);
        QFETCH(ClipboardPayload, right);
        QFETCH(bool, equal);
        QCOMPARE(left == right, equal);
        QCOMPARE(right == left, equal);
    }

    void kindLabel_data()
    {
        QTest::addColumn<ClipboardPayload>("payload");
        QTest::addColumn<bool>("imageLike");
        QTest::addColumn<QString>("label");

        QTest::addRow("text") << ClipboardPayload::text(u"a"_s) << false << u"文本"_s;
        QTest::addRow("link") << ClipboardPayload::url(
            WebLink::fromString(u"https://a.com/"_s).value())
                              << false << u"链接"_s;
        QTest::addRow("image") << ClipboardPayload::image({1, 1, {}}) << true << u"图片"_s;
        QTest::addRow("upper-case and jpeg images")
            << files({u"/p/a.PNG"_s, u"/p/b.jpeg"_s}) << true << u"2 张图片"_s;
        // A single file that is no image turns the whole list into plain files.
        QTest::addRow("image and text file")
            << files({u"/p/a.png"_s, u"/p/notes.txt"_s}) << false << u"2 个文件"_s;
        // One image file has the same label as image data, with no number, while a single other
        // file is labelled with its count.
        QTest::addRow("one image") << files({u"/p/a.png"_s}) << true << u"图片"_s;
        QTest::addRow("folder without extension")
            << files({u"/home/u/Documents"_s}) << false << u"1 个文件"_s;
        // An empty list contains no file that is not an image, yet it must not count as images.
        QTest::addRow("no files") << files({}) << false << u"0 个文件"_s;
        QTest::addRow("vector, tiff and webp images")
            << files({u"/p/a.svg"_s, u"/p/b.tif"_s, u"/p/c.webp"_s}) << true << u"3 张图片"_s;
        // The same path twelve times still gives 12: entries are counted, not distinct paths.
        QTest::addRow("twelve images")
            << files(QStringList(12, u"/p/a.gif"_s)) << true << u"12 张图片"_s;
        // Only the last path component is looked at: here it is scan, which has no extension.
        QTest::addRow("dot only in the folder name")
            << files({u"/p/photos.png/scan"_s}) << false << u"1 个文件"_s;
        QTest::addRow("image extension not last")
            << files({u"/p/a.png.txt"_s}) << false << u"1 个文件"_s;
        QTest::addRow("trailing dot") << files({u"/p/a."_s}) << false << u"1 个文件"_s;
        QTest::addRow("unknown extension") << files({u"/p/a.qqzzx"_s}) << false << u"1 个文件"_s;
        QTest::addRow("document") << files({u"/p/a.pdf"_s}) << false << u"1 个文件"_s;
        QTest::addRow("movie") << files({u"/p/a.mp4"_s}) << false << u"1 个文件"_s;
    }

    void kindLabel()
    {
        QFETCH(ClipboardPayload, payload);
        QFETCH(bool, imageLike);
        QFETCH(QString, label);
        QCOMPARE(payload.isImageLike(), imageLike);
        QCOMPARE(payload.kindLabel(), label);
    }

    // Characters as the user sees them, against Qt's own boundary analysis, over texts
    // mixing characters that stand alone with ones that join their neighbours.
    void userPerceivedLengthAgreesWithBoundaryAnalysis()
    {
        // The first eleven stand alone.
        const QStringList pieces {u"a"_s, u"Z"_s, u" "_s, u"\n"_s, u"\t"_s, u"é"_s, u"配"_s,
            u"。"_s, u"カ"_s, u"\uFF21"_s, u"\u00AD"_s, u"\r"_s, u"\r\n"_s, u"e\u0301"_s,
            u"ｶ\uFF9E"_s, u"か\u3099"_s, u"\u302A"_s, u"\U0001F600"_s, u"\u200D"_s,
            u"\u2764\uFE0F"_s, u"\U0001F1E9\U0001F1EA"_s, u"\u1100\u1161\u11A8"_s, u"한"_s,
            u"\u0915\u093F"_s};
        // A fixed seed gives the same texts in each run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (int round = 0; round < 2000; ++round) {
            QString text;
            const int length = int(random.bounded(12));
            // Half the texts only of characters that stand alone.
            const int choices = round % 2 ? int(pieces.size()) : 11;
            // Even rounds draw from indexes 0 to 10, odd rounds from all 24 pieces. Neighbours can
            // join across pieces, as \r followed by \n, so the expected count cannot be added up
            // from the pieces.
            for (int i = 0; i < length; ++i)
                text += pieces.at(random.bounded(choices));
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            // The start is not reported as a boundary: for ab the finder returns 1, 2 and then -1,
            // giving 2, and an empty text gives 0.
            qsizetype expected = 0;
            while (finder.toNextBoundary() != -1)
                ++expected;
            // Joiners and combining marks are hard to see in a message, so the text is shown as
            // hex.
            QVERIFY2(userPerceivedLength(text) == expected, qPrintable(text.toUtf8().toHex()));
        }
    }
};
CORVEL_TEST(ClipboardPayloadTest);
#include "clipboardpayloadtest.moc"
