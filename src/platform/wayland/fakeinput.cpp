#include "platform/wayland/fakeinput.h"

#include "fake-input-client-protocol.h"
#include "platform/wayland/waylanddisplay.h"

#include <QList>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

namespace wayland {

namespace {

// Keys arrived with version 4.
constexpr quint32 keysVersion = 4;

} // namespace

Result<std::unique_ptr<FakeInput>> FakeInput::bind(
    const Display &display, const QString &application, const QString &reason)
{
    const auto global = display.global(QByteArrayLiteral("org_kde_kwin_fake_input"));
    if (!global)
        return fail(Error::Kind::windowSystem,
            QStringLiteral("the compositor offers no fake input (KDE grants "
                           "org_kde_kwin_fake_input to a program whose desktop entry lists it)"));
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
    return std::unique_ptr<FakeInput>(new FakeInput(input));
}

FakeInput::FakeInput(org_kde_kwin_fake_input *input)
    : m_input(input)
{ }

FakeInput::~FakeInput()
{
    // The protocol has no destructor request: the proxy alone goes.
    org_kde_kwin_fake_input_destroy(m_input);
}

void FakeInput::key(quint32 code, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(
        m_input, code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void FakeInput::press(PasteChord chord)
{
    // KWin follows the modifiers from the keys themselves, through the seat's keymap.
    QList<quint32> modifiers;
    quint32 code = KEY_V;
    switch (chord) {
    case PasteChord::ctrlV:
        modifiers = {KEY_LEFTCTRL};
        break;
    case PasteChord::ctrlShiftV:
        modifiers = {KEY_LEFTCTRL, KEY_LEFTSHIFT};
        break;
    case PasteChord::ctrlAltV:
        modifiers = {KEY_LEFTCTRL, KEY_LEFTALT};
        break;
    case PasteChord::shiftInsert:
        modifiers = {KEY_LEFTSHIFT};
        code = KEY_INSERT;
        break;
    }
    for (const quint32 modifier : std::as_const(modifiers))
        key(modifier, true);
    key(code, true);
    key(code, false);
    for (auto modifier = modifiers.crbegin(); modifier != modifiers.crend(); ++modifier)
        key(*modifier, false);
}

} // namespace wayland
