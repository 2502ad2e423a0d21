#pragma once

#include "model/clipboardpayload.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The forms a history item goes back on the clipboard in, whichever window system
// carries them: each MIME type with its bytes, in the order offered. Text is offered
// as "text/plain" in UTF-8; each backend adds the names its applications also ask
// text by.
struct ClipboardOffer
{
    QList<std::pair<QByteArray, QByteArray>> formats;

    [[nodiscard]] std::optional<QByteArray> data(const QByteArray &mimeType) const;

    friend bool operator==(const ClipboardOffer &, const ClipboardOffer &) = default;
};

// Builds the offer for an item in the forms Linux applications read: text as text, a
// link as text/uri-list with its text, an image as image/png, a file list as
// text/uri-list and x-special/gnome-copied-files with the paths as text.
class ClipboardOfferBuilder final
{
public:
    // Without a directory, images are found where the history stores them.
    explicit ClipboardOfferBuilder(
        std::optional<QString> applicationSupportDirectory = std::nullopt);

    [[nodiscard]] const QString &applicationSupportDirectory() const
    {
        return m_applicationSupportDirectory;
    }

    // Nothing when the content is unavailable (an image file gone or damaged, a file
    // of the list missing).
    [[nodiscard]] std::optional<ClipboardOffer> offer(
        const ClipboardPayload &payload, bool plainText) const;

    // An image goes back as PNG: the fingerprint it is read back with is that of the
    // PNG offered. Nothing when its file is unusable.
    [[nodiscard]] std::optional<QString> imageFingerprint(const ImageMetadata &image) const;

private:
    // The PNG bytes an image is written as; nothing when its file is unusable.
    [[nodiscard]] std::optional<QByteArray> imageBytes(const ImageMetadata &image) const;

    QString m_applicationSupportDirectory;
    // The last image encoded, by relative path, until it is offered.
    mutable std::optional<std::pair<QString, QByteArray>> m_encoded;
};
