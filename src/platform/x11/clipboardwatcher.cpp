#include "platform/x11/clipboardwatcher.h"

#include "platform/x11/applicationwindows.h"
#include "platform/x11/managerselection.h"
#include "platform/x11/x11log.h"
#include "platform/x11/xcbreply.h"

#include <QSocketNotifier>

#include <xcb/xfixes.h>

#include <cstring>

namespace x11 {

namespace {

// A property name comes round again only after eight further transfers, which is how long a late
// answer stays distinguishable.
constexpr int propertyPoolSize = 8;

QByteArray poolProperty(int index)
{
    return QByteArrayLiteral("CORVEL_SELECTION_") + QByteArray::number(index);
}

} // namespace

Result<std::unique_ptr<ClipboardWatcher>> ClipboardWatcher::open(const QString &displayName,
    TargetGroups wanted, std::chrono::milliseconds transferTimeout,
    std::chrono::milliseconds maximumTransferTime)
{
    const QByteArray name = displayName.toLocal8Bit();
    xcb_connection_t *connection
        = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail(Error::Kind::windowSystem,
            QStringLiteral("cannot open display %1")
                .arg(name.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName));
    }
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        xcb_disconnect(connection);
        return fail(Error::Kind::windowSystem, QStringLiteral("the X server lacks XFixes"));
    }
    // XFixes answers nothing until the client has said which version it speaks.
    std::free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));

    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    std::unique_ptr<ClipboardWatcher> watcher(new ClipboardWatcher(connection, window,
        xfixes->first_event, std::move(wanted), transferTimeout, maximumTransferTime));
    xcb_xfixes_select_selection_input(connection, window, watcher->m_atoms.atom("CLIPBOARD"),
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
    return watcher;
}

ClipboardWatcher::ClipboardWatcher(xcb_connection_t *connection, xcb_window_t window,
    uint8_t xfixesFirstEvent, TargetGroups wanted, std::chrono::milliseconds transferTimeout,
    std::chrono::milliseconds maximumTransferTime)
    : m_connection(connection)
    , m_window(window)
    , m_xfixesFirstEvent(xfixesFirstEvent)
    , m_atoms(connection)
    , m_wanted(std::move(wanted))
    , m_transferTimeout(transferTimeout)
    , m_maximumTransferTime(maximumTransferTime)
    , m_timeout(this)
{
    // Interning every name up front in one batch lets later calls of atom() answer from the cache
    // instead of waiting for the server in the middle of a transfer.
    QList<QByteArray> names {"CLIPBOARD", "TARGETS", "INCR", "_NET_ACTIVE_WINDOW",
        "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE", "_BAMF_DESKTOP_FILE", "_NET_WM_PID"};
    for (int i = 0; i < propertyPoolSize; ++i)
        names.append(poolProperty(i));
    for (const ClipboardFormats::Wanted &wanted : std::as_const(m_wanted))
        names.append(wanted.alternatives);
    m_atoms.intern(names);
    // The timer is a child of this object, so it moves along when the watcher is moved to another
    // thread.
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &ClipboardWatcher::timedOut);
}

ClipboardWatcher::~ClipboardWatcher()
{
    delete m_notifier;
    m_manager.reset();
    xcb_destroy_window(m_connection, m_window);
    xcb_disconnect(m_connection);
}

void ClipboardWatcher::start(bool asClipboardManager)
{
    if (asClipboardManager) {
        m_manager = std::make_unique<ManagerSelection>(m_connection, m_window, m_atoms);
        m_manager->start();
    }
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &ClipboardWatcher::processEvents);
    processEvents();
}

void ClipboardWatcher::processEvents()
{
    // Waiting for a server reply can queue events without the socket signalling
    // them again, so every entry point drains the whole queue.
    while (const Reply<xcb_generic_event_t> event {xcb_poll_for_event(m_connection)})
        handle(event.get());
    if (xcb_connection_has_error(m_connection)) {
        // The server is gone; nothing more will ever arrive.
        if (m_notifier)
            m_notifier->setEnabled(false);
        // A capture cut short by a lost connection is dropped without a signal.
        abandon();
        return;
    }
    xcb_flush(m_connection);
}

void ClipboardWatcher::handle(const xcb_generic_event_t *event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        selectionEvent(reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event));
    } else if (type == XCB_SELECTION_NOTIFY) {
        selectionNotified(reinterpret_cast<const xcb_selection_notify_event_t *>(event));
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (!m_manager || !m_manager->handle(notify))
            propertyChanged(notify);
    } else if (type == XCB_SELECTION_REQUEST) {
        selectionRequested(reinterpret_cast<const xcb_selection_request_event_t *>(event));
    } else if (type == XCB_SELECTION_CLEAR && m_manager) {
        m_manager->handle(reinterpret_cast<const xcb_selection_clear_event_t *>(event));
    }
}

void ClipboardWatcher::selectionEvent(const xcb_xfixes_selection_notify_event_t *event)
{
    if (m_manager && m_manager->handle(event))
        return;
    switch (event->subtype) {
    case XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER:
        if (event->owner != XCB_WINDOW_NONE) {
            ownerChanged(event->owner, event->timestamp);
        } else {
            // An owner giving the clipboard up leaves nothing to read, nor to keep.
            answerPendingSave(false);
            m_ownership = {};
        }
        break;
    case XCB_XFIXES_SELECTION_EVENT_SELECTION_WINDOW_DESTROY:
    case XCB_XFIXES_SELECTION_EVENT_SELECTION_CLIENT_CLOSE:
        ownerLeft();
        break;
    }
}

void ClipboardWatcher::ownerChanged(xcb_window_t owner, xcb_timestamp_t time)
{
    // A newer owner supersedes whatever the previous one still had to deliver.
    abandon();
    m_ownership = Ownership {++m_ownerships, owner};
    m_capture.emplace();
    m_capture->ownership = m_ownership.number;
    m_capture->time = time;
    m_capture->activeWindow = activeWindow();
    // A list of formats: a few thousand atoms at the most.
    ask(QByteArrayLiteral("TARGETS"), m_atoms.atom("TARGETS"), m_transferTimeout, 64 * 1024);
}

// Starts one transfer and makes it the current one; m_capture must be set, as its time goes into
// the request. The time-out given here covers the first reply only, later chunks get
// m_transferTimeout.
void ClipboardWatcher::ask(const QByteArray &name, xcb_atom_t target,
    std::chrono::milliseconds timeout, qint64 maximumBytes)
{
    Transfer transfer;
    transfer.name = name;
    transfer.target = target;
    transfer.maximumBytes = maximumBytes;
    transfer.age.start();
    transfer.property = m_atoms.atom(poolProperty(m_nextProperty));
    m_nextProperty = (m_nextProperty + 1) % propertyPoolSize;
    // A leftover value would be read as the answer.
    xcb_delete_property(m_connection, m_window, transfer.property);
    xcb_convert_selection(m_connection, m_window, m_atoms.atom("CLIPBOARD"), target,
        transfer.property, m_capture->time);
    xcb_flush(m_connection);
    m_transfer = std::move(transfer);
    m_timeout.start(timeout);
}

// Handles the owner's answer to a conversion: a refusal, the start of an incremental transfer, or
// the whole value at once.
void ClipboardWatcher::selectionNotified(const xcb_selection_notify_event_t *event)
{
    // Besides answers for other requests, this drops any notification that comes once chunks are
    // flowing; a property of None passes, because that is how an owner refuses.
    if (!m_transfer || m_transfer->incremental || event->requestor != m_window
        || event->target != m_transfer->target
        || (event->property != XCB_ATOM_NONE && event->property != m_transfer->property))
        return;
    // Owners echo the request's time: an answer to an earlier change is not ours.
    if (event->time != XCB_CURRENT_TIME && event->time != m_capture->time)
        return;
    if (event->property == XCB_ATOM_NONE) {
        received(std::nullopt);
        return;
    }
    // Only the type, format and size are looked at first, so that an oversized value is never
    // fetched.
    const auto header = propertyHeader(m_connection, m_window, m_transfer->property);
    if (header && header->type == m_atoms.atom("INCR")) {
        // Reading with delete tells the owner to send its first chunk. The value is
        // a lower bound of the size: one already too large is not read at all.
        const auto property = takeProperty(
            m_connection, requestProperty(m_connection, m_window, m_transfer->property, true));
        // Stays 0 when the announcement is malformed. The transfer then goes ahead, and readReply
        // still enforces the limit on the chunks.
        quint32 announced = 0;
        if (property && property->format == 32 && property->value.size() >= 4)
            std::memcpy(&announced, property->value.constData(), sizeof announced);
        if (qint64(announced) > m_transfer->maximumBytes) {
            giveUp(Refusal::tooLarge);
            return;
        }
        // From here on each chunk must follow the one before within the usual time.
        m_transfer->incremental = true;
        m_timeout.start(m_transferTimeout);
        return;
    }
    bool tooLarge = false;
    std::optional<QByteArray> value = readReply(tooLarge);
    if (tooLarge)
        giveUp(Refusal::tooLarge);
    else
        received(std::move(value));
}

// Serves both whole values and single chunks, and needs a current transfer. On nullopt, tooLarge
// tells an oversized value from one that is missing or in the wrong format.
std::optional<QByteArray> ClipboardWatcher::readReply(bool &tooLarge)
{
    Transfer &transfer = *m_transfer;
    const auto header = propertyHeader(m_connection, m_window, transfer.property);
    if (!header)
        return std::nullopt;
    // Content comes as bytes, a list of formats as atoms; anything else (a text
    // answered as INTEGER/32, say) is not what was asked for.
    const bool targets = transfer.target == m_atoms.atom("TARGETS");
    const bool shaped = targets ? header->format == 32
            && (header->type == XCB_ATOM_ATOM || header->type == m_atoms.atom("TARGETS"))
                                : header->format == 8;
    // Counts what earlier chunks brought: with a limit of 100 bytes, 90 held and a chunk of 20,
    // the sum of 110 is refused before the chunk is fetched.
    tooLarge
        = shaped && qint64(transfer.data.size()) + qint64(header->size) > transfer.maximumBytes;
    if (!shaped || tooLarge) {
        xcb_delete_property(m_connection, m_window, transfer.property);
        if (!shaped)
            qCDebug(corvelX11, "The clipboard owner answered %s in format %d",
                transfer.name.constData(), int(header->format));
        return std::nullopt;
    }
    // Reading with delete also lets the owner of an incremental transfer send its next chunk.
    auto property = takeProperty(
        m_connection, requestProperty(m_connection, m_window, transfer.property, true));
    if (!property)
        return std::nullopt;
    return std::move(property->value);
}

void ClipboardWatcher::propertyChanged(const xcb_property_notify_event_t *event)
{
    // Our own deletions raise property events as well; only a new value is a chunk.
    if (!m_transfer || !m_transfer->incremental || event->window != m_window
        || event->atom != m_transfer->property || event->state != XCB_PROPERTY_NEW_VALUE)
        return;
    bool tooLarge = false;
    const std::optional<QByteArray> chunk = readReply(tooLarge);
    if (tooLarge) {
        giveUp(Refusal::tooLarge);
        return;
    }
    // One unreadable chunk spoils the whole target, since the pieces before it are of no use
    // alone.
    if (!chunk) {
        giveUp(Refusal::refused);
        return;
    }
    // An empty chunk ends the transfer; only then is the content whole.
    if (chunk->isEmpty()) {
        received(std::move(m_transfer->data));
        return;
    }
    // Checked after the end marker, so a transfer that completes late is still kept. With the
    // default limits, a chunk every 0.9 seconds never trips the timer, but the 67th, at 60.3
    // seconds, ends the transfer.
    if (m_transfer->age.elapsed() > m_maximumTransferTime.count()) {
        giveUp(Refusal::tooSlow);
        return;
    }
    m_transfer->data.append(*chunk);
    m_timeout.start(m_transferTimeout);
}

void ClipboardWatcher::giveUp(Refusal refusal)
{
    // Whatever arrived of it goes now.
    m_transfer.reset();
    m_timeout.stop();
    m_capture->reading->refuse(refusal);
    askNext();
}

void ClipboardWatcher::timedOut()
{
    if (!m_capture || !m_transfer)
        return;
    if (m_transfer->target == m_atoms.atom("TARGETS")) {
        // An owner that does not even say what it offers yields no change at all.
        qCWarning(corvelX11, "A clipboard owner did not list its formats in time");
        abandon();
    } else {
        giveUp(Refusal::notInTime);
    }
    processEvents();
}

void ClipboardWatcher::received(std::optional<QByteArray> data)
{
    m_timeout.stop();
    Transfer transfer = std::move(*m_transfer);
    m_transfer.reset();
    Capture &capture = *m_capture;
    if (transfer.target == m_atoms.atom("TARGETS")) {
        // An owner that refuses TARGETS offers nothing we could ask for.
        QList<xcb_atom_t> offered;
        for (qsizetype at = 0; data && at + 4 <= data->size(); at += 4) {
            xcb_atom_t atom;
            std::memcpy(&atom, data->constData() + at, sizeof atom);
            if (atom != XCB_ATOM_NONE && !offered.contains(atom))
                offered.append(atom);
        }
        capture.reading.emplace(m_wanted, m_atoms.names(offered), m_transferTimeout);
        askNext();
        return;
    }
    if (data)
        capture.reading->received(std::move(*data));
    else
        capture.reading->refuse(Refusal::refused);
    askNext();
}

void ClipboardWatcher::askNext()
{
    if (const auto request = m_capture->reading->next())
        ask(request->name, m_atoms.atom(request->name), request->timeout, request->maximumBytes);
    else
        finish();
}

void ClipboardWatcher::finish()
{
    m_timeout.stop();
    m_transfer.reset();
    const Capture capture = std::move(*m_capture);
    m_capture.reset();
    Q_EMIT contentRead(capture.reading ? capture.reading->content() : ClipboardContent {},
        capture.activeWindow, capture.ownership);
    if (capture.ownership != m_ownership.number)
        return;
    // Read whole. Whether it is kept is the main thread's to decide, and it hears of
    // the owner's leaving only after this content; the owner must not wait for that.
    answerPendingSave(true);
    if (m_ownership.gone)
        announceOwnerGone();
}

void ClipboardWatcher::abandon()
{
    m_timeout.stop();
    m_transfer.reset();
    m_capture.reset();
    answerPendingSave(false);
}

void ClipboardWatcher::ownerLeft()
{
    if (m_ownership.number == 0)
        return;
    m_ownership.gone = true;
    // Nothing more will come from it: what arrived is all there is.
    if (m_capture && m_capture->ownership == m_ownership.number)
        finish();
    else
        announceOwnerGone();
}

void ClipboardWatcher::selectionRequested(const xcb_selection_request_event_t *request)
{
    // The only selection this window ever owns is the manager's.
    if (!m_manager)
        return;
    if (!m_manager->isSaveRequest(request)) {
        m_manager->answer(request);
        return;
    }
    // Only the clipboard's owner may hand its content over.
    if (!m_manager->isHeld() || m_ownership.number == 0
        || request->requestor != m_ownership.window) {
        m_manager->answerSave(*request, false);
        return;
    }
    m_ownership.gone = true;
    if (m_capture && m_capture->ownership == m_ownership.number) {
        // Answered once read: the owner stops serving as soon as it has its answer.
        answerPendingSave(false);
        m_pendingSave = *request;
        return;
    }
    const bool kept = m_keptOwnership.load() == m_ownership.number;
    qCDebug(corvelX11, "A quitting clipboard owner asked to keep its copy: %s",
        kept ? "kept" : "not kept");
    m_manager->answerSave(*request, kept);
    announceOwnerGone();
}

void ClipboardWatcher::announceOwnerGone()
{
    if (!m_manager || !m_manager->isHeld() || m_ownership.number == 0 || m_ownership.announced)
        return;
    m_ownership.announced = true;
    Q_EMIT ownerGone(m_ownership.number, m_ownership.window);
}

void ClipboardWatcher::answerPendingSave(bool kept)
{
    if (m_pendingSave && m_manager)
        m_manager->answerSave(*m_pendingSave, kept);
    m_pendingSave.reset();
}

std::optional<ApplicationHints> ClipboardWatcher::activeWindow()
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const auto active = takeProperty(m_connection,
        requestPropertyPrefix(m_connection, root, m_atoms.atom("_NET_ACTIVE_WINDOW"), 4));
    if (!active || active->format != 32 || active->value.size() < 4)
        return std::nullopt;
    xcb_window_t window;
    std::memcpy(&window, active->value.constData(), sizeof window);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;

    return applicationHints(m_connection, m_atoms, window);
}

} // namespace x11
