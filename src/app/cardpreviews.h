#pragma once

#include "model/clipboarditem.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class DesktopEntryIndex;
class ImageFileStore;
class QImageReader;
class LinkPreviewService;

// What the cards of one opening show besides the item itself: link titles, stored
// images, file thumbnails, missing-file warnings and source icons. Each is looked up
// on first request and kept until the overlay closes; slow ones (titles, image
// decoding) arrive later through previewChanged, which names the item they belong
// to. Image files are decoded off the main thread, movie frames in a separate
// process with a time limit, and the files of a long list are looked for there too.
class CardPreviews final : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        // The application's one link preview service. Not owned.
        LinkPreviewService *links = nullptr;
        bool linkPreviewsEnabled = true;
        // Where stored images are found: only through its path rules. Not owned.
        const ImageFileStore *images = nullptr;
        // Resolves a source's desktop-entry ID to its icon. Not owned; may be null.
        DesktopEntryIndex *desktopEntries = nullptr;
        // Makes a movie frame; empty leaves movies without a thumbnail.
        QString movieThumbnailer = QStringLiteral("ffmpegthumbnailer");
        std::chrono::milliseconds movieTimeLimit {5000};
    };

    // The size file thumbnails are limited to, on their longer side.
    static constexpr int thumbnailMaximum = 512;
    // Up to this many files are looked for while the card is drawn (a fraction of a
    // millisecond); 10,000 of them would take tens.
    static constexpr qsizetype filesCheckedAtOnce = 64;

    CardPreviews(Services services, QSize storedImageSize, QObject *parent = nullptr);
    ~CardPreviews() override;

    // The title a link card shows: the page's, once known, else its host, else the
    // whole link.
    [[nodiscard]] QString linkTitle(const ClipboardItem &item);
    // The stored image at card size; null until decoded, and for unreadable files.
    [[nodiscard]] QImage storedImage(const ClipboardItem &item);
    // The first file's thumbnail; null until computed and for lists without one.
    [[nodiscard]] QImage fileThumbnail(const ClipboardItem &item);
    // Whether a file of the list no longer exists. A list longer than
    // filesCheckedAtOnce is looked through off the main thread: false until it has been.
    [[nodiscard]] bool hasMissingFile(const ClipboardItem &item);
    // The source application's icon; null when it has none that can be found.
    [[nodiscard]] QIcon sourceIcon(const ClipboardItem &item);

    // Work started off the main thread and not yet delivered; for tests.
    [[nodiscard]] int pendingCount() const
    {
        return int(m_pending.size() + m_missingPending.size());
    }

    // The thumbnail of a file list as the cards compute it, synchronously: an image
    // file's scaled decode, a movie's first frame, nothing for anything else.
    [[nodiscard]] static QImage computeFileThumbnail(const QList<FileReference> &files,
        const QString &movieThumbnailer, std::chrono::milliseconds movieTimeLimit);
    // An image file decoded to fit within bounds, orientation applied; null when it
    // is not a readable regular file.
    [[nodiscard]] static QImage decodeScaled(const QString &path, QSize bounds);
    [[nodiscard]] static QImage decodeScaled(QImageReader &reader, QSize bounds);

Q_SIGNALS:
    void previewChanged(const QUuid &id);

private:
    // Runs work on the thread pool; its result goes into `into` under id, and
    // previewChanged(id) is said, unless the previews are gone by then.
    template<typename Value>
    void startWork(const QUuid &id, std::function<Value()> work, QHash<QUuid, Value> &into,
        QSet<QUuid> &pending);
    void startDecoding(const QUuid &id, std::function<QImage()> work, QHash<QUuid, QImage> &into);

    Services m_services;
    QSize m_storedImageSize;
    QHash<QString, QString> m_linkTitles;
    QSet<QString> m_linksAsked;
    QHash<QUuid, QImage> m_storedImages;
    QHash<QUuid, QImage> m_thumbnails;
    QSet<QUuid> m_pending;
    QHash<QUuid, bool> m_missing;
    QSet<QUuid> m_missingPending;
    QHash<QString, QIcon> m_icons;
};
