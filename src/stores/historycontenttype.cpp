#include "stores/historycontenttype.h"

#include <QCoreApplication>

namespace {

/* TRANSLATOR HistoryContentType

   The choices of the content-type filter beside the search field of the history. */
const char *sourceTitle(HistoryContentType type)
{
    switch (type) {
    case HistoryContentType::all:
        return QT_TRANSLATE_NOOP("HistoryContentType", "全部");
    case HistoryContentType::text:
        return QT_TRANSLATE_NOOP("HistoryContentType", "文本");
    case HistoryContentType::url:
        return QT_TRANSLATE_NOOP("HistoryContentType", "链接");
    case HistoryContentType::image:
        return QT_TRANSLATE_NOOP("HistoryContentType", "图片");
    case HistoryContentType::files:
        return QT_TRANSLATE_NOOP("HistoryContentType", "文件");
    }
    return "";
}

} // namespace

QString rawValue(HistoryContentType type)
{
    return QString::fromUtf8(sourceTitle(type));
}

QString menuTitle(HistoryContentType type)
{
    return QCoreApplication::translate("HistoryContentType", sourceTitle(type));
}

std::optional<HistoryContentType> historyContentType(const QString &rawValue)
{
    for (const HistoryContentType type : allHistoryContentTypes) {
        // The leading :: is needed because the parameter hides the function of the same name.
        if (::rawValue(type) == rawValue)
            return type;
    }
    return std::nullopt;
}

bool admits(HistoryContentType type, const ClipboardPayload &payload)
{
    switch (type) {
    case HistoryContentType::all:
        return true;
    case HistoryContentType::text:
        return payload.kind() == ClipboardPayload::Kind::text;
    case HistoryContentType::url:
        return payload.kind() == ClipboardPayload::Kind::url;
    case HistoryContentType::image:
        return payload.isImageLike();
    case HistoryContentType::files:
        return payload.kind() == ClipboardPayload::Kind::files;
    }
    return false;
}
