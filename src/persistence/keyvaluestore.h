#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The small per-user key-value store that settings, shortcuts and the first-run
// flag live in. Values are binary data or booleans.
class KeyValueStore
{
public:
    virtual ~KeyValueStore() = default;

    // Whether anything at all is stored under key.
    [[nodiscard]] virtual bool contains(const QString &key) const = 0;
    // The binary value under key; absent when nothing, or something else, is stored.
    [[nodiscard]] virtual std::optional<QByteArray> data(const QString &key) const = 0;
    [[nodiscard]] virtual Result<void> setData(const QString &key, const QByteArray &value) = 0;
    // False when nothing, or something other than a boolean, is stored.
    [[nodiscard]] virtual bool boolean(const QString &key) const = 0;
    [[nodiscard]] virtual Result<void> setBoolean(const QString &key, bool value) = 0;
};
