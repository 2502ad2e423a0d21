/*
 * Types paste chords into the focused window through KWin's fake input protocol. bind() checks the
 * advertised version, authenticates and, given a seat, listens to its keyboard purely for the
 * keymap. Each keymap that arrives is compiled in keymapChanged(), which updates the key codes in
 * m_keys; press() reads those codes and sends the chord as single key() events. Until a first
 * keymap has been dispatched, press() uses the default codes of ChordKeys.
 */
#include "platform/wayland/fakeinput.h"

#include "fake-input-client-protocol.h"
#include "platform/wayland/waylanddisplay.h"

#include <QList>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace wayland {

namespace {

// Keys arrived with version 4.
constexpr quint32 keysVersion = 4;

// The received fd belongs to the client, so it is closed here for every format, also one that is
// not read. keymapChanged() therefore must not close it.
void keymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size)
{
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
        static_cast<FakeInput *>(data)->keymapChanged(fd, size);
    ::close(fd);
}

// The empty handlers are required: libwayland aborts the program when an event arrives whose
// listener entry is null.
void enter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) { }

void leave(void *, wl_keyboard *, uint32_t, wl_surface *) { }

void key(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) { }

void modifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { }

void repeatInfo(void *, wl_keyboard *, int32_t, int32_t) { }

const wl_keyboard_listener keyboardListener {
    &keymap, &enter, &leave, &key, &modifiers, &repeatInfo};

} // namespace

Result<std::unique_ptr<FakeInput>> FakeInput::bind(
    const Display &display, wl_seat *seat, const QString &application, const QString &reason)
{
    const auto global = display.global(QByteArrayLiteral("org_kde_kwin_fake_input"));
    if (!global)
        return fail(Error::Kind::windowSystem,
            QStringLiteral("the compositor offers no fake input (KDE grants "
                           "org_kde_kwin_fake_input to a program whose desktop entry lists it)"));
    // Checked before binding, since asking for a version above the advertised one is a protocol
    // error. A compositor with version 3 is refused here; one with 5 is bound at 4.
    if (global->version < keysVersion)
        return fail(Error::Kind::windowSystem,
            QStringLiteral("the compositor's fake input is version %1, without keys")
                .arg(global->version));
    auto *input = static_cast<org_kde_kwin_fake_input *>(
        display.bind(&org_kde_kwin_fake_input_interface, keysVersion));
    if (!input)
        return fail(Error::Kind::windowSystem, QStringLiteral("cannot bind the fake input"));
    // KWin drops every event of a client that has not authenticated first.
    org_kde_kwin_fake_input_authenticate(
        input, application.toUtf8().constData(), reason.toUtf8().constData());
    // From here on the object owns the proxy. The constructor is private, which rules out
    // std::make_unique.
    std::unique_ptr<FakeInput> fake(new FakeInput(input));
    if (seat) {
        fake->m_keyboard = wl_seat_get_keyboard(seat);
        // The listener keeps the raw address. Returning the unique_ptr moves only the ownership,
        // so that address stays right until the destructor destroys the keyboard.
        wl_keyboard_add_listener(fake->m_keyboard, &keyboardListener, fake.get());
    }
    return fake;
}

FakeInput::FakeInput(org_kde_kwin_fake_input *input)
    : m_input(input)
{ }

FakeInput::~FakeInput()
{
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    // The protocol has no destructor request: the proxy alone goes.
    org_kde_kwin_fake_input_destroy(m_input);
}

void FakeInput::keymapChanged(int fd, quint32 size)
{
    // A size of 0 makes mmap fail, which leaves the known keys as they are.
    void *text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text == MAP_FAILED)
        return;
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    // The announced size counts the closing NUL, which is not part of the text; strnlen leaves it
    // out and never reads past the mapping. The compiled keymap does not refer to the text, so the
    // mapping can go right afterwards.
    xkb_keymap *keymap = context
        ? xkb_keymap_new_from_buffer(context, static_cast<const char *>(text),
            strnlen(static_cast<const char *>(text), size), XKB_KEYMAP_FORMAT_TEXT_V1,
            XKB_KEYMAP_COMPILE_NO_FLAGS)
        : nullptr;
    ::munmap(text, size);
    // A keymap without one of the keys keeps those known before.
    if (keymap) {
        if (const auto keys = ChordKeys::of(keymap))
            m_keys = *keys;
        xkb_keymap_unref(keymap);
    }
    if (context)
        xkb_context_unref(context);
}

void FakeInput::key(quint32 code, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(
        m_input, code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

// For ctrlShiftV the events are control down, shift down, V down, V up, shift up, control up. They
// are only queued, so the caller has to flush.
void FakeInput::press(PasteChord chord)
{
    // KWin follows the modifiers from the keys themselves, through the seat's keymap.
    QList<quint32> modifiers;
    quint32 code = m_keys.v;
    switch (chord) {
    case PasteChord::ctrlV:
        modifiers = {m_keys.control};
        break;
    case PasteChord::ctrlShiftV:
        modifiers = {m_keys.control, m_keys.shift};
        break;
    case PasteChord::ctrlAltV:
        modifiers = {m_keys.control, m_keys.alt};
        break;
    case PasteChord::shiftInsert:
        modifiers = {m_keys.shift};
        code = m_keys.insert;
        break;
    }
    for (const quint32 modifier : std::as_const(modifiers))
        key(modifier, true);
    key(code, true);
    key(code, false);
    // Releases in reverse order, so the modifier pressed first is held longest and encloses the
    // others.
    for (auto modifier = modifiers.crbegin(); modifier != modifiers.crend(); ++modifier)
        key(*modifier, false);
}

} // namespace wayland
