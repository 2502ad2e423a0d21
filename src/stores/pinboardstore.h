#pragma once

#include "persistence/pinboard.h"

#include <QList>
#include <QObject>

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

    // Reads the list again, after a change made through the repository or when the
    // overlay opens. When the repository cannot be read the list shown stays as it is.
    void reload();

Q_SIGNALS:
    void pinboardsChanged();

private:
    HistoryRepository *m_repository;
    QList<Pinboard> m_pinboards;
};
