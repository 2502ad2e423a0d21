#include "platform/x11/x11clipboardwriter.h"

#include "platform/x11/qtxcbconnection.h"

#include <QClipboard>
#include <QMimeData>

namespace {

// Serves the offer's bytes exactly. QMimeData turns a uri-list it is given, by setUrls
// or setData alike, into QUrls and encodes them again when asked, which would
// re-spell a link; so every form is served from here.
class OfferMimeData final : public QMimeData
{
public:
    explicit OfferMimeData(ClipboardOffer offer)
        : m_offer(std::move(offer))
    { }

    [[nodiscard]] QStringList formats() const override
    {
        QStringList result;
        for (const auto &format : m_offer.formats)
            result.append(QString::fromLatin1(format.first));
        return result;
    }

protected:
    [[nodiscard]] QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (const auto bytes = m_offer.data(mimeType.toLatin1()))
            return *bytes;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    ClipboardOffer m_offer;
};

} // namespace

X11ClipboardWriter::X11ClipboardWriter(
    QClipboard *clipboard, std::optional<QString> applicationSupportDirectory)
    : m_clipboard(clipboard)
    , m_offers(std::move(applicationSupportDirectory))
{ }

bool X11ClipboardWriter::write(const ClipboardPayload &payload, bool plainText)
{
    std::optional<ClipboardOffer> offer = m_offers.offer(payload, plainText);
    if (!offer)
        return false;
    m_clipboard->setMimeData(new OfferMimeData(std::move(*offer)), QClipboard::Clipboard);
    // Qt does not report a refused ownership (a stale timestamp, say); ask the server.
    if (xcb_connection_t *connection = x11::qtConnection())
        return x11::ownsSelection(connection, x11::internAtom(connection, "CLIPBOARD"));
    return m_clipboard->ownsClipboard();
}

bool X11ClipboardWriter::writePrimary(const ClipboardPayload &payload, bool plainText)
{
    std::optional<ClipboardOffer> offer = m_offers.offer(payload, plainText);
    if (!offer || !m_clipboard->supportsSelection())
        return false;
    m_clipboard->setMimeData(new OfferMimeData(std::move(*offer)), QClipboard::Selection);
    if (xcb_connection_t *connection = x11::qtConnection())
        return x11::ownsSelection(connection, XCB_ATOM_PRIMARY);
    return m_clipboard->ownsSelection();
}

std::optional<QString> X11ClipboardWriter::writtenFingerprint(
    const ClipboardPayload &payload, bool plainText) const
{
    if (const ImageMetadata *image = payload.imageValue(); image && !plainText)
        return m_offers.imageFingerprint(*image);
    return PasteboardWriting::writtenFingerprint(payload, plainText);
}
