/*
 * Checks what the clipboard writer offers to other applications, by writing a payload and reading
 * the targets and their bytes back through the clipboard helpers. Image files are laid out below a
 * support folder in a temporary directory, whose path has to be set before the first writer is
 * made. The tests share one system clipboard, so each puts there what it then reads. They cover
 * the rich formats, the plain-text mode, and refused payloads, which must leave another owner's
 * content in place.
 */
#include "platform/x11/x11clipboardwriter.h"

#include "clipboardtool.h"
#include "environmentguard.h"
#include "testimages.h"
#include "testregistry.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace E2e;

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// A red image, 3 wide and 2 high, with one blue pixel in the middle of the bottom row. Turned
// upside down it would have that pixel at (1, 0), so checking (1, 1) notices swapped rows as well
// as lost colours.
QByteArray sampleImage(const char *format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setPixel(1, 1, qRgb(0, 0, 255));
    return encodedImage(image, format, 100);
}

// The data rows carry a case instead of a payload, because the payloads name files that the test
// function creates only when it runs.
enum class Content {
    missingImage,
    corruptImage,
    foreignImage,
    escapingImage,
    absoluteImage,
    secondFileMissing
};

} // namespace

class X11ClipboardWriterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_support;

    // Creates missing parent folders and replaces an existing file of that name. A failure aborts
    // the whole run, since a missing fixture would otherwise look like a fault of the writer. The
    // file is closed on return, so its bytes can be read through the returned path.
    QString makeFile(const QString &name, const QByteArray &bytes = "content")
    {
        const QString path = m_folder.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }

    // Each call makes a new writer, which in the tests is gone at the end of the write statement.
    // The reads that follow therefore also show that the content outlives its writer.
    [[nodiscard]] X11ClipboardWriter writer() const
    {
        return X11ClipboardWriter(QGuiApplication::clipboard(), m_support);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_support = m_folder.filePath(QStringLiteral("support"));
    }

    void text()
    {
        // Mixed line ends, a tab and characters of two and three bytes in UTF-8: the byte
        // comparisons below fail if any of them is normalised or encoded differently.
        const QString text = QStringLiteral("Grüße\r\n世界\r\tend");
        QVERIFY(writer().write(ClipboardPayload::text(text), false));

        const QList<QByteArray> targets = clipboardTargets();
        QVERIFY2(targets.contains("UTF8_STRING"), targets.join(' '));
        QVERIFY(targets.contains("text/plain"));
        QVERIFY(!targets.contains("text/uri-list"));
        QVERIFY(!targets.contains("image/png"));
        QCOMPARE(readClipboard("UTF8_STRING"), text.toUtf8());
        QCOMPARE(readClipboard("text/plain"), text.toUtf8());
        // Still served after the first transfer: Corvel keeps the clipboard.
        QTest::qWait(100);
        QCOMPARE(readClipboard("UTF8_STRING"), text.toUtf8());
    }

    void link()
    {
        // Spellings that QUrl would rewrite go out as they were copied.
        const QByteArray link("https://example.org:0443/%7ea%2fb?q=%c3%bc#top");
        QVERIFY(writer().write(
            ClipboardPayload::url(WebLink::fromString(QString::fromLatin1(link)).value()), false));

        // The URI list format ends each line with CR LF, even a single one, while the plain text
        // is the bare link.
        QCOMPARE(readClipboard("text/uri-list"), link + "\r\n");
        QCOMPARE(readClipboard("UTF8_STRING"), link);
    }

    void storedPngIsServedAsStored()
    {
        // Comparing all bytes, not just pixels, shows that a stored PNG is passed through without
        // being encoded again.
        const QByteArray png = sampleImage("PNG");
        makeFile(QStringLiteral("support/Images/A.png"), png);
        QVERIFY(
            writer().write(ClipboardPayload::image({3, 2, QStringLiteral("Images/A.png")}), false));

        QCOMPARE(clipboardTargets().contains("UTF8_STRING"), false);
        QCOMPARE(readClipboard("image/png"), png);
    }

    void otherStoredFormatsAreServedAsPng()
    {
        // The name says PNG but the bytes are BMP, so passing the file through by its extension
        // would fail the signature check. BMP loses no colour, which allows an exact pixel
        // comparison after the conversion. The "./" and the doubled slash in the payload's path
        // must still lead to this file.
        makeFile(QStringLiteral("support/Images/B.png"), sampleImage("BMP"));
        QVERIFY(writer().write(
            ClipboardPayload::image({3, 2, QStringLiteral("./Images//B.png")}), false));

        const std::optional<QByteArray> served = readClipboard("image/png");
        QVERIFY(served);
        QVERIFY(served->startsWith(pngSignature));
        const QImage image = QImage::fromData(*served);
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(image.pixel(1, 1), qRgb(0, 0, 255));
    }

    void files()
    {
        const QString spaced = makeFile(QStringLiteral("files/a b.txt"));
        const QString accented = makeFile(QStringLiteral("files/ü.txt"));
        const QString folder = m_folder.filePath(QStringLiteral("files"));
        const auto uri = [](const QString &path) { return QUrl::fromLocalFile(path).toEncoded(); };
        QVERIFY(writer().write(
            ClipboardPayload::files({{spaced, QStringLiteral("a b.txt"), {}},
                {accented, QStringLiteral("ü.txt"), {}}, {folder, QStringLiteral("files"), {}}}),
            false));

        // The three forms differ in their separators: CR LF after every URI here, a "copy" line
        // and then URIs without a final newline for the file manager format, and plain unencoded
        // paths joined by newlines for text.
        QCOMPARE(readClipboard("text/uri-list"),
            uri(spaced) + "\r\n" + uri(accented) + "\r\n" + uri(folder) + "\r\n");
        // The expected values come from the same uri() helper, so one literal check makes sure
        // that it really encodes the space.
        QVERIFY(uri(spaced).endsWith("/a%20b.txt"));
        QCOMPARE(readClipboard("x-special/gnome-copied-files"),
            "copy\n" + uri(spaced) + '\n' + uri(accented) + '\n' + uri(folder));
        QCOMPARE(readClipboard("UTF8_STRING"),
            (spaced + QLatin1Char('\n') + accented + QLatin1Char('\n') + folder).toUtf8());
    }

    void plainTextMode_data()
    {
        QTest::addColumn<ClipboardPayload>("payload");
        QTest::addColumn<QString>("text");

        QTest::addRow("link") << ClipboardPayload::url(
            WebLink::fromString(QStringLiteral("https://example.org/x")).value())
                              << "https://example.org/x";
        // The file does not exist, so the text has to come from the payload's own size, 800 and
        // 600. Plain-text mode needs no stored content, unlike the normal mode, which refuses a
        // missing image.
        QTest::addRow("image whose file is gone")
            << ClipboardPayload::image({800, 600, QStringLiteral("Images/gone.png")})
            << QStringLiteral("图片 800 × 600");
        QTest::addRow("files that are gone")
            << ClipboardPayload::files({{QStringLiteral("/nonexistent/1"), QStringLiteral("1"), {}},
                   {QStringLiteral("/nonexistent/2"), QStringLiteral("2"), {}}})
            << "/nonexistent/1\n/nonexistent/2";
        QTest::addRow("text with line ends")
            << ClipboardPayload::text(QStringLiteral("a\r\nb\n")) << "a\r\nb\n";
    }

    void plainTextMode()
    {
        QFETCH(ClipboardPayload, payload);
        QFETCH(QString, text);
        QVERIFY(writer().write(payload, true));

        // The rich targets must be absent altogether: an application that finds one could prefer
        // it to the text.
        const QList<QByteArray> targets = clipboardTargets();
        QVERIFY2(!targets.contains("text/uri-list") && !targets.contains("image/png")
                && !targets.contains("x-special/gnome-copied-files"),
            targets.join(' '));
        QCOMPARE(readClipboard("UTF8_STRING"), text.toUtf8());
    }

    void unavailableContentLeavesTheClipboardAlone_data()
    {
        QTest::addColumn<Content>("content");
        QTest::addRow("image file missing") << Content::missingImage;
        QTest::addRow("image file not an image") << Content::corruptImage;
        QTest::addRow("image file of a kind never recorded") << Content::foreignImage;
        QTest::addRow("image path leaving the folder") << Content::escapingImage;
        QTest::addRow("absolute image path") << Content::absoluteImage;
        QTest::addRow("second of three files missing") << Content::secondFileMissing;
    }

    void unavailableContentLeavesTheClipboardAlone()
    {
        QFETCH(Content, content);
        // The first and third files exist, so the refusal is due to the second alone and shows
        // that a list is written whole or not at all.
        const QString first = makeFile(QStringLiteral("present/1.txt"));
        const QString third = makeFile(QStringLiteral("present/3.txt"));
        makeFile(QStringLiteral("support/Images/corrupt.png"), "not an image");
        makeFile(QStringLiteral("support/Images/foreign.png"), gifImage());
        // A valid PNG that lies beside the support folder. The escaping and absolute cases both
        // lead to it, so they can be refused only for where it lies, not for being missing or
        // unreadable.
        const QString outside = makeFile(QStringLiteral("outside.png"), sampleImage("PNG"));
        const std::optional<ClipboardPayload> payload = [&]() -> std::optional<ClipboardPayload> {
            switch (content) {
            case Content::missingImage:
                return ClipboardPayload::image({3, 2, QStringLiteral("Images/missing.png")});
            case Content::corruptImage:
                return ClipboardPayload::image({3, 2, QStringLiteral("Images/corrupt.png")});
            case Content::foreignImage:
                return ClipboardPayload::image({2, 1, QStringLiteral("Images/foreign.png")});
            case Content::escapingImage:
                // From support/Images, two steps up reach the temporary folder itself, so this
                // path names exactly the outside.png made above.
                return ClipboardPayload::image({3, 2, QStringLiteral("Images/../../outside.png")});
            case Content::absoluteImage:
                return ClipboardPayload::image({3, 2, outside});
            case Content::secondFileMissing:
                return ClipboardPayload::files({{first, QStringLiteral("1.txt"), {}},
                    {m_folder.filePath(QStringLiteral("present/2.txt")), QStringLiteral("2.txt"),
                        {}},
                    {third, QStringLiteral("3.txt"), {}}});
            }
            // Reached only by a value without a case; the check on payload then fails instead of
            // an empty optional being dereferenced.
            return std::nullopt;
        }();
        QVERIFY(payload);

        ClipboardOwner owner("previous content");
        QVERIFY(owner.waitUntilOwning());
        QVERIFY(!writer().write(*payload, false));

        // Asked apart from the content: a writer that took the clipboard before finding the
        // payload unavailable would be noticed here.
        QVERIFY(!QGuiApplication::clipboard()->ownsClipboard());
        QCOMPARE(readClipboard("UTF8_STRING"), QByteArray("previous content"));
    }

    void writingTakesTheClipboardFromAnotherOwner()
    {
        ClipboardOwner owner("previous content");
        // Without this wait the other owner could take the clipboard after our write and undo it.
        QVERIFY(owner.waitUntilOwning());
        QVERIFY(writer().write(ClipboardPayload::text(QStringLiteral("ours")), false));
        QCOMPARE(readClipboard("UTF8_STRING"), QByteArray("ours"));
    }

    void defaultFolderIsTheHistoryFolder()
    {
        QTemporaryDir home;
        EnvironmentGuard environment;
        environment.set("HOME", QFile::encodeName(home.path()));
        // Test mode puts the data folder under ~/.qttest; the layout below it is ours.
        const QString expected
            = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Corvel");
        // Confirms that the changed HOME is in effect before anything is written, so that the
        // files below land in the temporary home and not in the user's own data folder.
        QVERIFY(expected.startsWith(home.path()));
        const X11ClipboardWriter writer(QGuiApplication::clipboard());
        QCOMPARE(writer.applicationSupportDirectory(), expected);

        const QByteArray png = sampleImage("PNG");
        QDir().mkpath(expected + QStringLiteral("/Images"));
        QFile file(expected + QStringLiteral("/Images/C.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
        // Closing flushes the buffered bytes; the writer opens the file by its path and could
        // otherwise find it incomplete.
        file.close();
        X11ClipboardWriter writable(QGuiApplication::clipboard());
        QVERIFY(
            writable.write(ClipboardPayload::image({3, 2, QStringLiteral("Images/C.png")}), false));
        QCOMPARE(readClipboard("image/png"), png);
    }
};

CORVEL_TEST(X11ClipboardWriterTest);
#include "x11clipboardwritertest.moc"
