/*
 * Saves the shortcut mapping as a JSON array under one key of a store and reads it back. Loading
 * gives an empty map both when nothing is stored and when the data cannot be decoded; only
 * decode() reports the reason. A malformed entry rejects the whole list, whereas a well-formed one
 * with an unknown action name is skipped.
 */
#include "shortcuts/shortcutpersistence.h"

#include "model/jsonreader.h"

#include <QJsonArray>

#include <algorithm>

ShortcutMap ShortcutPersistence::load() const
{
    const std::optional<QByteArray> stored = m_store.data(m_key);
    if (!stored)
        return {};
    return decode(*stored).value_or(ShortcutMap {});
}

Result<void> ShortcutPersistence::save(const ShortcutMap &shortcuts)
{
    return m_store.setData(m_key, encode(shortcuts));
}

QByteArray ShortcutPersistence::encode(const ShortcutMap &shortcuts)
{
    QList<std::pair<QString, Shortcut>> entries;
    for (auto it = shortcuts.begin(); it != shortcuts.end(); ++it)
        entries.append({rawValue(it.key()), it.value()});
    // QHash iterates in no fixed order; sorting by name gives equal mappings the same bytes.
    std::sort(entries.begin(), entries.end(),
        [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonArray array;
    for (const auto &[action, shortcut] : entries)
        array.append(QJsonObject {
            {QStringLiteral("action"), action}, {QStringLiteral("shortcut"), shortcut.toJson()}});
    return JsonReader::compact(array);
}

Result<ShortcutMap> ShortcutPersistence::decode(const QByteArray &json)
{
    const auto document = JsonReader::parse(json);
    if (!document)
        return std::unexpected(document.error());
    const auto array = JsonReader::array(*document, QLatin1StringView("shortcut list"));
    if (!array)
        return std::unexpected(array.error());

    // Every entry is checked before any is used, so that a damaged list is
    // rejected as a whole.
    QList<std::pair<QString, Shortcut>> entries;
    for (const QJsonValue &element : *array) {
        const auto entry = JsonReader::object(element, QLatin1StringView("shortcut entry"));
        if (!entry)
            return std::unexpected(entry.error());
        const auto action = JsonReader::string(*entry, QLatin1StringView("action"));
        if (!action)
            return std::unexpected(action.error());
        // A missing member yields an undefined value here, and judging it is left to fromJson().
        const QJsonValue shortcutValue = entry->value(QLatin1StringView("shortcut"));
        const auto shortcut = Shortcut::fromJson(shortcutValue);
        if (!shortcut)
            return std::unexpected(shortcut.error());
        entries.append({*action, *shortcut});
    }

    // Names are matched only after the whole list has passed, so an entry for an unknown action
    // still causes rejection if its shortcut is malformed.
    ShortcutMap shortcuts;
    for (const auto &[raw, shortcut] : entries) {
        // A hand-edited list naming an action twice keeps the last entry.
        if (const auto action = shortcutActionFromRaw(raw))
            shortcuts.insert(*action, shortcut);
    }
    return shortcuts;
}
