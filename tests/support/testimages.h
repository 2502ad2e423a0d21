#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

// The bytes of an image in a file format. PNG at quality 100 is written
// uncompressed, unlike Qt's default, so that a re-encoding would show.
[[nodiscard]] inline QByteArray encodedImage(
    const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Random pixels, which do not compress: screenshot-sized files of realistic size.
[[nodiscard]] inline QImage noiseImage(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), width);
    return image;
}

// A 2×1 GIF, a kind of image Qt reads but that no clipboard owner is asked for: it may
// reach Corvel only under another kind's name. Written out, as Qt cannot write GIF.
[[nodiscard]] inline QByteArray gifImage()
{
    static const char bytes[] = "GIF89a\x02\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                                ",\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x0a\x00;";
    return QByteArray(bytes, sizeof bytes - 1);
}
