#pragma once

#include "persistence/keyvaluestore.h"

#include <QHash>

// Passes everything on to another store and counts the writes under each key, so
// that a test can tell how often something was saved.
class CountingKeyValueStore final : public KeyValueStore
{
public:
    explicit CountingKeyValueStore(KeyValueStore &store)
        : m_store(store)
    { }

    [[nodiscard]] int writes(const QString &key) const { return m_writes.value(key); }

    [[nodiscard]] bool contains(const QString &key) const override { return m_store.contains(key); }
    [[nodiscard]] std::optional<QByteArray> data(const QString &key) const override
    {
        return m_store.data(key);
    }
    [[nodiscard]] Result<void> setData(const QString &key, const QByteArray &value) override
    {
        ++m_writes[key];
        return m_store.setData(key, value);
    }
    [[nodiscard]] bool boolean(const QString &key) const override { return m_store.boolean(key); }
    [[nodiscard]] Result<void> setBoolean(const QString &key, bool value) override
    {
        ++m_writes[key];
        return m_store.setBoolean(key, value);
    }

private:
    KeyValueStore &m_store;
    QHash<QString, int> m_writes;
};
