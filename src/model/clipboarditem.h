#pragma once

#include "model/clipboardpayload.h"
#include "model/clipboardsource.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

// One history entry. Entries are the same entry exactly when their ids are equal,
// whatever their content: lists are diffed by identity.
struct ClipboardItem
{
    QUuid id;
    ClipboardPayload payload = ClipboardPayload::text({});
    // Lower-case hexadecimal SHA-256 of the content; equal fingerprints, same content.
    QString fingerprint;
    ClipboardSource source;
    QDateTime createdAt;
    // The latest capture of this content; choosing or pasting does not move it.
    QDateTime lastUsedAt;

    friend bool operator==(const ClipboardItem &a, const ClipboardItem &b) { return a.id == b.id; }
};
