#pragma once

#include "paste/pasteboardwriting.h"
#include "platform/freedesktop/clipboardoffer.h"

#include <QString>

#include <optional>

class QClipboard;

// Puts history items back on the X11 CLIPBOARD in the forms of ClipboardOfferBuilder;
// Qt also offers text/plain as UTF8_STRING, STRING and TEXT, and keeps serving every
// offered form for as long as Corvel owns the clipboard.
class X11ClipboardWriter final : public PasteboardWriting
{
public:
    // Without a directory, images are found where the history stores them.
    explicit X11ClipboardWriter(
        QClipboard *clipboard, std::optional<QString> applicationSupportDirectory = std::nullopt);

    [[nodiscard]] const QString &applicationSupportDirectory() const
    {
        return m_offers.applicationSupportDirectory();
    }

    [[nodiscard]] bool write(const ClipboardPayload &payload, bool plainText) override;
    // The same forms on PRIMARY, which terminals paste with Shift+Insert.
    [[nodiscard]] bool writePrimary(const ClipboardPayload &payload, bool plainText) override;
    // An image goes back as PNG: its fingerprint is that of the PNG written.
    [[nodiscard]] std::optional<QString> writtenFingerprint(
        const ClipboardPayload &payload, bool plainText) const override;

private:
    QClipboard *m_clipboard;
    ClipboardOfferBuilder m_offers;
};
