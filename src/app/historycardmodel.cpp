#include "app/historycardmodel.h"

#include "app/cardpreviews.h"
#include "app/overlaysession.h"

HistoryCardModel::HistoryCardModel(OverlaySession &session, CardPreviews &previews, QObject *parent)
    : QAbstractListModel(parent)
    , m_session(session)
    , m_previews(previews)
    , m_rows(int(session.visibleCount()))
{
    connect(&session, &OverlaySession::visibleItemsChanged, this, [this] {
        m_shown.clear();
        beginResetModel();
        m_rows = int(m_session.visibleCount());
        endResetModel();
    });
    connect(
        &session, &OverlaySession::selectionChanged, this, &HistoryCardModel::onSelectionChanged);
    connect(&previews, &CardPreviews::previewChanged, this, &HistoryCardModel::onPreviewChanged);
}

QVariant HistoryCardModel::characterCount(const ClipboardItem &item) const
{
    // item is as shown: with its text unpacked.
    if (!item.payload.textValue())
        return {};
    const HistoryStore::CutText *cut = m_session.history().cutText(item.id);
    if (cut && cut->characterCount >= 0)
        return cut->characterCount;
    auto count = m_characterCounts.constFind(item.id);
    if (count == m_characterCounts.cend())
        count = m_characterCounts.insert(item.id, userPerceivedLength(*item.payload.textValue()));
    return *count;
}

const ClipboardItem &HistoryCardModel::shown(const ClipboardItem &kept) const
{
    // Each repaint asks for every role of the cards on screen; what they keep packed
    // (a file list may name thousands) is unpacked once while they are there.
    auto found = m_shown.find(kept.id);
    if (found == m_shown.end()) {
        if (m_shown.size() >= 64)
            m_shown.clear();
        found = m_shown.insert(kept.id, m_session.history().shown(kept));
    }
    return *found;
}

int HistoryCardModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant HistoryCardModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_session.visibleCount())
        return {};
    const ClipboardItem &item = shown(m_session.visibleItem(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        //: A card as assistive technology reads it: its kind, then the application it
        //: was copied from.
        return tr("%1，来自 %2").arg(item.payload.kindLabel(), item.source.name);
    case Qt::ToolTipRole:
        return item.source.name;
    case ItemRole:
        return QVariant::fromValue(item);
    case SelectedRole:
        return m_session.navigation().selectedIndex == index.row();
    case LinkTitleRole:
        return m_previews.linkTitle(item);
    case PreviewImageRole:
        switch (item.payload.kind()) {
        case ClipboardPayload::Kind::image:
            return m_previews.storedImage(item);
        case ClipboardPayload::Kind::files:
            return m_previews.fileThumbnail(item);
        default:
            return {};
        }
    case MissingFileRole:
        return m_previews.hasMissingFile(item);
    case SourceIconRole:
        return m_previews.sourceIcon(item);
    case CharacterCountRole:
        return characterCount(item);
    default:
        return {};
    }
}

// Rows outside the model are ignored, so callers may pass an index that a shorter list has left
// behind.
void HistoryCardModel::announceRow(int row, const QList<int> &roles)
{
    if (row < 0 || row >= m_rows)
        return;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, roles);
}

// Two cards change their look: the one that loses the selection and the one that gains it. Either
// may be absent.
void HistoryCardModel::onSelectionChanged(std::optional<int> previous)
{
    if (previous)
        announceRow(*previous, {SelectedRole});
    if (const auto current = m_session.navigation().selectedIndex)
        announceRow(*current, {SelectedRole});
}

void HistoryCardModel::onPreviewChanged(const QUuid &id)
{
    // Previews arrive only for cards that were painted, a handful: a scan is cheaper
    // than keeping an index of 100,000 rows for them.
    for (int row = 0; row < m_session.visibleCount(); ++row) {
        if (m_session.visibleItem(row).id == id)
            announceRow(row, {LinkTitleRole, PreviewImageRole, MissingFileRole});
    }
}
