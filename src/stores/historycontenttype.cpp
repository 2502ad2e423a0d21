/*
 * Gives each history filter its title, finds the filter for a title, and tests payloads against a
 * filter. The lookup calls the title function for one case after another, so titles have to stay
 * distinct: of two equal ones, the earlier case would win.
 */
#include "stores/historycontenttype.h"

QString rawValue(HistoryContentType type)
{
    switch (type) {
    case HistoryContentType::all:
        return QStringLiteral("全部");
    case HistoryContentType::text:
        return QStringLiteral("文本");
    case HistoryContentType::url:
        return QStringLiteral("链接");
    case HistoryContentType::image:
        return QStringLiteral("图片");
    case HistoryContentType::files:
        return QStringLiteral("文件");
    }
    // Reached only by a value outside the enumeration.
    return {};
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
