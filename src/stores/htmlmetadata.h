#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// Reading a web page's title out of the bytes of its (possibly truncated) HTML.
namespace HtmlMetadata {

// The page as text: a byte-order mark wins, then the charset of the Content-Type
// header, then a <meta> charset declaration near the top, else UTF-8.
[[nodiscard]] QString decode(const QByteArray &body, const QByteArray &contentType);

// The og:title meta property when it has text, else the <title> element's text;
// entities decoded, white space collapsed, trimmed. Absent when both are empty.
[[nodiscard]] std::optional<QString> title(QStringView html);

// Character references resolved: the common named ones, &#NN; and &#xHH;.
// Unknown names are kept as written.
[[nodiscard]] QString decodeEntities(QStringView text);

} // namespace HtmlMetadata
