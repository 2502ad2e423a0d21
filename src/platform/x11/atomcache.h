#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <xcb/xcb.h>

namespace x11 {

// Atom names and values on one connection, asked of the server once each.
class AtomCache final
{
public:
    explicit AtomCache(xcb_connection_t *connection)
        : m_connection(connection)
    { }

    // Interns every name in one round trip; names already known cost nothing.
    void intern(const QList<QByteArray> &names);
    // The atom for a name, interning it when it is not known yet.
    [[nodiscard]] xcb_atom_t atom(const QByteArray &name);
    // The names of atoms, asked of the server in one round trip for the unknown ones;
    // an atom the server does not know yields an empty name.
    [[nodiscard]] QList<QByteArray> names(const QList<xcb_atom_t> &atoms);

private:
    void remember(xcb_atom_t atom, const QByteArray &name);

    xcb_connection_t *m_connection;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QByteArray> m_names;
};

} // namespace x11
