/*
 * Sends a paste chord to the compositor as if typed on a keyboard attached to a seat. create()
 * compiles a fixed US keymap, finds the chords' key codes and modifier masks in it, and uploads
 * that same keymap, so the codes sent later mean to the compositor what they meant here. press()
 * then plays one chord from the stored codes and masks, each modifier key followed by the state it
 * leaves. Requests are only queued: nothing here flushes the connection.
 */
#include "platform/wayland/virtualkeyboard.h"

#include "platform/wayland/keymapkeys.h"
#include "platform/wayland/waylanddisplay.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace wayland {

namespace {

// The freeing function is a template argument, so the deleter has no state and each early return
// in create() still drops its reference.
template<typename T, void (*Free)(T *)> struct Freed
{
    void operator()(T *object) const { Free(object); }
};
using Context = std::unique_ptr<xkb_context, Freed<xkb_context, &xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, Freed<xkb_keymap, &xkb_keymap_unref>>;

// The index becomes a bit: index 2 gives mask 4. A name the keymap lacks gives 0, which create()
// refuses, rather than a shift by an invalid index.
quint32 maskOf(xkb_keymap *keymap, const char *name)
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : quint32(1) << index;
}

// The keymap's text in a sealed memory file, as the protocol hands it over.
Result<int> keymapFile(const QByteArray &text)
{
    // Without MFD_ALLOW_SEALING the seals added at the end would be refused.
    const int fd = ::memfd_create("corvel-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return fail(Error::Kind::windowSystem,
            QStringLiteral("cannot make the keymap file: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // The compositor reads it including the terminating NUL.
    qsizetype written = 0;
    // Runs to size() inclusive, since QByteArray keeps a NUL after its data: a text of 10 bytes
    // writes 11.
    while (written <= text.size()) {
        const ssize_t count
            = ::write(fd, text.constData() + written, size_t(text.size() + 1 - written));
        if (count < 0 && errno == EINTR)
            continue;
        // A write of nothing counts as failure too, else the loop could spin for ever.
        if (count <= 0) {
            // Kept before close(), which may overwrite errno.
            const int error = errno;
            ::close(fd);
            return fail(Error::Kind::windowSystem,
                QStringLiteral("cannot write the keymap file: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(error))));
        }
        written += count;
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // The descriptor now belongs to the caller, who must close it.
    return fd;
}

// Milliseconds since the first call; the count wraps after about 49 days.
quint32 now()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return quint32(clock.elapsed());
}

} // namespace

Result<std::unique_ptr<VirtualKeyboard>> VirtualKeyboard::create(
    const Display &display, wl_seat *seat)
{
    auto *manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
        display.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!manager)
        return fail(
            Error::Kind::windowSystem, QStringLiteral("the compositor offers no virtual keyboard"));

    // XKB_DEFAULT_* variables are ignored, so the user's environment cannot alter the layout.
    const Context context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    const xkb_rule_names names {"evdev", "pc105", "us", "", ""};
    // A missing context ends in the same error as a keymap that does not compile.
    const Keymap keymap(context
            ? xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
            : nullptr);
    if (!keymap) {
        zwp_virtual_keyboard_manager_v1_destroy(manager);
        return fail(Error::Kind::windowSystem,
            QStringLiteral("cannot compile a US keymap (is xkb-data installed?)"));
    }
    const std::optional<ChordKeys> codes = ChordKeys::of(keymap.get());
    Keys keys;
    if (codes) {
        keys.control = codes->control;
        keys.shift = codes->shift;
        keys.alt = codes->alt;
        keys.v = codes->v;
        keys.insert = codes->insert;
    }
    keys.controlMask = maskOf(keymap.get(), XKB_MOD_NAME_CTRL);
    keys.shiftMask = maskOf(keymap.get(), XKB_MOD_NAME_SHIFT);
    keys.altMask = maskOf(keymap.get(), XKB_MOD_NAME_ALT);
    // With a zero mask the modifier would never show in the state sent, and the chord would arrive
    // as a bare key.
    if (!codes || !keys.controlMask || !keys.shiftMask || !keys.altMask) {
        zwp_virtual_keyboard_manager_v1_destroy(manager);
        return fail(Error::Kind::windowSystem,
            QStringLiteral("the US keymap lacks a key of the paste chords"));
    }

    char *text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    const QByteArray keymapText(text ? text : "");
    std::free(text);
    const Result<int> fd = keymapFile(keymapText);
    if (!fd) {
        zwp_virtual_keyboard_manager_v1_destroy(manager);
        return std::unexpected(fd.error());
    }

    zwp_virtual_keyboard_v1 *keyboard
        = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    // Must precede every key and modifiers request, which the protocol rejects without a keymap.
    // The size counts the NUL keymapFile() wrote. libwayland duplicates the descriptor while
    // queuing, so ours can be closed at once.
    zwp_virtual_keyboard_v1_keymap(
        keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, *fd, quint32(keymapText.size() + 1));
    ::close(*fd);
    // The keyboard lives on without its manager.
    zwp_virtual_keyboard_manager_v1_destroy(manager);
    return std::unique_ptr<VirtualKeyboard>(new VirtualKeyboard(keyboard, keys));
}

VirtualKeyboard::VirtualKeyboard(zwp_virtual_keyboard_v1 *keyboard, Keys keys)
    : m_keyboard(keyboard)
    , m_keys(keys)
{ }

// This sends a request, so the connection must outlive the keyboard.
VirtualKeyboard::~VirtualKeyboard()
{
    zwp_virtual_keyboard_v1_destroy(m_keyboard);
}

void VirtualKeyboard::key(quint32 code, bool pressed)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, now(), code,
        pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

// With masks 4 for control and 1 for shift, ctrlShiftV sends states 4 and 5, then V down and up,
// then 4 and 0.
void VirtualKeyboard::press(PasteChord chord)
{
    struct Modifier
    {
        quint32 code;
        quint32 mask;
    };
    QList<Modifier> modifiers;
    quint32 code = m_keys.v;
    switch (chord) {
    case PasteChord::ctrlV:
        modifiers = {{m_keys.control, m_keys.controlMask}};
        break;
    case PasteChord::ctrlShiftV:
        modifiers = {{m_keys.control, m_keys.controlMask}, {m_keys.shift, m_keys.shiftMask}};
        break;
    case PasteChord::ctrlAltV:
        modifiers = {{m_keys.control, m_keys.controlMask}, {m_keys.alt, m_keys.altMask}};
        break;
    case PasteChord::shiftInsert:
        modifiers = {{m_keys.shift, m_keys.shiftMask}};
        code = m_keys.insert;
        break;
    }
    // The compositor takes the modifier state from the modifiers request alone, not
    // from the keys: each key goes with the state it leaves.
    quint32 held = 0;
    for (const Modifier &modifier : modifiers) {
        key(modifier.code, true);
        held |= modifier.mask;
        // The zeros are latched modifiers, locked modifiers and layout group, so no Caps Lock
        // colours the chord.
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, held, 0, 0, 0);
    }
    key(code, true);
    key(code, false);
    // Released in reverse order, ending at state 0 so that no modifier stays held.
    for (auto modifier = modifiers.crbegin(); modifier != modifiers.crend(); ++modifier) {
        key(modifier->code, false);
        held &= ~modifier->mask;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, held, 0, 0, 0);
    }
}

} // namespace wayland
