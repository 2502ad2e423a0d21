#pragma once

#include "model/error.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The application that was in front when the content was captured.
struct ClipboardSource
{
    // A desktop-entry ID on Linux; absent when no application was known.
    std::optional<QString> bundleIdentifier;
    QString name;

    // The name used when the application could not be told, in the user's language.
    [[nodiscard]] static QString unknownName();
    [[nodiscard]] static ClipboardSource unknown() { return {std::nullopt, unknownName()}; }

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Result<ClipboardSource> fromJson(const QJsonValue &value);

    friend bool operator==(const ClipboardSource &, const ClipboardSource &) = default;
};
