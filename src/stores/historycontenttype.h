#pragma once

#include "model/clipboardpayload.h"

#include <QString>

#include <array>
#include <optional>

// The content-type filter of the history search. The order of the cases is the
// order of the type menu; each case's raw value is its title there.
enum class HistoryContentType {
    all,
    text,
    url,
    image,
    files,
};

// Every case, in menu order.
inline constexpr std::array<HistoryContentType, 5> allHistoryContentTypes {
    HistoryContentType::all,
    HistoryContentType::text,
    HistoryContentType::url,
    HistoryContentType::image,
    HistoryContentType::files,
};

// The stored form, which is also the menu's title in the source texts.
[[nodiscard]] QString rawValue(HistoryContentType type);
// The title shown in the type menu, in the user's language.
[[nodiscard]] QString menuTitle(HistoryContentType type);

// The case whose title is exactly rawValue; no trimming, no case folding.
[[nodiscard]] std::optional<HistoryContentType> historyContentType(const QString &rawValue);

// Whether the filter lets a payload through. Image-only file lists count as images
// and as files alike.
[[nodiscard]] bool admits(HistoryContentType type, const ClipboardPayload &payload);
