/*
 * Reduces a payload to one string by its kind; each accessor is dereferenced only under the kind
 * it belongs to.
 */
#include "paste/plaintextrepresentation.h"

#include <QCoreApplication>
#include <QStringList>

QString plainTextRepresentation(const ClipboardPayload &payload)
{
    switch (payload.kind()) {
    case ClipboardPayload::Kind::text:
        return *payload.textValue();
    case ClipboardPayload::Kind::url:
        return payload.urlValue()->string();
    case ClipboardPayload::Kind::image: {
        // An image 640 wide and 480 high gives 图片 640 × 480 when untranslated.
        const ImageMetadata &image = *payload.imageValue();
        //: The text pasted in place of an image: its width and height in pixels.
        return QCoreApplication::translate("PlainTextRepresentation", "图片 %1 × %2")
            .arg(image.width)
            .arg(image.height);
    }
    case ClipboardPayload::Kind::files: {
        QStringList paths;
        for (const FileReference &file : *payload.filesValue())
            paths.append(file.path);
        // Separators go between paths only: /a and /b give two lines with no trailing newline.
        return paths.join(QLatin1Char('\n'));
    }
    }
    return {};
}
