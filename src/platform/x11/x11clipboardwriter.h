#pragma once

#include "paste/pasteboardwriting.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QClipboard;
class QMimeData;

// Puts history items back on the X11 CLIPBOARD in the forms Linux applications read:
// text as text/plain (Qt also offers it as UTF8_STRING), a link as text/uri-list with
// its text, an image as image/png, a file list as text/uri-list and
// x-special/gnome-copied-files with the paths as text. Qt keeps serving every offered
// form for as long as Corvel owns the clipboard.
class X11ClipboardWriter final : public PasteboardWriting
{
public:
    // Without a directory, images are found where the history stores them.
    explicit X11ClipboardWriter(
        QClipboard *clipboard, std::optional<QString> applicationSupportDirectory = std::nullopt);

    [[nodiscard]] const QString &applicationSupportDirectory() const
    {
        return m_applicationSupportDirectory;
    }

    [[nodiscard]] bool write(const ClipboardPayload &payload, bool plainText) override;
    // The same forms on PRIMARY, which terminals paste with Shift+Insert.
    [[nodiscard]] bool writePrimary(const ClipboardPayload &payload, bool plainText) override;
    // An image goes back as PNG: its fingerprint is that of the PNG written.
    [[nodiscard]] std::optional<QString> writtenFingerprint(
        const ClipboardPayload &payload, bool plainText) const override;

private:
    // Null when the content is unavailable; nothing has been written then.
    [[nodiscard]] std::unique_ptr<QMimeData> mimeData(const ClipboardPayload &payload) const;
    [[nodiscard]] std::unique_ptr<QMimeData> imageData(const ImageMetadata &image) const;
    // The PNG bytes an image is written as; nothing when its file is unusable.
    [[nodiscard]] std::optional<QByteArray> imageBytes(const ImageMetadata &image) const;

    QClipboard *m_clipboard;
    QString m_applicationSupportDirectory;
    // The last image encoded, by relative path, until it is written.
    mutable std::optional<std::pair<QString, QByteArray>> m_encoded;
};
