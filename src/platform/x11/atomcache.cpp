/*
 * Keeps a two-way map between atom names and atoms, filled from server replies. Both lookups send
 * a request for each missing entry first and only then collect the replies. A request that fails
 * leaves no entry, so a later call asks again.
 */
#include "platform/x11/atomcache.h"

#include "platform/x11/xcbreply.h"

namespace x11 {

void AtomCache::remember(xcb_atom_t atom, const QByteArray &name)
{
    m_atoms.insert(name, atom);
    m_names.insert(atom, name);
}

void AtomCache::intern(const QList<QByteArray> &names)
{
    QList<QByteArray> wanted;
    QList<xcb_intern_atom_cookie_t> cookies;
    for (const QByteArray &name : names) {
        // The second test keeps a name repeated within one call from being requested twice.
        if (m_atoms.contains(name) || wanted.contains(name))
            continue;
        wanted.append(name);
        cookies.append(xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()));
    }
    // Cookies and wanted names were appended together, so index i pairs a reply with its name.
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        if (reply)
            remember(reply->atom, wanted[i]);
    }
}

xcb_atom_t AtomCache::atom(const QByteArray &name)
{
    intern({name});
    return m_atoms.value(name, XCB_ATOM_NONE);
}

QList<QByteArray> AtomCache::names(const QList<xcb_atom_t> &atoms)
{
    QList<xcb_atom_t> unknown;
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (const xcb_atom_t atom : atoms) {
        if (atom == XCB_ATOM_NONE || m_names.contains(atom) || unknown.contains(atom))
            continue;
        unknown.append(atom);
        cookies.append(xcb_get_atom_name(m_connection, atom));
    }
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        const Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(m_connection, cookies[i], nullptr));
        if (reply)
            remember(unknown[i],
                QByteArray(xcb_get_atom_name_name(reply.get()),
                    xcb_get_atom_name_name_length(reply.get())));
    }
    QList<QByteArray> result;
    result.reserve(atoms.size());
    // The result matches the input position by position, duplicates included: atoms {5, 0, 5} give
    // three names, the middle one empty.
    for (const xcb_atom_t atom : atoms)
        result.append(m_names.value(atom));
    return result;
}

} // namespace x11
