#pragma once

#include "persistence/keyvaluestore.h"

#include <QSettings>

// The user's own store: $XDG_CONFIG_HOME/Corvel/Corvel.conf in INI form.
class SettingsStore final : public KeyValueStore
{
public:
    SettingsStore();
    // A store backed by the given INI file; tests use it to stay out of the real home.
    explicit SettingsStore(const QString &fileName);

    [[nodiscard]] QString fileName() const { return m_settings.fileName(); }

    [[nodiscard]] std::optional<QByteArray> data(const QString &key) const override;
    [[nodiscard]] Result<void> setData(const QString &key, const QByteArray &value) override;
    [[nodiscard]] bool boolean(const QString &key) const override;
    [[nodiscard]] Result<void> setBoolean(const QString &key, bool value) override;

private:
    Result<void> write(const QString &key, const QVariant &value);

    QSettings m_settings;
};
