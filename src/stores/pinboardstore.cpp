/*
 * Reloads the pinboards and announces a list that differs.
 */
#include "stores/pinboardstore.h"

#include "persistence/historyrepository.h"

PinboardStore::PinboardStore(HistoryRepository *repository, QObject *parent)
    : QObject(parent)
    , m_repository(repository)
{
    Q_ASSERT(repository);
}

void PinboardStore::reload()
{
    Result<QList<Pinboard>> fetched = m_repository->fetchPinboards();
    if (!fetched)
        return;
    // Compared before the move empties the fetched list; receivers of the signal then read the new
    // one.
    const bool changed = *fetched != m_pinboards;
    m_pinboards = std::move(*fetched);
    if (changed)
        Q_EMIT pinboardsChanged();
}
