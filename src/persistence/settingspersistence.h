#pragma once

#include "persistence/appsettings.h"
#include "persistence/keyvaluestore.h"

#include <optional>

// Keeps the settings as one JSON document under "Corvel.AppSettings.v1".
class SettingsPersistence final
{
public:
    explicit SettingsPersistence(
        KeyValueStore &store, QString key = QStringLiteral("Corvel.AppSettings.v1"))
        : m_store(store)
        , m_key(std::move(key))
    { }

    struct Loaded
    {
        AppSettings settings;
        // Why the stored value is no settings document at all, when it is not; the
        // defaults then apply.
        std::optional<Error> unreadable;
    };

    // Field by field: a stored field that cannot be read takes its default and the
    // others keep their values; the defaults as a whole only when the stored value is
    // no settings document at all. Nothing is rewritten until the next save.
    [[nodiscard]] Loaded read() const;
    [[nodiscard]] AppSettings load() const { return read().settings; }
    [[nodiscard]] Result<void> save(const AppSettings &settings);

private:
    KeyValueStore &m_store;
    QString m_key;
};

// The window classes (or Wayland app_ids) the user names as terminals besides the
// known ones, which are pasted into with Shift+Insert: a JSON array of strings under
// "Corvel.TerminalClasses.v1", edited by hand. None when nothing usable is stored;
// entries that are not strings are left out, with a warning.
[[nodiscard]] QStringList loadTerminalClasses(
    const KeyValueStore &store, const QString &key = QStringLiteral("Corvel.TerminalClasses.v1"));

// Whether the first-run welcome was acknowledged: "Corvel.OnboardingAcknowledged.v1".
class OnboardingStateStore final
{
public:
    explicit OnboardingStateStore(
        KeyValueStore &store, QString key = QStringLiteral("Corvel.OnboardingAcknowledged.v1"))
        : m_store(store)
        , m_key(std::move(key))
    { }

    [[nodiscard]] bool isAcknowledged() const { return m_store.boolean(m_key); }
    [[nodiscard]] Result<void> acknowledge() { return m_store.setBoolean(m_key, true); }

private:
    KeyValueStore &m_store;
    QString m_key;
};
