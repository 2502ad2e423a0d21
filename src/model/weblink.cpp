/*
 * Builds a QUrl only to test the text, then drops it.
 */
#include "model/weblink.h"

std::optional<WebLink> WebLink::fromString(QString text)
{
    if (text.isEmpty() || !QUrl(text, QUrl::StrictMode).isValid())
        return std::nullopt;
    return WebLink(std::move(text));
}
