/*
 * Produces a repeatable stream of made-up clipboard captures for the benchmarks. Each call to
 * next() draws a source application and a kind from one seeded generator, then hands over to the
 * builder for that kind, which draws its sizes and contents from the same generator. The order of
 * draws therefore decides the whole stream: one draw added or removed changes everything after it.
 * A serial number raised once per capture goes into texts, links and file names to keep them
 * apart.
 */
#pragma once

#include "capture/clipboardparser.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>

namespace {

const QStringList applications {QStringLiteral("org.mozilla.firefox"),
    QStringLiteral("org.gnome.TextEditor"), QStringLiteral("org.kde.konsole"),
    QStringLiteral("code"), QStringLiteral("org.telegram.desktop")};

const QStringList words {QStringLiteral("the"), QStringLiteral("history"),
    QStringLiteral("clipboard"), QStringLiteral("function"), QStringLiteral("return"),
    QStringLiteral("value"), QStringLiteral("配置"), QStringLiteral("文件"),
    QStringLiteral("error"), QStringLiteral("SELECT"), QStringLiteral("name"), QStringLiteral("{"),
    QStringLiteral("}"), QStringLiteral("\n"), QStringLiteral("café"), QStringLiteral("https"),
    QStringLiteral("42")};

// Makes captures of the kinds and sizes a clipboard sees: mostly texts from a
// word to a page, some links and file lists, a few images.
class CaptureMaker final
{
public:
    explicit CaptureMaker(quint32 seed)
        : m_random(seed)
    { }

    ParsedClipboard next()
    {
        const QString app = applications[m_random.bounded(applications.size())];
        // The name is the part after the last dot: org.kde.konsole gives konsole, and code, which
        // has no dot, stays code.
        const ClipboardSource source {app, app.section(QLatin1Char('.'), -1)};
        // The roll runs from 0 to 99: 0 to 2 makes an image, 3 to 12 files, 13 to 27 a link, and
        // the other 72 values a text.
        const int roll = m_random.bounded(100);
        ++m_serial;
        if (roll < 3)
            return image(source);
        if (roll < 13)
            return files(source);
        if (roll < 28)
            return link(source);
        return text(source);
    }

private:
    ParsedClipboard text(const ClipboardSource &source)
    {
        // Mostly short, sometimes a paragraph, rarely a page.
        const int roll = m_random.bounded(100);
        // Gives 1 to 8 words for 60 rolls in 100, 10 to 129 for the next 35, and 500 to 1999 for
        // the last 5.
        const int count = roll < 60 ? 1 + m_random.bounded(8)
            : roll < 95             ? 10 + m_random.bounded(120)
                                    : 500 + m_random.bounded(1500);
        QString body;
        for (int i = 0; i < count; ++i)
            body += words[m_random.bounded(words.size())] + QLatin1Char(' ');
        // Without the serial, two one-word texts could easily be equal and count as a repeat
        // instead of new content.
        body += QString::number(m_serial);
        return {ClipboardPayload::text(body), source, {}, std::nullopt};
    }

    ParsedClipboard link(const ClipboardSource &source)
    {
        const QString url = QStringLiteral("https://example%1.org/articles/%2?ref=feed&id=%3")
                                .arg(m_random.bounded(50))
                                .arg(m_serial)
                                .arg(m_random.generate());
        return {ClipboardPayload::url(WebLink::fromString(url).value()), source, {}, std::nullopt};
    }

    ParsedClipboard files(const ClipboardSource &source)
    {
        QList<FileReference> list;
        const int count = 1 + m_random.bounded(5);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("document-%1-%2.%3")
                                     .arg(m_serial)
                                     .arg(i)
                                     .arg(i % 2 ? QStringLiteral("png") : QStringLiteral("pdf"));
            list.append(FileReference {
                QStringLiteral("/home/user/Documents/projects/") + name, name, std::nullopt});
        }
        return {ClipboardPayload::files(list), source, {}, std::nullopt};
    }

    ParsedClipboard image(const ClipboardSource &source)
    {
        // The size is 8192 to 65535 bytes, cut down to a multiple of four because fillRange writes
        // whole 32-bit words: 8195 becomes 8192, or 2048 words. Every byte left uninitialized here
        // is thus overwritten.
        QByteArray bytes(8 * 1024 + m_random.bounded(56 * 1024), Qt::Uninitialized);
        bytes.resize(bytes.size() / 4 * 4);
        m_random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        return {ClipboardPayload::image(ImageMetadata {1280, 720, {}}), source, {}, bytes};
    }

    QRandomGenerator m_random;
    qint64 m_serial = 0;
};

} // namespace
