#pragma once

#include "model/clipboardpayload.h"
#include "model/clipboardsource.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

// One capture, as the privacy filter judges it and the repository stores it.
struct ParsedClipboard
{
    ClipboardPayload payload;
    ClipboardSource source;
    QSet<QString> declaredTypes;
    // The raw clipboard bytes of an image payload; absent for every other kind.
    std::optional<QByteArray> imageData;

    friend bool operator==(const ParsedClipboard &, const ParsedClipboard &) = default;
};
