#pragma once

#include "model/clipboardpayload.h"

#include <QString>

// The text written when an item is pasted as plain text: a text as it is, a link as
// written, an image as its size, a file list as its paths, one per line.
[[nodiscard]] QString plainTextRepresentation(const ClipboardPayload &payload);
