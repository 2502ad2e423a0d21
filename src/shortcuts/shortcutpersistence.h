#pragma once

#include "persistence/keyvaluestore.h"
#include "shortcuts/shortcut.h"

// Keeps the user's shortcuts as one JSON array under "Corvel.Shortcuts.v1".
class ShortcutPersistence final
{
public:
    explicit ShortcutPersistence(
        KeyValueStore &store, QString key = QStringLiteral("Corvel.Shortcuts.v1"))
        : m_store(store)
        , m_key(std::move(key))
    { }

    // Empty when nothing valid is stored: one malformed entry discards the whole
    // list, while an entry naming an unknown action drops only that entry.
    [[nodiscard]] ShortcutMap load() const;
    // One entry per action, sorted by the action's raw value.
    [[nodiscard]] Result<void> save(const ShortcutMap &shortcuts);

    // The stored form, without touching the store.
    [[nodiscard]] static QByteArray encode(const ShortcutMap &shortcuts);
    [[nodiscard]] static Result<ShortcutMap> decode(const QByteArray &json);

private:
    KeyValueStore &m_store;
    QString m_key;
};
