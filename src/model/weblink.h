#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// A copied link kept exactly as it was written. QUrl re-spells parts of a link as
// it parses (it decodes %7e, upper-cases escapes, drops a port's leading zeros), so
// the text itself is the value, and a QUrl is only made for those that need one.
class WebLink final
{
public:
    // The text as a link when it is a non-empty URI reference that QUrl accepts in
    // strict mode; the text is kept exactly, not re-encoded.
    [[nodiscard]] static std::optional<WebLink> fromString(QString text);

    [[nodiscard]] const QString &string() const { return m_string; }
    // The link as Qt's networking and mime classes take it.
    [[nodiscard]] QUrl url() const { return QUrl(m_string, QUrl::StrictMode); }

    // Links are the same when they are written the same.
    friend bool operator==(const WebLink &, const WebLink &) = default;

private:
    explicit WebLink(QString string)
        : m_string(std::move(string))
    { }

    QString m_string;
};
