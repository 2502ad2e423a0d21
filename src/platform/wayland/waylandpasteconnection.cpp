/*
 * Holds one Wayland connection with a seat, a window list and a key poster, and drops them
 * together when the connection fails. The constructor binds what the compositor offers and a
 * roundtrip fetches the first window states; after that a socket notifier drives processEvents(),
 * and flush() writes the requests. An activation is followed by a sync, whose answer reaches
 * synced() through a C callback. A failed dispatch, flush or first roundtrip ends in lose(), which
 * clears the pointers, so they must be tested again after a step that reads or writes.
 */
#include "platform/wayland/waylandpasteconnection.h"

#include "platform/wayland/fakeinput.h"
#include "platform/wayland/foreigntoplevels.h"
#include "platform/wayland/plasmawindows.h"
#include "platform/wayland/virtualkeyboard.h"
#include "platform/wayland/waylanddisplay.h"
#include "platform/wayland/waylandlog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <wayland-client.h>

namespace {

// The data pointer is the Pending that activate() gave to wl_callback_add_listener. synced() frees
// it, so nothing may use it afterwards.
void callbackDone(void *data, wl_callback *, uint32_t)
{
    auto *pending = static_cast<WaylandPasteConnection::Pending *>(data);
    pending->connection->synced(pending);
}

// libwayland keeps a pointer to this table, not a copy, so it must outlive the callbacks it is set
// on.
const wl_callback_listener syncListener {&callbackDone};

// A virtual keyboard where the compositor offers one (wlroots), else KWin's fake input.
Result<std::unique_ptr<wayland::KeyPoster>> pasteKeys(
    const wayland::Display &display, wl_seat *seat)
{
    // What is advertised decides: if the manager is there but the keyboard cannot be created, that
    // error is returned and fake input is not tried.
    if (display.global(QByteArrayLiteral("zwp_virtual_keyboard_manager_v1"))) {
        auto keyboard = wayland::VirtualKeyboard::create(display, seat);
        if (!keyboard)
            return std::unexpected(keyboard.error());
        return std::unique_ptr<wayland::KeyPoster>(std::move(*keyboard));
    }
    // KWin may show these to the user when it asks whether to let Corvel type.
    auto input = wayland::FakeInput::bind(display, seat, QStringLiteral("Corvel"),
        QCoreApplication::translate(
            "WaylandPasteConnection", "在你选中一条记录后，把它粘贴到你之前所在的窗口"));
    if (!input)
        return std::unexpected(input.error());
    return std::unique_ptr<wayland::KeyPoster>(std::move(*input));
}

} // namespace

WaylandPasteConnection::WaylandPasteConnection(const QString &displayName, QObject *parent)
    : QObject(parent)
{
    auto display = wayland::Display::open(displayName);
    if (!display) {
        m_error = display.error();
        return;
    }
    m_display = std::move(*display);
    // Version 1 of wl_seat has no release request (it came with version 5), so wl_seat_destroy is
    // enough to drop the seat.
    m_seat = static_cast<wl_seat *>(m_display->bind(&wl_seat_interface, 1));
    if (!m_seat) {
        m_error = Error(Error::Kind::windowSystem, QStringLiteral("the compositor has no seat"));
        return;
    }
    // wlroots' protocols where the compositor has them, else KDE's.
    m_toplevels = wayland::ForeignToplevels::bind(*m_display);
    if (!m_toplevels)
        m_toplevels = wayland::PlasmaWindows::bind(*m_display);
    if (m_toplevels)
        m_toplevels->setChanged([this] { Q_EMIT toplevelsChanged(); });
    else
        m_error = Error(Error::Kind::windowSystem,
            QStringLiteral("the compositor offers no window list (foreign-toplevel management "
                           "or KDE's window management)"));
    // Tried even without a window list, but that error was recorded first and is the one kept when
    // both fail.
    auto keyboard = pasteKeys(*m_display, m_seat);
    if (keyboard)
        m_keyboard = std::move(*keyboard);
    else if (!m_error)
        m_error = keyboard.error();
    m_notifier
        = new QSocketNotifier(wl_display_get_fd(m_display->display()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandPasteConnection::processEvents);
    // The toplevels as they are now, and the keyboard in place before anything is posted.
    if (wl_display_roundtrip(m_display->display()) < 0)
        lose(m_display->failure().value_or(QString()));
}

WaylandPasteConnection::~WaylandPasteConnection()
{
    // The proxies go before m_display, which is destroyed with the members after this body.
    // Activations still waiting are dropped without calling done.
    for (Pending *pending : std::as_const(m_pending)) {
        wl_callback_destroy(pending->callback);
        delete pending;
    }
    m_keyboard.reset();
    m_toplevels.reset();
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_display)
        static_cast<void>(m_display->flush());
}

bool WaylandPasteConnection::canActivate() const
{
    // The seat needs no test: without one the constructor returns before it binds a window list,
    // and lose() clears both.
    return m_display && m_toplevels;
}

bool WaylandPasteConnection::canPostKeys() const
{
    return m_display && m_keyboard;
}

std::optional<std::pair<WaylandPasteConnection::Id, QString>> WaylandPasteConnection::activated()
{
    if (!canActivate())
        return std::nullopt;
    // Reading may find the connection dead and reset m_toplevels through lose(), hence the second
    // test below.
    processEvents();
    return m_toplevels ? m_toplevels->activated() : std::nullopt;
}

QList<ApplicationHints> WaylandPasteConnection::runningApplications()
{
    if (!canActivate())
        return {};
    processEvents();
    return m_toplevels ? m_toplevels->applications() : QList<ApplicationHints> {};
}

bool WaylandPasteConnection::isOpen(Id id) const
{
    // Answers from what has been dispatched so far and reads nothing itself; after lose() no
    // window counts as open.
    return m_toplevels && m_toplevels->isOpen(id);
}

bool WaylandPasteConnection::isActivated(Id id) const
{
    return m_toplevels && m_toplevels->isActivated(id);
}

// done is not called when canActivate() is false or the connection is lost before the sync is
// answered, so a caller must not wait on it alone.
void WaylandPasteConnection::activate(Id id, std::function<void()> done)
{
    if (!canActivate())
        return;
    m_toplevels->activate(id, m_seat);
    // The compositor answers the sync after the activation: what it changed has come
    // by then.
    auto *pending = new Pending {this, wl_display_sync(m_display->display()), std::move(done)};
    wl_callback_add_listener(pending->callback, &syncListener, pending);
    m_pending.append(pending);
    flush();
}

void WaylandPasteConnection::synced(Pending *pending)
{
    // Unlisted and freed before done runs: done may start another activation or lose the
    // connection, and lose() would free a listed entry a second time.
    m_pending.removeOne(pending);
    wl_callback_destroy(pending->callback);
    const std::function<void()> done = std::move(pending->done);
    delete pending;
    if (done)
        done();
}

bool WaylandPasteConnection::post(PasteChord chord)
{
    if (!canPostKeys())
        return false;
    m_keyboard->press(chord);
    flush();
    // flush() resets m_display through lose() when it fails. True means that the press was queued
    // on a live connection, not that a window received it.
    return m_display != nullptr;
}

void WaylandPasteConnection::processEvents()
{
    if (m_display && !m_display->dispatch())
        lose(m_display->failure().value_or(QString()));
    else
        flush();
}

void WaylandPasteConnection::flush()
{
    // A full socket drains as the compositor reads; the next flush sends the rest.
    if (m_display && m_display->flush() == wayland::Display::Flush::failed)
        lose(m_display->failure().value_or(QString()));
}

// All is cleared before the signal at the end, so a listener that asks isOpen() gets false.
void WaylandPasteConnection::lose(const QString &why)
{
    qCWarning(corvelWayland, "The paste connection to the Wayland compositor was lost (%s)",
        qUtf8Printable(why));
    m_error = Error(Error::Kind::windowSystem, why);
    // Activations still waiting get no answer from here; their targets time out.
    for (Pending *pending : std::as_const(m_pending)) {
        wl_callback_destroy(pending->callback);
        delete pending;
    }
    m_pending.clear();
    if (m_notifier) {
        // lose() can run inside the notifier's own activated signal, so the notifier is disabled
        // now and deleted later from the event loop.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    // The proxies must be destroyed while their wl_display still exists, so m_display is reset
    // after them.
    m_keyboard.reset();
    m_toplevels.reset();
    if (m_seat)
        wl_seat_destroy(std::exchange(m_seat, nullptr));
    // The objects died with the connection; only the connection itself is freed.
    m_display.reset();
    Q_EMIT toplevelsChanged();
}
