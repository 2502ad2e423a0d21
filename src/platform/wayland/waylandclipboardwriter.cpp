#include "platform/wayland/waylandclipboardwriter.h"

#include "platform/wayland/ownselection.h"
#include "platform/wayland/waylanddisplay.h"
#include "platform/wayland/waylandlog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// Where X11 and GTK clients, and XWayland for them, look for text besides text/plain.
const QList<QByteArray> textAliases {QByteArrayLiteral("text/plain;charset=utf-8"),
    QByteArrayLiteral("UTF8_STRING"), QByteArrayLiteral("STRING"), QByteArrayLiteral("TEXT")};

QByteArray mozUrl(const QByteArray &uriList)
{
    // The first link and a line break, in UTF-16 as browsers write it.
    const QString first = QString::fromUtf8(uriList.split('\n').value(0).trimmed()) + u'\n';
    return QByteArray(
        reinterpret_cast<const char *>(first.utf16()), first.size() * qsizetype(sizeof(char16_t)));
}

// Every name the offer's forms are served under, in the order offered.
QList<std::pair<QByteArray, QByteArray>> servedFormats(const ClipboardOffer &offer)
{
    QList<std::pair<QByteArray, QByteArray>> served;
    for (const auto &[type, bytes] : offer.formats) {
        served.append({type, bytes});
        if (type == "text/plain") {
            for (const QByteArray &alias : textAliases)
                served.append({alias, bytes});
        } else if (type == "text/uri-list") {
            served.append({QByteArrayLiteral("text/x-moz-url"), mozUrl(bytes)});
        }
    }
    return served;
}

} // namespace

WaylandClipboardWriter::Session::~Session()
{
    delete notifier;
    if (device)
        dataControl->destroyDevice(device);
    dataControl.reset();
    if (seat)
        wl_seat_destroy(seat);
    if (display)
        static_cast<void>(display->flush());
}

WaylandClipboardWriter::WaylandClipboardWriter(const QString &displayName,
    std::shared_ptr<wayland::OwnSelection> ownSelection,
    std::optional<QString> applicationSupportDirectory, QObject *parent)
    : QObject(parent)
    , m_displayName(displayName)
    , m_own(std::move(ownSelection))
    , m_offers(std::move(applicationSupportDirectory))
    , m_stallCheck(this)
{
    wayland::ignoreBrokenPipes();
    m_stallCheck.setInterval(1000);
    connect(&m_stallCheck, &QTimer::timeout, this, &WaylandClipboardWriter::dropStalledSends);
    if (!connectToCompositor())
        qCWarning(corvelWayland, "Cannot write the clipboard: %s",
            qUtf8Printable(m_error->description()));
}

WaylandClipboardWriter::~WaylandClipboardWriter()
{
    const QList<int> fds = m_sends.keys();
    for (int fd : fds)
        endSend(fd);
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        if (m_own && !it->marker.isEmpty())
            m_own->withdraw(it->marker);
        if (m_session)
            m_session->dataControl->destroySource(it.key());
    }
    m_session.reset();
}

bool WaylandClipboardWriter::connectToCompositor()
{
    if (m_session)
        return true;
    auto display = wayland::Display::open(m_displayName);
    if (!display) {
        m_error = display.error();
        return false;
    }
    auto session = std::make_unique<Session>();
    session->display = std::move(*display);
    session->dataControl.reset(wayland::DataControl::bind(*session->display));
    session->seat = static_cast<wl_seat *>(session->display->bind(&wl_seat_interface, 1));
    if (!session->dataControl || !session->seat) {
        m_error = Error(Error::Kind::windowSystem,
            QStringLiteral("the Wayland compositor %1 offers no clipboard-manager protocol")
                .arg(session->display->name()));
        return false;
    }
    session->device = session->dataControl->device(session->seat, this);
    session->notifier = new QSocketNotifier(
        wl_display_get_fd(session->display->display()), QSocketNotifier::Read);
    connect(session->notifier, &QSocketNotifier::activated, this,
        &WaylandClipboardWriter::processEvents);
    m_session = std::move(session);
    m_error.reset();
    return true;
}

void WaylandClipboardWriter::processEvents()
{
    if (m_session && !m_session->display->dispatch()) {
        disconnectFromCompositor(m_session->display->failure().value_or(QString()));
        return;
    }
    if (m_session && m_session->display->flush() == wayland::Display::Flush::failed)
        disconnectFromCompositor(m_session->display->failure().value_or(QString()));
}

void WaylandClipboardWriter::disconnectFromCompositor(const QString &why)
{
    qCWarning(corvelWayland,
        "The clipboard writer's connection to the Wayland compositor was lost (%s)",
        qUtf8Printable(why));
    // Our sources died with the connection.
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        if (m_own && !it->marker.isEmpty())
            m_own->withdraw(it->marker);
    }
    m_sources.clear();
    m_session->notifier->setEnabled(false);
    m_session->notifier->deleteLater();
    m_session->notifier = nullptr;
    m_session.reset();
    m_error = Error(Error::Kind::windowSystem, why);
}

bool WaylandClipboardWriter::write(const ClipboardPayload &payload, bool plainText)
{
    return offer(payload, plainText, Selection::clipboard);
}

bool WaylandClipboardWriter::writePrimary(const ClipboardPayload &payload, bool plainText)
{
    return offer(payload, plainText, Selection::primary);
}

bool WaylandClipboardWriter::offer(
    const ClipboardPayload &payload, bool plainText, Selection selection)
{
    const std::optional<ClipboardOffer> offer = m_offers.offer(payload, plainText);
    if (!offer)
        return false;
    if (!connectToCompositor()) {
        qCWarning(corvelWayland, "Cannot write the clipboard: %s",
            qUtf8Printable(m_error->description()));
        return false;
    }
    const wayland::DataControl &dataControl = *m_session->dataControl;
    if (selection == Selection::primary && !dataControl.hasPrimarySelection())
        return false;
    Source source;
    const auto served = servedFormats(*offer);
    for (const auto &[type, bytes] : served)
        source.formats.insert(type, bytes);
    // The reader records the clipboard alone: only that source needs to be told apart.
    if (selection == Selection::clipboard) {
        source.marker = wayland::OwnSelection::newMarker();
        // Published before the change reaches the reader.
        if (m_own)
            m_own->publish(source.marker, source.formats);
    }

    wl_proxy *proxy = dataControl.source(this);
    for (const auto &format : served)
        dataControl.offer(proxy, format.first);
    if (selection == Selection::clipboard) {
        dataControl.offer(proxy, source.marker);
        dataControl.setSelection(m_session->device, proxy);
    } else {
        dataControl.setPrimarySelection(m_session->device, proxy);
    }
    m_sources.insert(proxy, std::move(source));
    // The paste key follows at once: the compositor must have made the change by then.
    if (wl_display_roundtrip(m_session->display->display()) < 0) {
        disconnectFromCompositor(m_session->display->failure().value_or(QString()));
        return false;
    }
    return m_sources.contains(proxy);
}

std::optional<QString> WaylandClipboardWriter::writtenFingerprint(
    const ClipboardPayload &payload, bool plainText) const
{
    if (const ImageMetadata *image = payload.imageValue(); image && !plainText)
        return m_offers.imageFingerprint(*image);
    return PasteboardWriting::writtenFingerprint(payload, plainText);
}

void WaylandClipboardWriter::send(wl_proxy *source, const char *mimeType, int fd)
{
    const auto found = m_sources.constFind(source);
    if (found == m_sources.cend() || !found->formats.contains(QByteArray(mimeType))) {
        ::close(fd);
        return;
    }
    const QByteArray bytes = found->formats.value(QByteArray(mimeType));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    Send sending;
    sending.bytes = bytes;
    sending.sinceProgress.start();
    sending.notifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(sending.notifier, &QSocketNotifier::activated, this, [this, fd] { writeMore(fd); });
    m_sends.insert(fd, std::move(sending));
    if (!m_stallCheck.isActive())
        m_stallCheck.start();
    writeMore(fd);
}

void WaylandClipboardWriter::writeMore(int fd)
{
    const auto found = m_sends.find(fd);
    if (found == m_sends.end())
        return;
    Send &sending = *found;
    while (sending.written < sending.bytes.size()) {
        const ssize_t count = ::write(fd, sending.bytes.constData() + sending.written,
            size_t(sending.bytes.size() - sending.written));
        if (count > 0) {
            sending.written += count;
            sending.sinceProgress.restart();
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        // The reader went away (EPIPE) or the pipe failed: nothing more to do.
        break;
    }
    endSend(fd);
}

void WaylandClipboardWriter::endSend(int fd)
{
    const auto found = m_sends.find(fd);
    if (found == m_sends.end())
        return;
    found->notifier->setEnabled(false);
    // This may run inside the notifier's own signal.
    found->notifier->deleteLater();
    ::close(fd);
    m_sends.erase(found);
    if (m_sends.isEmpty())
        m_stallCheck.stop();
}

void WaylandClipboardWriter::dropStalledSends()
{
    QList<int> stalled;
    for (auto it = m_sends.cbegin(); it != m_sends.cend(); ++it) {
        if (it->sinceProgress.elapsed() > stallTimeout.count())
            stalled.append(it.key());
    }
    for (int fd : stalled) {
        qCWarning(corvelWayland, "A clipboard reader stopped reading; its transfer is given up");
        endSend(fd);
    }
}

void WaylandClipboardWriter::cancelled(wl_proxy *source)
{
    // Another owner took the clipboard; transfers already begun go on.
    const auto found = m_sources.find(source);
    if (found == m_sources.end())
        return;
    if (m_own && !found->marker.isEmpty())
        m_own->withdraw(found->marker);
    m_sources.erase(found);
    m_session->dataControl->destroySource(source);
}

void WaylandClipboardWriter::dataOffer(wl_proxy *offer)
{
    // The writer reads nothing: its device is there to set the selection.
    m_session->dataControl->listen(offer, this);
}

void WaylandClipboardWriter::selection(wl_proxy *offer)
{
    if (offer)
        m_session->dataControl->destroyOffer(offer);
}

void WaylandClipboardWriter::primarySelection(wl_proxy *offer)
{
    if (offer)
        m_session->dataControl->destroyOffer(offer);
}

void WaylandClipboardWriter::finished()
{
    // Its seat is gone; the next write connects anew. Not from inside the dispatch.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_session)
                disconnectFromCompositor(
                    QStringLiteral("the compositor ended the clipboard device"));
        },
        Qt::QueuedConnection);
}
