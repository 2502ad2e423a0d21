#include "platform/wayland/waylandkeyinjector.h"

#include "platform/wayland/waylandpasteconnection.h"

WaylandKeyInjector::WaylandKeyInjector(std::shared_ptr<WaylandPasteConnection> connection)
    : m_connection(std::move(connection))
{ }

bool WaylandKeyInjector::isTrusted() const
{
    return m_connection->canPostKeys();
}

void WaylandKeyInjector::requestPermission() { }

bool WaylandKeyInjector::postPasteShortcut(PasteChord chord)
{
    return m_connection->post(chord);
}
