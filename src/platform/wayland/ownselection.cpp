/*
 * Holds the marker and formats of one published source behind a mutex: publishing replaces both
 * together, withdrawing clears both, and a reader's list of offered types is matched against the
 * marker to decide whether the stored formats answer it.
 */
#include "platform/wayland/ownselection.h"

#include <QRandomGenerator>

namespace wayland {

namespace {

const QByteArray markerPrefix = QByteArrayLiteral("application/x-corvel-source;id=");

} // namespace

QByteArray OwnSelection::newMarker()
{
    // Unique across processes too: a second instance's source is not ours.
    return markerPrefix + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

bool OwnSelection::isMarker(const QByteArray &mimeType)
{
    return mimeType.startsWith(markerPrefix);
}

void OwnSelection::publish(const QByteArray &marker, QHash<QByteArray, QByteArray> formats)
{
    const std::lock_guard lock(m_mutex);
    m_marker = marker;
    m_formats = std::move(formats);
}

void OwnSelection::withdraw(const QByteArray &marker)
{
    const std::lock_guard lock(m_mutex);
    if (m_marker != marker)
        return;
    m_marker.clear();
    m_formats.clear();
}

std::optional<ClipboardContent> OwnSelection::content(const QList<QByteArray> &offered) const
{
    const std::lock_guard lock(m_mutex);
    // With nothing published the marker is empty, and must not match an empty type in the offer.
    if (m_marker.isEmpty() || !offered.contains(m_marker))
        return std::nullopt;
    ClipboardContent content;
    for (const QByteArray &type : offered) {
        // Drops anything with the marker prefix, not just the current marker.
        if (!isMarker(type))
            content.offeredTargets.append(type);
    }
    content.formats = m_formats;
    return content;
}

} // namespace wayland
