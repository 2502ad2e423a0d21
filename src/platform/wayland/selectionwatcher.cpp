#include "platform/wayland/selectionwatcher.h"

#include "capture/privacyfilter.h"
#include "platform/wayland/foreigntoplevels.h"
#include "platform/wayland/ownselection.h"
#include "platform/wayland/plasmawindows.h"
#include "platform/wayland/waylanddisplay.h"
#include "platform/wayland/waylandlog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>

namespace wayland {

namespace {

using namespace std::chrono_literals;

// Owners list a few dozen types; beyond this only the types that matter are taken.
constexpr qsizetype maximumOfferedTypes = 1024;
constexpr qsizetype readChunk = 256 * 1024;
constexpr auto reconnectInterval = 1s;

} // namespace

SelectionWatcher::Session::~Session()
{
    if (dataControl) {
        for (auto it = offers.cbegin(); it != offers.cend(); ++it)
            dataControl->destroyOffer(it.key());
        if (missed)
            dataControl->destroyOffer(missed->first);
        if (device)
            dataControl->destroyDevice(device);
    }
    toplevels.reset();
    plasmaWindows.reset();
    dataControl.reset();
    if (seat)
        wl_seat_destroy(seat);
    if (display)
        wl_display_flush(display->display());
}

Result<std::unique_ptr<SelectionWatcher::Session>> SelectionWatcher::connectTo(
    const QString &displayName)
{
    auto display = Display::open(displayName);
    if (!display)
        return std::unexpected(display.error());
    auto session = std::make_unique<Session>();
    session->display = std::move(*display);
    session->dataControl.reset(DataControl::bind(*session->display));
    if (!session->dataControl) {
        return fail(Error::Kind::windowSystem,
            QStringLiteral("the Wayland compositor %1 offers no clipboard-manager protocol "
                           "(ext_data_control_manager_v1 or zwlr_data_control_manager_v1)")
                .arg(session->display->name()));
    }
    session->seat = static_cast<wl_seat *>(session->display->bind(&wl_seat_interface, 1));
    if (!session->seat) {
        return fail(Error::Kind::windowSystem,
            QStringLiteral("the Wayland compositor %1 offers no seat")
                .arg(session->display->name()));
    }
    session->toplevels = ForeignToplevels::bind(*session->display);
    if (!session->toplevels)
        session->plasmaWindows = PlasmaWindows::bind(*session->display);
    return session;
}

Result<std::unique_ptr<SelectionWatcher>> SelectionWatcher::open(const QString &displayName,
    TargetGroups wanted, std::shared_ptr<const OwnSelection> own,
    std::chrono::milliseconds transferTimeout, std::chrono::milliseconds maximumTransferTime)
{
    auto session = connectTo(displayName);
    if (!session)
        return std::unexpected(session.error());
    ignoreBrokenPipes();
    std::unique_ptr<SelectionWatcher> watcher(new SelectionWatcher(std::move(*session),
        std::move(wanted), std::move(own), transferTimeout, maximumTransferTime));
    watcher->m_displayName = watcher->m_session->display->name();
    if (!watcher->watchDevice(false)) {
        return fail(Error::Kind::windowSystem,
            QStringLiteral("the Wayland compositor %1 failed: %2")
                .arg(watcher->m_displayName,
                    watcher->m_session->display->failure().value_or(QString())));
    }
    return watcher;
}

SelectionWatcher::SelectionWatcher(std::unique_ptr<Session> session, TargetGroups wanted,
    std::shared_ptr<const OwnSelection> own, std::chrono::milliseconds transferTimeout,
    std::chrono::milliseconds maximumTransferTime)
    : m_session(std::move(session))
    , m_wanted(std::move(wanted))
    , m_own(std::move(own))
    , m_transferTimeout(transferTimeout)
    , m_maximumTransferTime(maximumTransferTime)
    , m_timeout(this)
    , m_offerIncomplete(this)
    , m_reconnect(this)
{
    for (const ClipboardFormats::Wanted &group : std::as_const(m_wanted)) {
        for (const QByteArray &name : group.alternatives + group.unlessOffered)
            m_matteringTypes.insert(name);
    }
    const PrivacyFilter privacy = PrivacyFilter::standard();
    for (const QString &marker : privacy.concealedTypes() + privacy.transientTypes())
        m_matteringTypes.insert(marker.toUtf8());
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &SelectionWatcher::timedOut);
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &SelectionWatcher::reconnect);
    // The compositor sends an offer and its types at once. One that stops half-way
    // could not queue the rest for us (an owner listing types by the thousand) and
    // sends nothing more, ever: heard from, it drops us, and we connect again.
    m_offerIncomplete.setSingleShot(true);
    connect(&m_offerIncomplete, &QTimer::timeout, this, [this] {
        if (!m_session || m_session->offers.isEmpty())
            return;
        m_session->display->nudge();
        flush();
    });
}

SelectionWatcher::~SelectionWatcher()
{
    abandon();
    delete m_readNotifier;
    delete m_writeNotifier;
    m_session.reset();
}

void SelectionWatcher::start()
{
    attach();
}

bool SelectionWatcher::watchDevice(bool keepAnnounced)
{
    Session &session = *m_session;
    session.keepAnnounced = keepAnnounced;
    session.device = session.dataControl->device(session.seat, this);
    // The clipboard as it is now is not a change. Compositors announce it, or not
    // when it is empty, as they make the device: every selection after this round
    // trip is a change.
    if (wl_display_roundtrip(session.display->display()) < 0)
        return false;
    session.watching = true;
    return true;
}

void SelectionWatcher::attach(std::optional<std::pair<wl_proxy *, QList<QByteArray>>> missed)
{
    const int fd = wl_display_get_fd(m_session->display->display());
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SelectionWatcher::processEvents);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &SelectionWatcher::flush);
    // Before the events that came meanwhile: a newer change supersedes it.
    if (missed)
        take(missed->first, missed->second);
    flush();
    processEvents();
}

void SelectionWatcher::processEvents()
{
    if (!m_session)
        return;
    if (!m_session->display->dispatch()) {
        connectionLost();
        return;
    }
    flush();
}

void SelectionWatcher::flush()
{
    if (!m_session)
        return;
    switch (m_session->display->flush()) {
    case Display::Flush::done:
        m_writeNotifier->setEnabled(false);
        break;
    case Display::Flush::pending:
        // The socket is full: the rest goes once the compositor has read some.
        m_writeNotifier->setEnabled(true);
        break;
    case Display::Flush::failed:
        connectionLost();
        break;
    }
}

void SelectionWatcher::connectionLost()
{
    if (!m_session)
        return;
    const QString why = m_session->display->failure().value_or(
        QStringLiteral("the compositor ended the clipboard device"));
    qCWarning(corvelWayland,
        "The connection to the Wayland compositor %s was lost (%s); connecting again",
        qUtf8Printable(m_displayName), qUtf8Printable(why));
    abandon();
    // Deleted later: this may run inside one of their signals.
    m_readNotifier->setEnabled(false);
    m_readNotifier->deleteLater();
    m_readNotifier = nullptr;
    m_writeNotifier->setEnabled(false);
    m_writeNotifier->deleteLater();
    m_writeNotifier = nullptr;
    m_session.reset();
    m_reconnect.start(reconnectInterval);
}

void SelectionWatcher::reconnect()
{
    auto session = connectTo(m_displayName);
    if (!session) {
        qCDebug(corvelWayland, "Cannot connect to the Wayland compositor yet: %s",
            qUtf8Printable(session.error().description()));
        m_reconnect.start(reconnectInterval);
        return;
    }
    m_session = std::move(*session);
    if (!watchDevice(true)) {
        m_session.reset();
        m_reconnect.start(reconnectInterval);
        return;
    }
    qCInfo(corvelWayland, "Connected to the Wayland compositor %s again",
        qUtf8Printable(m_displayName));
    // The clipboard may have changed while we were away: a compositor drops a client
    // that an owner's endless list of types overflows, and the copy made next must not
    // be lost with it. One read before is announced again; the history keeps it once.
    attach(std::exchange(m_session->missed, std::nullopt));
}

void SelectionWatcher::dataOffer(wl_proxy *offer)
{
    m_session->dataControl->listen(offer, this);
    m_session->offers.insert(offer, {});
    m_offerIncomplete.start(m_transferTimeout);
}

void SelectionWatcher::offered(wl_proxy *offer, const char *mimeType)
{
    const auto types = m_session->offers.find(offer);
    if (types == m_session->offers.end())
        return;
    const QByteArray type(mimeType);
    // However long the list, a type that is read or that marks a secret is not lost
    // behind it: an owner may list a password manager's hint last.
    if (types->size() >= maximumOfferedTypes && !m_matteringTypes.contains(type)
        && !OwnSelection::isMarker(type))
        return;
    if (!type.isEmpty() && !types->contains(type))
        types->append(type);
}

void SelectionWatcher::selection(wl_proxy *offer)
{
    const QList<QByteArray> types = offer ? m_session->offers.take(offer) : QList<QByteArray> {};
    if (m_session->offers.isEmpty())
        m_offerIncomplete.stop();
    if (!m_session->watching) {
        if (m_session->missed)
            m_session->dataControl->destroyOffer(std::exchange(m_session->missed, {})->first);
        if (offer && m_session->keepAnnounced)
            m_session->missed.emplace(offer, types);
        else if (offer)
            m_session->dataControl->destroyOffer(offer);
        return;
    }
    if (!offer) {
        // An owner giving the clipboard up leaves nothing more to read.
        if (m_capture)
            m_capture->offerGone = true;
        return;
    }
    take(offer, types);
}

void SelectionWatcher::take(wl_proxy *offer, const QList<QByteArray> &types)
{
    // A newer owner supersedes whatever the previous one still had to deliver.
    abandon();
    std::optional<ApplicationHints> window = activeWindow();
    if (m_own) {
        // Reading our own source would wait on the thread that must answer it.
        if (std::optional<ClipboardContent> own = m_own->content(types)) {
            m_session->dataControl->destroyOffer(offer);
            Q_EMIT contentRead(*own, window);
            return;
        }
    }
    QList<QByteArray> offered;
    for (const QByteArray &type : types) {
        if (!OwnSelection::isMarker(type))
            offered.append(type);
    }
    m_capture.emplace(offer, false, std::move(window),
        FormatReading(m_wanted, std::move(offered), m_transferTimeout));
    askNext();
}

void SelectionWatcher::primarySelection(wl_proxy *offer)
{
    // The primary selection is not recorded.
    if (offer) {
        m_session->offers.remove(offer);
        m_session->dataControl->destroyOffer(offer);
    }
    if (m_session->offers.isEmpty())
        m_offerIncomplete.stop();
}

void SelectionWatcher::finished()
{
    // Its seat is gone; a new connection finds the seat there is now. Not from inside
    // the dispatch that reported it.
    QMetaObject::invokeMethod(this, &SelectionWatcher::connectionLost, Qt::QueuedConnection);
}

void SelectionWatcher::ask(
    const QByteArray &name, std::chrono::milliseconds timeout, qint64 maximumBytes)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        qCWarning(
            corvelWayland, "Cannot make a pipe to read the clipboard: %s", std::strerror(errno));
        finish();
        return;
    }
    // Only our end is non-blocking: owners write as if theirs blocked, and a
    // non-blocking write end would cut their data short.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // Large images pass in fewer wake-ups; a smaller pipe only costs time.
    ::fcntl(fds[0], F_SETPIPE_SZ, 1024 * 1024);
    m_session->dataControl->receive(m_capture->offer, name, fds[1]);
    // The request carries a copy of the write end: the owner's is the only one left,
    // so that its closing is the end of the data.
    ::close(fds[1]);

    Transfer transfer;
    transfer.fd = fds[0];
    transfer.maximumBytes = maximumBytes;
    transfer.age.start();
    transfer.notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(transfer.notifier, &QSocketNotifier::activated, this, &SelectionWatcher::readable);
    m_transfer = std::move(transfer);
    m_timeout.start(timeout);
    flush();
}

void SelectionWatcher::readable()
{
    if (!m_transfer)
        return;
    Transfer &transfer = *m_transfer;
    for (;;) {
        const qsizetype had = transfer.data.size();
        transfer.data.resize(had + readChunk);
        const ssize_t count = ::read(transfer.fd, transfer.data.data() + had, readChunk);
        transfer.data.resize(had + std::max<ssize_t>(count, 0));
        if (count > 0) {
            if (transfer.data.size() > transfer.maximumBytes) {
                giveUp(Refusal::tooLarge);
                return;
            }
            continue;
        }
        if (count == 0) {
            received(std::move(transfer.data));
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            break;
        giveUp(Refusal::refused);
        return;
    }
    if (transfer.age.elapsed() > m_maximumTransferTime.count()) {
        giveUp(Refusal::tooSlow);
        return;
    }
    // From here on the owner must keep writing within the usual time.
    m_timeout.start(m_transferTimeout);
}

void SelectionWatcher::endTransfer()
{
    m_timeout.stop();
    if (!m_transfer)
        return;
    m_transfer->notifier->setEnabled(false);
    // This may run inside the notifier's own signal.
    m_transfer->notifier->deleteLater();
    ::close(m_transfer->fd);
    m_transfer.reset();
}

void SelectionWatcher::giveUp(Refusal refusal)
{
    // Whatever arrived of it goes now.
    endTransfer();
    m_capture->reading.refuse(refusal);
    askNext();
}

void SelectionWatcher::timedOut()
{
    if (!m_capture || !m_transfer)
        return;
    giveUp(Refusal::notInTime);
}

void SelectionWatcher::received(QByteArray data)
{
    endTransfer();
    m_capture->reading.received(std::move(data));
    askNext();
}

void SelectionWatcher::askNext()
{
    const auto request = m_capture->offerGone ? std::nullopt : m_capture->reading.next();
    if (request)
        ask(request->name, request->timeout, request->maximumBytes);
    else
        finish();
}

void SelectionWatcher::finish()
{
    endTransfer();
    const Capture capture = std::move(*m_capture);
    m_capture.reset();
    if (m_session)
        m_session->dataControl->destroyOffer(capture.offer);
    Q_EMIT contentRead(capture.reading.content(), capture.activeWindow);
}

void SelectionWatcher::abandon()
{
    endTransfer();
    if (m_capture && m_session)
        m_session->dataControl->destroyOffer(m_capture->offer);
    m_capture.reset();
}

std::optional<ApplicationHints> SelectionWatcher::activeWindow() const
{
    const std::optional<QString> appId = m_session->toplevels
        ? m_session->toplevels->activatedAppId()
        : m_session->plasmaWindows ? m_session->plasmaWindows->activeAppId()
                                   : std::nullopt;
    if (!appId)
        return std::nullopt;
    ApplicationHints hints;
    hints.appId = appId;
    return hints;
}

} // namespace wayland
