/*
 * Finds what a history card shows beside its item, answering each request at once from per-item,
 * per-link or per-application maps. A miss either is worked out on the spot or starts background
 * work and returns a placeholder. Finished pool work is queued back to the object's own thread,
 * which fills the map and emits previewChanged, so the card asks again and hits the map. Empty
 * results are kept as well, so a failed image or icon is not tried again during this object's
 * life.
 */
#include "app/cardpreviews.h"

#include "model/imagemetadata.h"
#include "persistence/imagefilestore.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "stores/linkpreviewservice.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>

namespace {

// A link without a host, such as a mailto: one, is shown whole, so the card is not left without a
// title.
QString fallbackTitle(const WebLink &link)
{
    const QString host = link.url().host();
    return host.isEmpty() ? link.string() : host;
}

// Blocks the calling thread, so cards reach it through the pool. The limit applies to starting and
// to running separately: with 5000 ms, a hanging process can hold the thread for about five
// seconds after it has started, plus up to one more after the kill.
QImage movieFrame(
    const QString &path, const QString &thumbnailer, std::chrono::milliseconds timeLimit)
{
    if (thumbnailer.isEmpty())
        return {};
    // Deleted with its contents on every return, so the frame has to be fully decoded into memory
    // before this function ends.
    const QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    const QString output = folder.filePath(QStringLiteral("frame.png"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The frame at time zero, its longer side at most 512 pixels. A hostile file can
    // at worst crash or hang the decoder, which is stopped at the time limit.
    process.start(thumbnailer,
        {QStringLiteral("-i"), path, QStringLiteral("-o"), output, QStringLiteral("-s"),
            QString::number(CardPreviews::thumbnailMaximum), QStringLiteral("-t"),
            QStringLiteral("00:00:00"), QStringLiteral("-c"), QStringLiteral("png")});
    if (!process.waitForStarted(int(timeLimit.count())))
        return {};
    if (!process.waitForFinished(int(timeLimit.count()))) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    // A crash or an error code discards whatever was written, since the frame may be incomplete.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return CardPreviews::decodeScaled(
        output, QSize(CardPreviews::thumbnailMaximum, CardPreviews::thumbnailMaximum));
}

} // namespace

CardPreviews::CardPreviews(Services services, QSize storedImageSize, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_storedImageSize(storedImageSize)
{ }

CardPreviews::~CardPreviews() = default;

QString CardPreviews::linkTitle(const ClipboardItem &item)
{
    const WebLink *link = item.payload.urlValue();
    if (!link)
        return {};
    // Keyed by the link's text, not the item, so items holding the same link share one title and
    // one request.
    const QString key = link->string();
    if (const auto known = m_linkTitles.constFind(key); known != m_linkTitles.cend())
        return *known;
    if (m_services.links) {
        if (const auto cached
            = m_services.links->cachedPreview(*link, m_services.linkPreviewsEnabled)) {
            // A cached preview without a title falls through to the host and starts no request.
            if (cached->title)
                return *m_linkTitles.insert(key, *cached->title);
        } else if (!m_linksAsked.contains(key)) {
            // Marked before the request and not cleared afterwards: redrawing the card neither
            // doubles a running fetch nor repeats one that brought no title.
            m_linksAsked.insert(key);
            const QUuid id = item.id;
            m_services.links->preview(*link, m_services.linkPreviewsEnabled, this,
                [this, key, id](std::optional<LinkPreview> preview) {
                    if (preview && preview->title) {
                        m_linkTitles.insert(key, *preview->title);
                        Q_EMIT previewChanged(id);
                    }
                });
        }
    }
    return fallbackTitle(*link);
}

QImage CardPreviews::storedImage(const ClipboardItem &item)
{
    const ImageMetadata *image = item.payload.imageValue();
    if (!image)
        return {};
    if (const auto known = m_storedImages.constFind(item.id); known != m_storedImages.cend())
        return *known;
    if (m_pending.contains(item.id))
        return {};
    // Read only through the store: a file directly in Images/, never through a
    // symbolic link, whatever the record says.
    if (!m_services.images || !m_services.images->filePath(image->relativePath)) {
        m_storedImages.insert(item.id, QImage());
        return {};
    }
    // The work gets copies of the store, path and size, because it may still run after the item or
    // these previews are gone.
    startDecoding(
        item.id,
        [store = *m_services.images, relativePath = image->relativePath, size = m_storedImageSize] {
            const Result<QByteArray> bytes = store.read(relativePath);
            if (!bytes)
                return QImage();
            // The format is taken from the bytes, not the file name, and with detection switched
            // off below the reader does not go looking for another decoder.
            const QByteArray format = recordedImageFormat(*bytes);
            if (format.isEmpty())
                return QImage();
            QBuffer buffer;
            buffer.setData(*bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, format);
            reader.setAutoDetectImageFormat(false);
            return decodeScaled(reader, size);
        },
        m_storedImages);
    return {};
}

QImage CardPreviews::fileThumbnail(const ClipboardItem &item)
{
    const QList<FileReference> *files = item.payload.filesValue();
    if (!files || files->isEmpty())
        return {};
    if (const auto known = m_thumbnails.constFind(item.id); known != m_thumbnails.cend())
        return *known;
    if (m_pending.contains(item.id))
        return {};
    startDecoding(
        item.id,
        [files = *files, thumbnailer = m_services.movieThumbnailer,
            limit = m_services.movieTimeLimit] {
            return computeFileThumbnail(files, thumbnailer, limit);
        },
        m_thumbnails);
    return {};
}

// The first answer stands for the life of this object: a file deleted afterwards does not change
// it. 64 files are checked right here, 65 go to the pool.
bool CardPreviews::hasMissingFile(const ClipboardItem &item)
{
    const QList<FileReference> *files = item.payload.filesValue();
    if (!files)
        return false;
    if (const auto known = m_missing.constFind(item.id); known != m_missing.cend())
        return *known;
    // In list order, up to the first missing one: one warning however many are gone.
    const auto anyMissing = [](const QList<FileReference> &list) {
        return std::any_of(list.cbegin(), list.cend(),
            [](const FileReference &file) { return !QFileInfo::exists(file.path); });
    };
    if (files->size() > filesCheckedAtOnce) {
        if (!m_missingPending.contains(item.id))
            startWork<bool>(
                item.id, [files = *files, anyMissing] { return anyMissing(files); }, m_missing,
                m_missingPending);
        return false;
    }
    const bool missing = anyMissing(*files);
    m_missing.insert(item.id, missing);
    return missing;
}

QIcon CardPreviews::sourceIcon(const ClipboardItem &item)
{
    const QString id = item.source.bundleIdentifier.value_or(QString());
    if (id.isEmpty() || !m_services.desktopEntries)
        return {};
    if (const auto known = m_icons.constFind(id); known != m_icons.cend())
        return *known;
    QIcon icon;
    if (const auto name = m_services.desktopEntries->iconName(id)) {
        // A desktop entry may give an absolute path or a theme name. The file is checked first
        // because a QIcon made from a missing path is not null and would pass for a found icon.
        if (QDir::isAbsolutePath(*name))
            icon = QFileInfo(*name).isFile() ? QIcon(*name) : QIcon();
        else
            icon = QIcon::fromTheme(*name);
    }
    m_icons.insert(id, icon);
    return icon;
}

// The work must not touch this object, as it can outlive it; callers capture copies. The two
// pointers lead to members, so they are followed only in the queued call, once self is found
// alive. That also keeps the maps to one thread without a lock.
template<typename Value>
void CardPreviews::startWork(
    const QUuid &id, std::function<Value()> work, QHash<QUuid, Value> &into, QSet<QUuid> &pending)
{
    pending.insert(id);
    const QPointer<CardPreviews> self(this);
    QHash<QUuid, Value> *target = &into;
    QSet<QUuid> *waiting = &pending;
    QThreadPool::globalInstance()->start([self, id, work = std::move(work), target, waiting] {
        Value value = work();
        if (!self)
            return;
        // Back on the main thread; dropped with the previews when the overlay closed.
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, value = std::move(value), target, waiting]() mutable {
                if (!self)
                    return;
                // Both maps are updated before the signal, so a slot that asks again straight away
                // gets the result instead of a pending null.
                waiting->remove(id);
                target->insert(id, std::move(value));
                Q_EMIT self->previewChanged(id);
            },
            Qt::QueuedConnection);
    });
}

void CardPreviews::startDecoding(
    const QUuid &id, std::function<QImage()> work, QHash<QUuid, QImage> &into)
{
    startWork<QImage>(id, std::move(work), into, m_pending);
}

// The whole list must be of one kind, though only the first file is opened: two images show the
// first, an image beside a text file shows nothing.
QImage CardPreviews::computeFileThumbnail(const QList<FileReference> &files,
    const QString &movieThumbnailer, std::chrono::milliseconds movieTimeLimit)
{
    if (files.isEmpty())
        return {};
    const auto all = [&files](bool (*test)(const QString &)) {
        return std::all_of(files.cbegin(), files.cend(),
            [test](const FileReference &file) { return test(file.path); });
    };
    const QString &first = files.first().path;
    if (all(&isImageFilePath))
        return decodeScaled(first, QSize(thumbnailMaximum, thumbnailMaximum));
    if (all(&isMovieFilePath) && QFileInfo(first).isFile())
        return movieFrame(first, movieThumbnailer, movieTimeLimit);
    return {};
}

QImage CardPreviews::decodeScaled(const QString &path, QSize bounds)
{
    // Turns away folders and pipes as well as missing paths; opening a pipe could block the
    // thread.
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    QImageReader reader(path);
    return decodeScaled(reader, bounds);
}

QImage CardPreviews::decodeScaled(QImageReader &reader, QSize bounds)
{
    reader.setAutoTransform(true);
    // Most formats decode the whole picture before scaling it.
    reader.setAllocationLimit(largestDecodedImageMiB);
    // Read before decoding, since the scaled size must be set before read(). A format that cannot
    // tell its size gives no image.
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    // Only shrinks; a 300x200 picture within 512x512 keeps its size. Scaling comes before
    // rotation, hence the second transpose: 4000x3000 turned by 90 degrees counts as 3000x4000,
    // fits as 384x512, is requested as 512x384 and comes out as 384x512. The flag is also set for
    // 270 degrees.
    if (size.width() > bounds.width() || size.height() > bounds.height()) {
        QSize scaled = size.scaled(bounds, Qt::KeepAspectRatio);
        // A very flat picture would round to nothing: 10000x5 scaled to a width of 512 has height
        // 0, raised here to 1.
        scaled = scaled.expandedTo(QSize(1, 1));
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            scaled.transpose();
        reader.setScaledSize(scaled);
    }
    // Null for damaged data and for pictures over the allocation limit.
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image;
}
