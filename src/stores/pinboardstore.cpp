/*
 * Passes each change to the repository, then rereads the whole list if it succeeded, so the order
 * and names held here come from the repository.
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
    // Compared before the move empties the fetched list; the signal comes last so that slots see
    // the new one.
    const bool changed = *fetched != m_pinboards;
    m_pinboards = std::move(*fetched);
    if (changed)
        Q_EMIT pinboardsChanged();
}

template<typename T> Result<T> PinboardStore::reloadAfter(Result<T> outcome)
{
    // If this reload fails, the change is still reported as successful and the old list stays.
    if (outcome)
        reload();
    return outcome;
}

Result<Pinboard> PinboardStore::createPinboard(const QString &name)
{
    return reloadAfter(m_repository->createPinboard(name));
}

Result<void> PinboardStore::renamePinboard(const QUuid &id, const QString &name)
{
    return reloadAfter(m_repository->renamePinboard(id, name));
}

Result<void> PinboardStore::movePinboard(const QUuid &id, qint64 target)
{
    return reloadAfter(m_repository->movePinboard(id, target));
}

Result<void> PinboardStore::deletePinboard(const QUuid &id)
{
    return reloadAfter(m_repository->deletePinboard(id));
}
