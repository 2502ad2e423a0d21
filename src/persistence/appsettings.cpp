/*
 * Writes the settings as one compact JSON object and reads them back. Enum settings are stored
 * under the names rawValue gives, and the FromRaw functions search by those same names, so both
 * directions share one spelling. Both readers first need the text to be a JSON object, then let
 * readFields fill a new AppSettings and report what failed. They differ in what they do with that
 * report: fromJson fails with the first error, while fromJsonByField returns the settings with the
 * names of the unreadable members.
 */
#include "persistence/appsettings.h"

#include "model/jsonreader.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace {

// Writing and reading share these keys. Changing one makes settings already stored under the old
// key read as lacking that member.
constexpr QLatin1StringView launchAtLoginKey("launchAtLogin");
constexpr QLatin1StringView soundEnabledKey("soundEnabled");
constexpr QLatin1StringView defaultPasteBehaviorKey("defaultPasteBehavior");
constexpr QLatin1StringView defaultPlainTextKey("defaultPlainText");
constexpr QLatin1StringView retentionKey("retention");
constexpr QLatin1StringView hideDuringScreenSharingKey("hideDuringScreenSharing");
constexpr QLatin1StringView linkPreviewsEnabledKey("linkPreviewsEnabled");
constexpr QLatin1StringView ignoreSensitiveContentKey("ignoreSensitiveContent");
constexpr QLatin1StringView ignoreTransientContentKey("ignoreTransientContent");
constexpr QLatin1StringView ignoredBundleIdentifiersKey("ignoredBundleIdentifiers");
constexpr QLatin1StringView clearHistoryOnQuitKey("clearHistoryOnQuit");
constexpr QLatin1StringView recordingPausedKey("recordingPaused");

} // namespace

std::optional<std::chrono::seconds> maximumAge(HistoryRetention retention)
{
    // Ages are fixed lengths, not calendar ones: a month is 30 days, or 2,592,000 seconds, and a
    // year is 365 days even when it is a leap year.
    constexpr std::chrono::seconds day = 86400s;
    switch (retention) {
    case HistoryRetention::oneDay:
        return day;
    case HistoryRetention::sevenDays:
        return 7 * day;
    case HistoryRetention::oneMonth:
        return 30 * day;
    case HistoryRetention::oneYear:
        return 365 * day;
    case HistoryRetention::forever:
        // No value means no limit, so callers must test for it before they compute a cutoff.
        return std::nullopt;
    }
    return std::nullopt;
}

QString rawValue(HistoryRetention retention)
{
    switch (retention) {
    case HistoryRetention::oneDay:
        return QStringLiteral("oneDay");
    case HistoryRetention::sevenDays:
        return QStringLiteral("sevenDays");
    case HistoryRetention::oneMonth:
        return QStringLiteral("oneMonth");
    case HistoryRetention::oneYear:
        return QStringLiteral("oneYear");
    case HistoryRetention::forever:
        return QStringLiteral("forever");
    }
    return {};
}

std::optional<HistoryRetention> historyRetentionFromRaw(const QString &raw)
{
    // A retention left out of allHistoryRetentions could be written but not read back. The match
    // is exact, so "OneDay" finds nothing.
    for (HistoryRetention retention : allHistoryRetentions) {
        if (rawValue(retention) == raw)
            return retention;
    }
    return std::nullopt;
}

QString rawValue(DefaultPasteBehavior behavior)
{
    switch (behavior) {
    case DefaultPasteBehavior::automatic:
        return QStringLiteral("automatic");
    case DefaultPasteBehavior::copyOnly:
        return QStringLiteral("copyOnly");
    }
    return {};
}

std::optional<DefaultPasteBehavior> defaultPasteBehaviorFromRaw(const QString &raw)
{
    // A new behavior has to be added to this list as well as to rawValue, or its stored name is
    // reported as unknown.
    for (DefaultPasteBehavior behavior :
        {DefaultPasteBehavior::automatic, DefaultPasteBehavior::copyOnly}) {
        if (rawValue(behavior) == raw)
            return behavior;
    }
    return std::nullopt;
}

QByteArray AppSettings::toJson() const
{
    QJsonArray ignored;
    for (const QString &identifier : ignoredBundleIdentifiers)
        ignored.append(identifier);
    const QJsonObject object {
        {launchAtLoginKey, launchAtLogin},
        {soundEnabledKey, soundEnabled},
        {defaultPasteBehaviorKey, rawValue(defaultPasteBehavior)},
        {defaultPlainTextKey, defaultPlainText},
        {retentionKey, rawValue(retention)},
        {hideDuringScreenSharingKey, hideDuringScreenSharing},
        {linkPreviewsEnabledKey, linkPreviewsEnabled},
        {ignoreSensitiveContentKey, ignoreSensitiveContent},
        {ignoreTransientContentKey, ignoreTransientContent},
        {ignoredBundleIdentifiersKey, ignored},
        {clearHistoryOnQuitKey, clearHistoryOnQuit},
        {recordingPausedKey, recordingPaused},
    };
    return JsonReader::compact(object);
}

namespace {

// Both members are filled together by one lambda in readFields, so firstError is set exactly when
// unreadable has an entry.
struct FieldReport
{
    std::optional<Error> firstError;
    QStringList unreadable;
};

// Reads every field it can into settings, leaving the others as they are. An
// ignored-applications list keeps the entries it can read.
FieldReport readFields(const QJsonObject &object, AppSettings &settings)
{
    FieldReport report;
    // Later failures add their key but not their message; the error kept is the first in reading
    // order, not in the order of the JSON text.
    const auto unreadable = [&report](QLatin1StringView key, const Error &error) {
        if (!report.firstError)
            report.firstError = error;
        report.unreadable.append(QString(key));
    };

    // Pairing each key with a pointer to its field lets one loop read all the booleans. A field is
    // assigned only after its value was read, so a failure leaves it as it was.
    const std::pair<QLatin1StringView, bool *> booleans[] = {
        {launchAtLoginKey, &settings.launchAtLogin},
        {soundEnabledKey, &settings.soundEnabled},
        {defaultPlainTextKey, &settings.defaultPlainText},
        {hideDuringScreenSharingKey, &settings.hideDuringScreenSharing},
        {linkPreviewsEnabledKey, &settings.linkPreviewsEnabled},
        {ignoreSensitiveContentKey, &settings.ignoreSensitiveContent},
        {ignoreTransientContentKey, &settings.ignoreTransientContent},
        {clearHistoryOnQuitKey, &settings.clearHistoryOnQuit},
        {recordingPausedKey, &settings.recordingPaused},
    };
    for (const auto &[key, field] : booleans) {
        if (const auto value = JsonReader::boolean(object, key))
            *field = *value;
        else
            unreadable(key, value.error());
    }

    // Two failures are told apart: the member is missing or not a string, or it is a string that
    // names no known behavior, such as "copyonly".
    if (const auto behavior = JsonReader::string(object, defaultPasteBehaviorKey); !behavior) {
        unreadable(defaultPasteBehaviorKey, behavior.error());
    } else if (const auto known = defaultPasteBehaviorFromRaw(*behavior)) {
        settings.defaultPasteBehavior = *known;
    } else {
        unreadable(defaultPasteBehaviorKey,
            Error(Error::Kind::invalidJson,
                QStringLiteral("unknown paste behavior \"%1\"").arg(*behavior)));
    }

    if (const auto retention = JsonReader::string(object, retentionKey); !retention) {
        unreadable(retentionKey, retention.error());
    } else if (const auto known = historyRetentionFromRaw(*retention)) {
        settings.retention = *known;
    } else {
        unreadable(retentionKey,
            Error(Error::Kind::invalidJson,
                QStringLiteral("unknown retention \"%1\"").arg(*retention)));
    }

    // The list is required like the other members: a missing one arrives as an undefined value,
    // which is not an array and so is reported.
    const auto ignored
        = JsonReader::array(object.value(ignoredBundleIdentifiersKey), ignoredBundleIdentifiersKey);
    if (!ignored) {
        unreadable(ignoredBundleIdentifiersKey, ignored.error());
        // Returning early loses nothing because the list is the last member read; one read after
        // it would be skipped here.
        return report;
    }
    bool skipped = false;
    // For ["a", 5, "b"] both strings are inserted and the number only sets the flag, so the key is
    // reported once however many entries are bad.
    for (const QJsonValue &identifier : *ignored) {
        if (identifier.isString())
            settings.ignoredBundleIdentifiers.insert(identifier.toString());
        else
            skipped = true;
    }
    // A list read in part still counts as unreadable: fromJson then fails, while fromJsonByField
    // keeps the good entries and names the key.
    if (skipped)
        unreadable(ignoredBundleIdentifiersKey,
            Error(Error::Kind::invalidJson,
                QStringLiteral("\"%1\" holds a non-string")
                    .arg(QString(ignoredBundleIdentifiersKey))));
    return report;
}

Result<QJsonObject> settingsObject(const QByteArray &json)
{
    const auto document = JsonReader::parse(json);
    if (!document)
        return std::unexpected(document.error());
    return JsonReader::object(*document, QLatin1StringView("settings"));
}

} // namespace

Result<AppSettings> AppSettings::fromJson(const QByteArray &json)
{
    const auto object = settingsObject(json);
    if (!object)
        return std::unexpected(object.error());
    AppSettings settings;
    const FieldReport report = readFields(*object, settings);
    // One bad member is enough to discard everything read so far, so a caller gets either complete
    // settings or an error.
    if (report.firstError)
        return std::unexpected(*report.firstError);
    return settings;
}

Result<AppSettings> AppSettings::fromJsonByField(const QByteArray &json, QStringList &unreadable)
{
    const auto object = settingsObject(json);
    if (!object)
        return std::unexpected(object.error());
    AppSettings settings;
    // The caller's list is replaced, not added to, and only once the text has proved to be an
    // object; on the error return above it keeps its old contents.
    unreadable = readFields(*object, settings).unreadable;
    return settings;
}
