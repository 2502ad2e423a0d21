#pragma once

#include "persistence/keyvaluestore.h"

#include <QString>

class QVariant;

// The user's own store: $XDG_CONFIG_HOME/Corvel/Corvel.conf in INI form.
class SettingsStore final : public KeyValueStore
{
public:
    SettingsStore();
    // A store backed by the given INI file; tests use it to stay out of the real home.
    explicit SettingsStore(QString fileName);

    [[nodiscard]] QString fileName() const { return m_fileName; }

    [[nodiscard]] bool contains(const QString &key) const override;
    [[nodiscard]] std::optional<QByteArray> data(const QString &key) const override;
    [[nodiscard]] Result<void> setData(const QString &key, const QByteArray &value) override;
    [[nodiscard]] bool boolean(const QString &key) const override;
    [[nodiscard]] Result<void> setBoolean(const QString &key, bool value) override;

private:
    [[nodiscard]] QVariant read(const QString &key) const;
    [[nodiscard]] Result<void> write(const QString &key, const QVariant &value);

    QString m_fileName;
};
