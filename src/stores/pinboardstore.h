#pragma once

#include "model/error.h"
#include "persistence/pinboard.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

class HistoryRepository;

// The pinboards the overlay's bar shows, in ascending order: a copy of the
// repository's list, replaced whole by reloading after every change and never edited
// in place. pinboardsChanged fires only when the list differs, a rename or a move
// included.
class PinboardStore final : public QObject
{
    Q_OBJECT

public:
    // The repository is shared and not owned; it must outlive the store.
    explicit PinboardStore(HistoryRepository *repository, QObject *parent = nullptr);

    [[nodiscard]] HistoryRepository *repository() const { return m_repository; }
    [[nodiscard]] const QList<Pinboard> &pinboards() const { return m_pinboards; }

    // Reads the list again. When the repository cannot be read the list shown stays
    // as it is.
    void reload();

    // Changes made through the repository and followed by a reload when they succeed;
    // a failure leaves the list alone and is returned.
    [[nodiscard]] Result<Pinboard> createPinboard(const QString &name);
    [[nodiscard]] Result<void> renamePinboard(const QUuid &id, const QString &name);
    [[nodiscard]] Result<void> movePinboard(const QUuid &id, qint64 target);
    [[nodiscard]] Result<void> deletePinboard(const QUuid &id);

Q_SIGNALS:
    void pinboardsChanged();

private:
    template<typename T> Result<T> reloadAfter(Result<T> outcome);

    HistoryRepository *m_repository;
    QList<Pinboard> m_pinboards;
};
