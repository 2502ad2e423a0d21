/*
 * Maps a shortcut action to a hot-key id and back by its place in allShortcutActions, so
 * reordering that array changes which action an id means.
 */
#include "shortcuts/shortcutregistering.h"

#include <algorithm>
#include <iterator>

HotKeyIdentifier hotKeyIdentifier(ShortcutAction action)
{
    const auto position
        = std::find(std::begin(allShortcutActions), std::end(allShortcutActions), action)
        - std::begin(allShortcutActions);
    return {hotKeySignature, quint32(position) + 1};
}

std::optional<ShortcutAction> actionForHotKeyId(quint32 id)
{
    if (id < 1 || id > std::size(allShortcutActions))
        return std::nullopt;
    return allShortcutActions[id - 1];
}
