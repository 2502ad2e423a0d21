/*
 * Checks which image signatures the free function recordedImageFormat recognises, going by leading
 * bytes alone. The data slot fills a table of bytes and expected format name, and QTest runs the
 * slot of the same name once for each row. An empty expected name means that the bytes must not be
 * given a format.
 */
#include "model/imagemetadata.h"
#include "testregistry.h"

#include <QTest>

// Which decoder, if any, may read image bytes that came from another program.
class ImageFormatTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordedImageFormat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format");
        // The size is given explicitly because these signatures hold zero bytes, and a QByteArray
        // built from the pointer alone would end at the first one.
        const auto bytes = [](const char *data, qsizetype size) { return QByteArray(data, size); };

        QTest::addRow("PNG") << bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QByteArray("png");
        QTest::addRow("JPEG") << bytes("\xff\xd8\xff\xe0\0\x10JFIF", 10) << QByteArray("jpeg");
        QTest::addRow("BMP") << bytes("BM\x3a\0\0\0", 6) << QByteArray("bmp");
        QTest::addRow("TIFF, little-endian") << bytes("II*\0\x08\0\0\0", 8) << QByteArray("tiff");
        QTest::addRow("TIFF, big-endian") << bytes("MM\0*\0\0\0\x08", 8) << QByteArray("tiff");
        QTest::addRow("WebP") << bytes("RIFF\x1a\0\0\0WEBPVP8L", 16) << QByteArray("webp");

        QTest::addRow("GIF") << QByteArray("GIF89a\x02\0\x01\0", 10) << QByteArray();
        QTest::addRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
                             << QByteArray();
        QTest::addRow("icon") << bytes("\0\0\x01\0\x01\0", 6) << QByteArray();
        QTest::addRow("Apple icon") << QByteArray("icns\0\0\x10\0") << QByteArray();
        // Starts with the same RIFF header as the WebP row and differs from offset 8, where WAVE
        // stands in place of WEBP, so the first four bytes cannot decide.
        QTest::addRow("RIFF sound") << bytes("RIFF\x1a\0\0\0WAVEfmt ", 16) << QByteArray();
        // Built without a size, so the array ends before the zero and holds 5 bytes, too few to
        // reach the type at offset 8.
        QTest::addRow("RIFF cut short") << QByteArray("RIFF\x1a\0") << QByteArray();
        QTest::addRow("PNG signature cut short") << QByteArray("\x89PNG\r\n") << QByteArray();
        QTest::addRow("nothing") << QByteArray() << QByteArray();
    }

    void recordedImageFormat()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        // The leading colons pick the function under test; the bare name would find this slot,
        // which takes no arguments.
        QCOMPARE(::recordedImageFormat(bytes), format);
    }
};
CORVEL_TEST(ImageFormatTest);
#include "imageformattest.moc"
