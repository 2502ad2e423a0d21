/*
 * Answers questions about a copied payload: whether it counts as an image, which label it gets and
 * whether it equals another. Each of these switches on kind() and then reads the matching value.
 * File lists are judged by name through the MIME database, without opening the files, and
 * kindLabel() builds on isImageLike().
 */
#include "model/clipboardpayload.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

bool inheritsTopLevel(const QMimeType &type, QLatin1StringView topLevel)
{
    // A type registered under another top level still counts when one of its ancestors is under
    // the wanted one.
    if (type.name().startsWith(topLevel))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
        [&](const QString &ancestor) { return ancestor.startsWith(topLevel); });
}

bool hasTypeUnder(const QString &path, QLatin1StringView topLevel)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Rejects names without an extension, such as "README" or "archive.", and the empty name that
    // a path ending in a slash gives.
    if (dot < 0 || dot == fileName.size() - 1)
        return false;
    // Only the extension decides, so that a vanished file is judged like a present one.
    static const QMimeDatabase database;
    // Lower-casing gives "PHOTO.PNG" the same answer as "photo.png".
    const QMimeType type
        = database.mimeTypeForFile(fileName.toLower(), QMimeDatabase::MatchExtension);
    return !type.isDefault() && inheritsTopLevel(type, topLevel);
}

} // namespace

qsizetype userPerceivedLength(QStringView text)
{
    // Most text is made only of characters that never join a neighbour into one
    // cluster (no marks, joiners, jamo, surrogates or carriage returns): each unit is
    // then a character, and the costly boundary analysis is skipped.
    const auto standsAlone = [](char16_t c) {
        // The gaps at U+302A to U+302F and U+3099 to U+309A leave out combining marks. A carriage
        // return is left out because it forms one cluster with a following line feed.
        return (c < 0x0300 && c != u'\r') || (c >= 0x4E00 && c <= 0x9FFF)
            || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3000 && c <= 0x3029)
            || (c >= 0x3030 && c <= 0x3098) || (c >= 0x309B && c <= 0x30FF)
            || (c >= 0xFF01 && c <= 0xFF5E);
    };
    // Empty text passes this test too and gives 0.
    if (std::all_of(text.utf16(), text.utf16() + text.size(), standsAlone))
        return text.size();
    QTextBoundaryFinder finder(
        QTextBoundaryFinder::Grapheme, text.constData(), text.size(), nullptr, 0);
    qsizetype count = 0;
    // The finder starts at 0 and stops once at the end of each cluster, so the stops are the
    // count: "e" followed by U+0301 is two units but one stop.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isImageFilePath(const QString &path)
{
    return hasTypeUnder(path, QLatin1StringView("image/"));
}

bool isMovieFilePath(const QString &path)
{
    return hasTypeUnder(path, QLatin1StringView("video/"));
}

bool ClipboardPayload::isImageLike() const
{
    switch (kind()) {
    case Kind::text:
    case Kind::url:
        return false;
    case Kind::image:
        return true;
    case Kind::files: {
        const QList<FileReference> &files = *filesValue();
        // The emptiness check is needed because all_of is true for an empty list.
        return !files.isEmpty()
            && std::all_of(files.begin(), files.end(),
                [](const FileReference &file) { return isImageFilePath(file.path); });
    }
    }
    return false;
}

QString ClipboardPayload::kindLabel() const
{
    switch (kind()) {
    /* TRANSLATOR ClipboardPayload

       The kind of a card's content, in the card's header. */
    case Kind::text:
        return QCoreApplication::translate("ClipboardPayload", "文本");
    case Kind::url:
        return QCoreApplication::translate("ClipboardPayload", "链接");
    case Kind::image:
        return QCoreApplication::translate("ClipboardPayload", "图片");
    case Kind::files: {
        const int count = int(filesValue()->size());
        // One file of another type makes the whole list plain files; an empty list also lands
        // here, with a count of 0.
        if (!isImageLike())
            return QCoreApplication::translate("ClipboardPayload", "%n 个文件", nullptr, count);
        // A single image file reads the same as a copied image.
        if (count == 1)
            return QCoreApplication::translate("ClipboardPayload", "图片");
        //: Copied files that are all images.
        return QCoreApplication::translate("ClipboardPayload", "%n 张图片", nullptr, count);
    }
    }
    return {};
}

bool operator==(const ClipboardPayload &a, const ClipboardPayload &b)
{
    // Equal kinds are what make the dereferences below valid, since each accessor returns null for
    // another kind.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case ClipboardPayload::Kind::text: {
        const QString &left = *a.textValue();
        const QString &right = *b.textValue();
        // The plain comparison spares equal texts the cost of normalizing. Otherwise U+00E9 and
        // "e" with U+0301 meet in the same composed form.
        return left == right
            || left.normalized(QString::NormalizationForm_C)
            == right.normalized(QString::NormalizationForm_C);
    }
    case ClipboardPayload::Kind::url:
        return *a.urlValue() == *b.urlValue();
    case ClipboardPayload::Kind::image:
        return *a.imageValue() == *b.imageValue();
    case ClipboardPayload::Kind::files:
        return *a.filesValue() == *b.filesValue();
    }
    return false;
}
