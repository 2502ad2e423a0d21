#pragma once

#include "model/error.h"

#include <QString>
#include <QtGlobal>

#include <memory>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace wayland {

// Qt's key for an xkb keysym: the keys Qt names, else the upper-case character the
// keysym stands for; 0 for a keysym with neither.
[[nodiscard]] int qtKeyForKeysym(quint32 keysym);

// The keyboard of a surface of Corvel's own, as the compositor describes it: its
// keymap and the modifiers it reports, turned into what Qt's key events carry.
class KeyboardTranslation final
{
public:
    KeyboardTranslation();
    ~KeyboardTranslation();
    KeyboardTranslation(const KeyboardTranslation &) = delete;
    KeyboardTranslation &operator=(const KeyboardTranslation &) = delete;

    // The keymap in xkb's text form, as the compositor sends it.
    [[nodiscard]] Result<void> setKeymap(const QByteArray &text);
    [[nodiscard]] bool hasKeymap() const { return m_state != nullptr; }
    void setModifiers(quint32 depressed, quint32 latched, quint32 locked, quint32 group);

    struct Key
    {
        int qtKey = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint32 keysym = 0;
        bool repeats = false;
    };
    // The key of an evdev code with the modifiers as they are now.
    [[nodiscard]] Key key(quint32 evdevCode) const;
    [[nodiscard]] Qt::KeyboardModifiers modifiers() const;

private:
    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_state = nullptr;
};

} // namespace wayland
