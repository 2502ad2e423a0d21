/*
 * Splits reading a window's names into sending a request and taking its answer, so a caller can
 * send several requests before waiting for the first. Both take functions accept only 8-bit
 * properties that arrived whole, and turn an overlong name into no name.
 */
#include "platform/x11/windownames.h"

#include "platform/freedesktop/desktopentryindex.h"

namespace x11 {

namespace {

// Two names, each with its terminating NUL, and one byte more to tell a longer one.
constexpr quint32 requestedBytes = 2 * (ApplicationHints::longestName + 1) + 1;

// Counts bytes, not characters, so a UTF-8 name with accents reaches the limit sooner.
bool fits(const QByteArray &name)
{
    return name.size() <= ApplicationHints::longestName;
}

} // namespace

xcb_get_property_cookie_t requestWindowName(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    return requestPropertyPrefix(connection, window, property, requestedBytes);
}

std::optional<QString> takeWindowName(
    xcb_connection_t *connection, xcb_get_property_cookie_t cookie)
{
    const auto property = takeProperty(connection, cookie);
    if (!property || property->format != 8 || !property->whole)
        return std::nullopt;
    QByteArray value = property->value;
    // The terminator goes before the length check, so a name of exactly longestName bytes passes
    // with or without it.
    if (value.endsWith('\0'))
        value.chop(1);
    if (value.isEmpty() || !fits(value))
        return std::nullopt;
    return QString::fromUtf8(value);
}

WindowClass takeWindowClass(xcb_connection_t *connection, xcb_get_property_cookie_t cookie)
{
    const auto property = takeProperty(connection, cookie);
    if (!property || property->format != 8 || !property->whole)
        return {};
    // Two NUL-terminated strings: the instance, then the class.
    const QList<QByteArray> parts = property->value.split('\0');
    const auto name = [&parts](qsizetype index) {
        // value() gives an empty array past the end, so a property holding a single string yields
        // an empty class name.
        const QByteArray part = parts.value(index);
        return fits(part) ? QString::fromLatin1(part) : QString();
    };
    return {name(0), name(1)};
}

} // namespace x11
