/*
 * Holds global shortcuts as key grabs on the root window and turns the presses that come back into
 * a queued pressed signal. A combination is grabbed once per lock variant, since the server
 * matches modifiers exactly, and shortcuts that come down to the same keycode and mask share one
 * set of server grabs. Events arrive through a filter on the application; releases are remembered
 * so that the next press can be told from auto-repeat.
 */
#include "platform/x11/x11shortcutregistrar.h"

#include "platform/x11/x11modifiermasks.h"
#include "shortcuts/keypositions.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

class X11ShortcutRegistrar::PressFilter final : public QAbstractNativeEventFilter
{
public:
    explicit PressFilter(X11ShortcutRegistrar &owner)
        : m_owner(owner)
    { }

    // Returning true keeps the event from Qt. That happens only for a press that handleKeyPress()
    // matches to a grab; releases are noted and passed on.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks an event sent by another client, so the type is in the lower seven:
        // 0x82 becomes 2, a key press.
        const quint8 type = event->response_type & ~0x80;
        if (type == XCB_KEY_RELEASE) {
            const auto *release = reinterpret_cast<const xcb_key_release_event_t *>(event);
            m_owner.handleKeyRelease(release->detail, release->time);
            return false;
        }
        if (type != XCB_KEY_PRESS)
            return false;
        const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
        return m_owner.handleKeyPress(press->detail, press->state, press->event, press->time);
    }

private:
    X11ShortcutRegistrar &m_owner;
};

namespace {

// The modifier bits of an event state; the higher ones are mouse buttons.
constexpr quint16 modifierStateBits = 0xff;

// Counts down to the display's default screen: for screen 1 the first pass leaves 0 and the second
// root is returned. XCB_WINDOW_NONE, when no screen matches, makes grab() refuse.
xcb_window_t defaultRootWindow(xcb_connection_t *connection, Display *display)
{
    int screen = display ? XDefaultScreen(display) : 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), --screen) {
        if (screen == 0)
            return it.data->root;
    }
    return XCB_WINDOW_NONE;
}

} // namespace

X11ShortcutRegistrar::X11ShortcutRegistrar(QObject *parent)
    : ShortcutRegistering(parent)
    , m_filter(std::make_unique<PressFilter>(*this))
{
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    m_root = defaultRootWindow(m_connection, x11->display());
    qGuiApp->installNativeEventFilter(m_filter.get());
}

X11ShortcutRegistrar::~X11ShortcutRegistrar()
{
    // Once the application is gone its connection is closed, and the grabs with it.
    if (!m_connection || !qGuiApp)
        return;
    qGuiApp->removeNativeEventFilter(m_filter.get());
    // A copy of the keys, as unregisterShortcut() erases from m_grabs while the loop runs.
    const QList<Shortcut> held = m_grabs.keys();
    for (const Shortcut &shortcut : held)
        unregisterShortcut(shortcut);
}

// The callback, when there is one, runs before this returns.
void X11ShortcutRegistrar::registerShortcut(
    const Shortcut &shortcut, ShortcutAction action, Registered registered)
{
    const bool grabbed = grab(shortcut, action);
    if (registered)
        registered(grabbed);
}

bool X11ShortcutRegistrar::grab(const Shortcut &shortcut, ShortcutAction action)
{
    // Registering a held shortcut again only changes the action it triggers; the server is not
    // asked.
    if (const auto held = m_grabs.find(shortcut); held != m_grabs.end()) {
        held->identifier = hotKeyIdentifier(action);
        return true;
    }
    if (!m_connection || m_root == XCB_WINDOW_NONE)
        return false;
    const std::optional<quint32> keycode = KeyPositions::xKeycode(shortcut.keyCode);
    if (!keycode)
        return false;

    // The NumLock bit found here is stored with the grab, so that handleKeyPress() strips the same
    // bit the variants were made with.
    const X11ModifierMasks masks = X11ModifierMasks::query(m_connection);
    Grab grab {hotKeyIdentifier(action), quint8(*keycode), masks.forModifiers(shortcut.modifiers),
        masks.numLock, {}};
    // The keys already belong to another shortcut here, so its variants are copied and no request
    // is sent. unregisterShortcut() counts on both entries listing them, as either may be the last
    // to go.
    if (const Grab *sameCombination = grabOfCombination(grab.keycode, grab.mask)) {
        grab.variants = sameCombination->variants;
        m_grabs.insert(shortcut, grab);
        return true;
    }

    // Send every grab first and then collect the answers: one round trip, not four.
    const QList<quint16> variants = masks.lockVariants(grab.mask);
    std::vector<xcb_void_cookie_t> cookies;
    for (quint16 variant : variants) {
        cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, variant, grab.keycode,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (qsizetype index = 0; index < variants.size(); ++index) {
        // BadAccess: another client holds this combination. Any other error
        // refuses it just the same.
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookies[size_t(index)])) {
            refused = true;
            std::free(error);
        } else {
            grab.variants.append(variants[index]);
        }
    }
    // All or nothing: grab.variants lists only what was granted, so if two of four variants were
    // refused, the other two are released and nothing is recorded.
    if (refused) {
        ungrab(grab.keycode, grab.variants);
        return false;
    }
    m_grabs.insert(shortcut, grab);
    return true;
}

void X11ShortcutRegistrar::unregisterShortcut(const Shortcut &shortcut)
{
    const auto held = m_grabs.find(shortcut);
    if (held == m_grabs.end())
        return;
    // Copied and erased first, so that grabOfCombination() finds only other shortcuts. The
    // server's grabs are released with the last one that uses them.
    const Grab grab = *held;
    m_grabs.erase(held);
    if (!grabOfCombination(grab.keycode, grab.mask))
        ungrab(grab.keycode, grab.variants);
}

bool X11ShortcutRegistrar::handleKeyPress(
    quint8 keycode, quint16 state, quint32 window, quint32 time)
{
    if (window != m_root)
        return false;
    for (const Grab &grab : std::as_const(m_grabs)) {
        // Mouse buttons and locks are dropped before comparing. With the usual masks, Ctrl+Alt
        // with CapsLock and NumLock on arrives as 0x1e, and 0x0c is left to match.
        const quint16 held
            = state & modifierStateBits & ~quint16(XCB_MOD_MASK_LOCK | grab.numLockMask);
        if (grab.keycode != keycode || held != grab.mask)
            continue;
        // The server repeats a held key as a release and a press with the same time
        // stamp; the hot key acts once per real press.
        const bool repeated
            = m_lastRelease && m_lastRelease->keycode == keycode && m_lastRelease->time == time;
        // Used up by this press, repeated or not. A release and press both at 5000 are a repeat,
        // which is swallowed without a signal; a press at 5040 after that release is a new one.
        m_lastRelease.reset();
        if (repeated)
            return true;
        // Deliver after the event dispatch has returned, never from inside it.
        const quint32 id = grab.identifier.id;
        // The registrar is the context object, so a call still queued when it is destroyed is
        // dropped. The ID is copied because the grab may be gone by then.
        QMetaObject::invokeMethod(
            this, [this, id] { Q_EMIT pressed(id); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

// Each release replaces the one before, whatever its key, as only the latest is compared with the
// next matching press.
void X11ShortcutRegistrar::handleKeyRelease(quint8 keycode, quint32 time)
{
    m_lastRelease = Release {keycode, time};
}

const X11ShortcutRegistrar::Grab *X11ShortcutRegistrar::grabOfCombination(
    quint8 keycode, quint16 mask) const
{
    // A linear search, as m_grabs is keyed by shortcut and not by what the server sees.
    for (const Grab &grab : m_grabs) {
        if (grab.keycode == keycode && grab.mask == mask)
            return &grab;
    }
    return nullptr;
}

void X11ShortcutRegistrar::ungrab(quint8 keycode, const QList<quint16> &variants)
{
    // Waiting for the answers means the combination is free for other programs
    // once this returns.
    std::vector<xcb_void_cookie_t> cookies;
    for (quint16 variant : variants)
        cookies.push_back(xcb_ungrab_key_checked(m_connection, keycode, m_root, variant));
    // The check returns null on success, which free() accepts; an error is dropped, as the caller
    // could do nothing with it.
    for (xcb_void_cookie_t cookie : cookies)
        std::free(xcb_request_check(m_connection, cookie));
}
