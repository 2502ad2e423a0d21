#pragma once

#include "model/clipboarditem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QUuid>

#include <optional>

class CardPreviews;
class OverlaySession;

// The overlay's card row as a list model: one row per shown item, in order. It only
// adapts the session's list and the previews; the delegate paints from its roles.
class HistoryCardModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        ItemRole = Qt::UserRole + 1,
        SelectedRole,
        // The title a link card shows.
        LinkTitleRole,
        // A QImage: the stored image of an image card, the first file's thumbnail of
        // a file card; null while it is decoded and when there is none.
        PreviewImageRole,
        MissingFileRole,
        // A QIcon; null when the source has none.
        SourceIconRole,
        // Of a text card: the characters of the whole text as the user sees them
        // (the item may hold only its start).
        CharacterCountRole,
    };
    Q_ENUM(Role)

    HistoryCardModel(OverlaySession &session, CardPreviews &previews, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    [[nodiscard]] const ClipboardItem &shown(const ClipboardItem &kept) const;
    [[nodiscard]] QVariant characterCount(const ClipboardItem &item) const;
    void onSelectionChanged(std::optional<int> previous);
    void onPreviewChanged(const QUuid &id);
    void announceRow(int row, const QList<int> &roles);

    OverlaySession &m_session;
    CardPreviews &m_previews;
    int m_rows = 0;
    // Counting a long text's characters is the costly part of drawing it: kept per item.
    mutable QHash<QUuid, qsizetype> m_characterCounts;
    // The cards asked about lately, as shown.
    mutable QHash<QUuid, ClipboardItem> m_shown;
};

Q_DECLARE_METATYPE(ClipboardItem)
