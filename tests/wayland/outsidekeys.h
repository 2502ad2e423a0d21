#pragma once

#include "headlesscompositor.h"
#include "platform/wayland/fakeinput.h"
#include "platform/wayland/waylanddisplay.h"

#include <QHash>
#include <QProcess>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

namespace WaylandTest {

// Presses the keys (evdev codes: Return, the arrows) one after the other for whatever
// has the focus, from outside Corvel: wtype on sway, KWin's fake input under KWin
// (granted to the test program).
inline bool pressKeys(const QList<quint32> &codes)
{
    if (!HeadlessCompositor::isKWin()) {
        static const QHash<quint32, QString> names {{KEY_ENTER, QStringLiteral("Return")},
            {KEY_RIGHT, QStringLiteral("Right")}, {KEY_LEFT, QStringLiteral("Left")}};
        QStringList arguments;
        for (const quint32 code : codes)
            arguments << QStringLiteral("-k") << names.value(code);
        return QProcess::execute(QStringLiteral("wtype"), arguments) == 0;
    }
    auto display = wayland::Display::open();
    if (!display)
        return false;
    auto input = wayland::FakeInput::bind(
        **display, nullptr, QStringLiteral("Corvel tests"), QStringLiteral("pressing keys"));
    if (!input)
        return false;
    for (const quint32 code : codes) {
        (*input)->key(code, true);
        (*input)->key(code, false);
    }
    return wl_display_roundtrip((*display)->display()) >= 0;
}

} // namespace WaylandTest
