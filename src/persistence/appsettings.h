#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

enum class HistoryRetention { oneDay, sevenDays, oneMonth, oneYear, forever };

// Every case in the order offered to the user.
inline constexpr HistoryRetention allHistoryRetentions[]
    = {HistoryRetention::oneDay, HistoryRetention::sevenDays, HistoryRetention::oneMonth,
        HistoryRetention::oneYear, HistoryRetention::forever};

// The age beyond which an item is purged; absent for forever.
[[nodiscard]] std::optional<std::chrono::seconds> maximumAge(HistoryRetention retention);
[[nodiscard]] QString rawValue(HistoryRetention retention);
[[nodiscard]] std::optional<HistoryRetention> historyRetentionFromRaw(const QString &raw);

enum class DefaultPasteBehavior { automatic, copyOnly };

[[nodiscard]] QString rawValue(DefaultPasteBehavior behavior);
[[nodiscard]] std::optional<DefaultPasteBehavior> defaultPasteBehaviorFromRaw(const QString &raw);

struct AppSettings
{
    bool launchAtLogin = false;
    bool soundEnabled = true;
    DefaultPasteBehavior defaultPasteBehavior = DefaultPasteBehavior::automatic;
    bool defaultPlainText = false;
    HistoryRetention retention = HistoryRetention::sevenDays;
    bool hideDuringScreenSharing = true;
    bool linkPreviewsEnabled = true;
    bool ignoreSensitiveContent = true;
    bool ignoreTransientContent = true;
    // Matched without regard to letter case.
    QSet<QString> ignoredBundleIdentifiers;
    bool clearHistoryOnQuit = false;
    bool recordingPaused = false;

    // Compact JSON with all twelve keys.
    [[nodiscard]] QByteArray toJson() const;
    // Strict: all twelve keys with the right types and known enumeration values,
    // or an error; there is no per-field fallback.
    [[nodiscard]] static Result<AppSettings> fromJson(const QByteArray &json);
    // Field by field: a field that cannot be read keeps its default and its key goes
    // into `unreadable`, so one bad value cannot reset the others. Fails only when
    // the document is not a JSON object.
    [[nodiscard]] static Result<AppSettings> fromJsonByField(
        const QByteArray &json, QStringList &unreadable);

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};
