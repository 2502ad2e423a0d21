/*
 * Turns the loaded history into the row of cards on screen, and key presses, clicks and menu
 * choices into callbacks or submitted database changes. The query, the type, the chosen pinboard
 * and a fresh load all end in refreshVisible(), which rebuilds the list of positions, adjusts the
 * selection and signals the view. The outcome of a submitted change decides which toast appears
 * and whether lists are read back. The constructor does not call the item loader: cards come with
 * appear().
 */
#include "app/overlaysession.h"

#include "persistence/historyrepository.h"

#include <QSet>

#include <algorithm>

// The edits object outlives the session; passing this as the context drops its connection when the
// session is destroyed.
OverlaySession::OverlaySession(HistoryRepository &repository, HistoryEdits &edits,
    std::function<HistoryStore::Kept()> loadItems, Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_repository(repository)
    , m_edits(edits)
    , m_loadItems(std::move(loadItems))
    , m_callbacks(std::move(callbacks))
    , m_history(&repository)
    , m_pinboards(&repository)
{
    m_pinboards.reload();
    // A new query ranks the cards afresh: Return then pastes the best match, not
    // whatever now stands where the selection was.
    connect(&m_history, &HistoryStore::queryChanged, this, [this] { refreshVisible(true); });
    // Unlike a new query, a new type keeps the selected index where it can: with index 5 selected
    // and three cards left, it becomes 2.
    connect(&m_history, &HistoryStore::selectedTypeChanged, this, [this] { refreshVisible(); });
    // A change the database kept has been done, or has failed: show what is stored now.
    connect(&m_edits, &HistoryEdits::keptChangeSettled, this, [this] {
        // Hidden, it would read a history let go of again, for nobody.
        if (!m_shown)
            return;
        loadHistory();
        refreshVisible();
        // The settled change may have been one of the boards. refreshVisible() does not depend on
        // this list, as it asks the repository for the members.
        m_pinboards.reload();
    });
    m_toastTimer.setSingleShot(true);
    m_toastTimer.setInterval(toastDuration);
    connect(&m_toastTimer, &QTimer::timeout, this, [this] {
        m_toast.reset();
        Q_EMIT toastChanged();
    });
}

OverlaySession::~OverlaySession() = default;

void OverlaySession::appear()
{
    m_shown = true;
    loadHistory();
    refreshVisible();
}

// Only clears the flag that the keptChangeSettled handler checks; the items and the selection stay
// in memory until releaseHistory().
void OverlaySession::disappear()
{
    m_shown = false;
}

void OverlaySession::reload()
{
    loadHistory();
    refreshVisible();
}

// Emptying the store makes the positions in m_visible stale, so they are recomputed at once; the
// signals sent on the way let the view drop its cards.
void OverlaySession::releaseHistory()
{
    m_history.setItems({});
    refreshVisible();
}

// Replaces the items that m_visible points into. Callers follow it with refreshVisible() before a
// card is read, or old positions could name other items or lie past the end.
void OverlaySession::loadHistory()
{
    HistoryStore::Kept kept = m_loadItems();
    m_history.setItems(std::move(kept.items), std::move(kept.cutTexts));
}

// Starts from the positions that pass the query and the type, and drops non-members without
// reordering the rest. If 0, 2 and 5 pass and only the item at 5 is on the board, m_visible
// becomes {5} and card 0 shows that item.
void OverlaySession::refreshVisible(bool restart)
{
    std::vector<qsizetype> shown = m_history.filteredPositions();
    if (m_selectedPinboard) {
        // A pinboard whose members cannot be read shows the whole filtered history.
        if (const auto members = m_repository.itemIDs(*m_selectedPinboard)) {
            const QSet<QUuid> ids(members->cbegin(), members->cend());
            const QList<ClipboardItem> &items = m_history.items();
            std::erase_if(
                shown, [&](qsizetype position) { return !ids.contains(items.at(position).id); });
        }
    }
    m_visible = std::move(shown);
    // Slots of this signal see the new cards but still the old selection and item count; those
    // follow with selectionChanged.
    Q_EMIT visibleItemsChanged();
    const std::optional<int> previous = m_navigation.selectedIndex;
    // sync() goes to the first card only when nothing is selected, so clearing the index is what
    // restarts the row.
    if (restart)
        m_navigation.selectedIndex.reset();
    m_navigation.sync(int(m_visible.size()));
    // The list changed under the selection: the view scrolls to it even when the
    // number stayed the same.
    Q_EMIT selectionChanged(previous);
}

// Signals only when the index differs, and does not check its range: callers pass one below
// itemCount or one worked out by OverlayNavigation.
void OverlaySession::setSelection(std::optional<int> index)
{
    const std::optional<int> previous = m_navigation.selectedIndex;
    m_navigation.selectedIndex = index;
    if (previous != index)
        Q_EMIT selectionChanged(previous);
}

void OverlaySession::selectPinboard(const std::optional<QUuid> &id)
{
    if (id == m_selectedPinboard)
        return;
    m_selectedPinboard = id;
    Q_EMIT selectedPinboardChanged();
    refreshVisible();
}

// Checks both counts because they differ for a moment in refreshVisible(), between replacing
// m_visible and syncing the navigation.
bool OverlaySession::isPastable(int index) const
{
    return index >= 0 && index < m_navigation.itemCount && index < visibleCount();
}

// Moves a copy, so that setSelection() still finds the old index to compare and report. With a
// single card nothing changes and no signal is sent.
void OverlaySession::movePrevious()
{
    OverlayNavigation moved = m_navigation;
    moved.movePrevious();
    setSelection(moved.selectedIndex);
}

void OverlaySession::moveNext()
{
    OverlayNavigation moved = m_navigation;
    moved.moveNext();
    setSelection(moved.selectedIndex);
}

void OverlaySession::selectFirst()
{
    if (m_navigation.itemCount > 0)
        setSelection(0);
}

void OverlaySession::selectLast()
{
    if (m_navigation.itemCount > 0)
        setSelection(m_navigation.itemCount - 1);
}

void OverlaySession::confirm()
{
    const std::optional<int> selected = m_navigation.selectedIndex;
    if (selected && isPastable(*selected))
        pasteItem(visibleItem(*selected), false);
}

// Number 1 is index 0. With three cards, 0 and 4 are turned away before the selection moves.
bool OverlaySession::quickPick(int number)
{
    const int index = number - 1;
    if (index < 0 || index >= m_navigation.itemCount)
        return false;
    setSelection(index);
    if (index >= visibleCount())
        return false;
    pasteItem(visibleItem(index), false);
    return true;
}

// A callback may be empty, as for the off-screen drawing, and calling an empty std::function would
// throw.
void OverlaySession::close()
{
    if (m_callbacks.onClose)
        m_callbacks.onClose();
}

void OverlaySession::openSettings()
{
    if (m_callbacks.onOpenSettings)
        m_callbacks.onOpenSettings();
}

void OverlaySession::clickCard(int index)
{
    if (index < 0 || index >= visibleCount())
        return;
    if (index < m_navigation.itemCount)
        setSelection(index);
    pasteItem(visibleItem(index), false);
}

// The item may be a reference into the history store, so it is good only until the list is next
// replaced.
void OverlaySession::pasteItem(const ClipboardItem &item, bool plainText)
{
    if (m_callbacks.onPaste)
        m_callbacks.onPaste(item, plainText);
}

QString OverlaySession::busyMessage()
{
    return tr("数据库正被其他程序占用，空闲后即完成此操作");
}

// Says nothing for a change that is done or queued; the outcome is returned so that the caller can
// decide what to read back.
HistoryEdits::Outcome OverlaySession::edit(
    const QString &failureNotice, HistoryEdits::Change change)
{
    const HistoryEdits::Submitted submitted = m_edits.submit(failureNotice, std::move(change));
    if (submitted.outcome == HistoryEdits::Outcome::kept)
        showToast(busyMessage());
    else if (submitted.outcome == HistoryEdits::Outcome::failed)
        showToast(submitted.notice);
    return submitted.outcome;
}

// A kept change has not reached the database yet, so reading now would give the old list; the
// keptChangeSettled handler reads it later.
void OverlaySession::editPinboards(const QString &failureNotice, HistoryEdits::Change change)
{
    if (const HistoryEdits::Outcome outcome = edit(failureNotice, std::move(change));
        outcome == HistoryEdits::Outcome::done || outcome == HistoryEdits::Outcome::failed)
        m_pinboards.reload();
}

void OverlaySession::addToPinboard(const ClipboardItem &item, const Pinboard &board)
{
    // The change may run after this call has returned, so it captures copies of the ids and not
    // the references passed in.
    HistoryRepository *repository = &m_repository;
    const QUuid itemID = item.id;
    const QUuid boardID = board.id;
    // The card may outlive its row (purged, cleared, or deleted by another program
    // meanwhile): the board would get a member that is not there.
    if (const auto stored = m_repository.fetchItem(itemID); stored && !*stored) {
        // Only a successful read that found no row ends here; a failed read goes on to the submit,
        // whose outcome picks the toast.
        showToast(tr("收藏失败，请重试"));
        return;
    }
    const HistoryEdits::Submitted submitted = m_edits.submit(tr("收藏失败：%1"),
        [repository, itemID, boardID] { return repository->addItem(itemID, boardID); });
    switch (submitted.outcome) {
    case HistoryEdits::Outcome::done:
    // Done the moment the copies taken before it are in.
    case HistoryEdits::Outcome::queued:
        showToast(tr("已收藏到「%1」").arg(board.name));
        break;
    case HistoryEdits::Outcome::kept:
        showToast(busyMessage());
        break;
    case HistoryEdits::Outcome::failed:
        showToast(tr("收藏失败，请重试"));
        break;
    }
}

void OverlaySession::deleteItem(const ClipboardItem &item)
{
    HistoryRepository *repository = &m_repository;
    // Copied first, as item may live in the list that loadHistory() replaces below.
    const QUuid id = item.id;
    edit(tr("删除失败：%1"), [repository, id] { return repository->deleteItem(id); });
    // Read back whatever became of it: a card goes only once its row has gone.
    loadHistory();
    // The selected index stays, so after deleting card 2 of a longer row the former card 3 is
    // selected.
    refreshVisible();
}

std::optional<qsizetype> OverlaySession::boardIndex(const QUuid &board) const
{
    const QList<Pinboard> &boards = m_pinboards.pinboards();
    const auto found = std::find_if(boards.cbegin(), boards.cend(),
        [&board](const Pinboard &candidate) { return candidate.id == board; });
    if (found == boards.cend())
        return std::nullopt;
    return found - boards.cbegin();
}

bool OverlaySession::canMoveLeft(const QUuid &board) const
{
    const auto index = boardIndex(board);
    return index && *index != 0;
}

bool OverlaySession::canMoveRight(const QUuid &board) const
{
    const auto index = boardIndex(board);
    // Of three boards the last has index 2, and 2 + 1 equals the size, so it cannot move.
    return index && *index + 1 != m_pinboards.pinboards().size();
}

void OverlaySession::moveLeft(const QUuid &board)
{
    if (const auto index = boardIndex(board)) {
        HistoryRepository *repository = &m_repository;
        // Index 2 goes to 1; the first board gets 0, its own place, and not -1.
        const qint64 target = std::max<qint64>(*index - 1, 0);
        editPinboards(tr("移动 Pinboard 失败：%1"),
            [repository, board, target] { return repository->movePinboard(board, target); });
    }
}

void OverlaySession::moveRight(const QUuid &board)
{
    if (const auto index = boardIndex(board)) {
        HistoryRepository *repository = &m_repository;
        const qint64 target = std::min<qint64>(*index + 1, m_pinboards.pinboards().size() - 1);
        editPinboards(tr("移动 Pinboard 失败：%1"),
            [repository, board, target] { return repository->movePinboard(board, target); });
    }
}

void OverlaySession::deletePinboard(const QUuid &board)
{
    if (boardIndex(board)) {
        HistoryRepository *repository = &m_repository;
        editPinboards(tr("删除 Pinboard 失败：%1"),
            [repository, board] { return repository->deletePinboard(board); });
    }
    // Back to the whole history, whichever tab was chosen and whatever happened.
    selectPinboard(std::nullopt);
}

void OverlaySession::createPinboard(const QString &name)
{
    HistoryRepository *repository = &m_repository;
    // The return type is spelled out because the error and the empty braces give the lambda no
    // common type to deduce.
    editPinboards(tr("新建 Pinboard 失败：%1"), [repository, name]() -> Result<void> {
        if (auto made = repository->createPinboard(name); !made)
            return std::unexpected(made.error());
        return {};
    });
}

void OverlaySession::renamePinboard(const QUuid &board, const QString &name)
{
    HistoryRepository *repository = &m_repository;
    editPinboards(tr("重命名 Pinboard 失败：%1"),
        [repository, board, name] { return repository->renamePinboard(board, name); });
}

// Restarts the timer: a message shown 1000 ms after another stays until 2600 ms, and is not cut
// off at 1600.
void OverlaySession::showToast(const QString &message)
{
    m_toastTimer.stop();
    m_toast = message;
    Q_EMIT toastChanged();
    m_toastTimer.start();
}

void OverlaySession::setToastDuration(std::chrono::milliseconds duration)
{
    m_toastTimer.setInterval(duration);
}
