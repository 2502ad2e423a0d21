#pragma once

#include "model/filereference.h"
#include "model/imagemetadata.h"
#include "model/weblink.h"

#include <QList>
#include <QString>

#include <variant>

// What was copied: exactly one of four kinds. The variant's index is the kind's
// number wherever one is needed (0 text, 1 url, 2 image, 3 files).
class ClipboardPayload final
{
public:
    enum class Kind { text = 0, url = 1, image = 2, files = 3 };
    using Value = std::variant<QString, WebLink, ImageMetadata, QList<FileReference>>;

    [[nodiscard]] static ClipboardPayload text(QString text)
    {
        return ClipboardPayload(Value(std::in_place_index<0>, std::move(text)));
    }
    [[nodiscard]] static ClipboardPayload url(WebLink url)
    {
        return ClipboardPayload(Value(std::in_place_index<1>, std::move(url)));
    }
    [[nodiscard]] static ClipboardPayload image(ImageMetadata image)
    {
        return ClipboardPayload(Value(std::in_place_index<2>, std::move(image)));
    }
    [[nodiscard]] static ClipboardPayload files(QList<FileReference> files)
    {
        return ClipboardPayload(Value(std::in_place_index<3>, std::move(files)));
    }

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_value.index()); }
    [[nodiscard]] const Value &value() const { return m_value; }

    // The associated value when the payload is of that kind, else null.
    [[nodiscard]] const QString *textValue() const { return std::get_if<0>(&m_value); }
    [[nodiscard]] const WebLink *urlValue() const { return std::get_if<1>(&m_value); }
    [[nodiscard]] const ImageMetadata *imageValue() const { return std::get_if<2>(&m_value); }
    [[nodiscard]] const QList<FileReference> *filesValue() const
    {
        return std::get_if<3>(&m_value);
    }

    // An image, or a non-empty file list made only of image files.
    [[nodiscard]] bool isImageLike() const;
    // The short label a card shows for the kind of content.
    [[nodiscard]] QString kindLabel() const;

    // Texts compare under Unicode canonical equivalence; everything else exactly
    // (links by their text).
    friend bool operator==(const ClipboardPayload &a, const ClipboardPayload &b);

private:
    explicit ClipboardPayload(Value value)
        : m_value(std::move(value))
    { }

    Value m_value;
};

// Characters as the user sees them (grapheme clusters), not code units.
[[nodiscard]] qsizetype userPerceivedLength(QStringView text);

// Whether a file's name extension names an image type.
[[nodiscard]] bool isImageFilePath(const QString &path);
// Whether it names a movie type, by the extension alone as well.
[[nodiscard]] bool isMovieFilePath(const QString &path);
