#include "persistence/appsettings.h"

#include "model/jsonreader.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace {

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

Result<AppSettings> AppSettings::fromJson(const QByteArray &json)
{
    const auto document = JsonReader::parse(json);
    if (!document)
        return std::unexpected(document.error());
    const auto object = JsonReader::object(*document, QLatin1StringView("settings"));
    if (!object)
        return std::unexpected(object.error());

    AppSettings settings;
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
        const auto value = JsonReader::boolean(*object, key);
        if (!value)
            return std::unexpected(value.error());
        *field = *value;
    }

    const auto behavior = JsonReader::string(*object, defaultPasteBehaviorKey);
    if (!behavior)
        return std::unexpected(behavior.error());
    const auto knownBehavior = defaultPasteBehaviorFromRaw(*behavior);
    if (!knownBehavior)
        return fail(Error::Kind::invalidJson,
            QStringLiteral("unknown paste behavior \"%1\"").arg(*behavior));
    settings.defaultPasteBehavior = *knownBehavior;

    const auto retention = JsonReader::string(*object, retentionKey);
    if (!retention)
        return std::unexpected(retention.error());
    const auto knownRetention = historyRetentionFromRaw(*retention);
    if (!knownRetention)
        return fail(
            Error::Kind::invalidJson, QStringLiteral("unknown retention \"%1\"").arg(*retention));
    settings.retention = *knownRetention;

    const auto ignored = JsonReader::array(
        object->value(ignoredBundleIdentifiersKey), ignoredBundleIdentifiersKey);
    if (!ignored)
        return std::unexpected(ignored.error());
    for (const QJsonValue &identifier : *ignored) {
        if (!identifier.isString())
            return fail(Error::Kind::invalidJson,
                QStringLiteral("\"%1\" holds a non-string")
                    .arg(QString(ignoredBundleIdentifiersKey)));
        settings.ignoredBundleIdentifiers.insert(identifier.toString());
    }
    return settings;
}
