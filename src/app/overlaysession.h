#pragma once

#include "app/historyedits.h"
#include "app/overlaynavigation.h"
#include "model/clipboarditem.h"
#include "persistence/pinboard.h"
#include "stores/historystore.h"
#include "stores/pinboardstore.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class HistoryRepository;

// What one opening of the overlay works on: the two stores, the cards shown (the
// filtered history, narrowed to the chosen pinboard), the keyboard selection and the
// toast. The view shows it and forwards the user's actions; picking an item, closing
// and opening the settings go to the owner through the callbacks. Changes go through
// the history's edits: one the busy database keeps for later, or one that fails,
// says so with a toast, and the lists are read back, so that what is shown is what
// is stored. Failed reads are swallowed, the previous lists stay.
class OverlaySession final : public QObject
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void(const ClipboardItem &, bool plainText)> onPaste;
        std::function<void()> onClose;
        std::function<void()> onOpenSettings;
    };

    static constexpr std::chrono::milliseconds toastDuration {1600};

    // loadItems gives the whole history, newest first, as the owner keeps it; the
    // repository serves memberships and pinboards, the edits every change, and both
    // must outlive this.
    OverlaySession(HistoryRepository &repository, HistoryEdits &edits,
        std::function<HistoryStore::Kept()> loadItems, Callbacks callbacks,
        QObject *parent = nullptr);
    ~OverlaySession() override;

    [[nodiscard]] HistoryStore &history() { return m_history; }
    [[nodiscard]] PinboardStore &pinboards() { return m_pinboards; }

    // Loads the history and selects the first card; called when the view is shown.
    void appear();
    // The history was filled in while shown: loads it again, keeping the query, the
    // type, the pinboard and the selection where they can be kept.
    void reload();
    // The view was hidden: nothing is loaded for it any more, as the next opening has
    // a session of its own.
    void disappear();
    // Lets go of the history while the overlay is closed; the next appear() loads it.
    void releaseHistory();

    // The cards shown, in order.
    [[nodiscard]] qsizetype visibleCount() const { return qsizetype(m_visible.size()); }
    // Card index (below visibleCount()); valid until the shown list changes.
    [[nodiscard]] const ClipboardItem &visibleItem(qsizetype index) const
    {
        return m_history.items().at(m_visible.at(size_t(index)));
    }
    [[nodiscard]] const OverlayNavigation &navigation() const { return m_navigation; }

    [[nodiscard]] const std::optional<QUuid> &selectedPinboardID() const
    {
        return m_selectedPinboard;
    }
    void selectPinboard(const std::optional<QUuid> &id);

    // The keyboard table.
    void movePrevious();
    void moveNext();
    // Home and End: the first and the last card.
    void selectFirst();
    void selectLast();
    // Pastes the selected card, if any.
    void confirm();
    // Ctrl+number: selects and pastes card number - 1; false (nothing changes) when
    // there is no such card.
    [[nodiscard]] bool quickPick(int number);
    void close();
    void openSettings();

    // A click on card index: select it and paste it.
    void clickCard(int index);
    // The card menu.
    void pasteItem(const ClipboardItem &item, bool plainText);
    void addToPinboard(const ClipboardItem &item, const Pinboard &board);
    void deleteItem(const ClipboardItem &item);

    // The tab menu of a pinboard; a board no longer in the list can do nothing.
    [[nodiscard]] bool canMoveLeft(const QUuid &board) const;
    [[nodiscard]] bool canMoveRight(const QUuid &board) const;
    void moveLeft(const QUuid &board);
    void moveRight(const QUuid &board);
    void deletePinboard(const QUuid &board);
    void createPinboard(const QString &name);
    void renamePinboard(const QUuid &board, const QString &name);

    [[nodiscard]] const std::optional<QString> &toastMessage() const { return m_toast; }
    // Shows a message for toastDuration after the latest call; a newer one replaces it.
    void showToast(const QString &message);
    // Tests shorten the toast's life.
    void setToastDuration(std::chrono::milliseconds duration);
    [[nodiscard]] const QTimer &toastTimer() const { return m_toastTimer; }

Q_SIGNALS:
    // The shown list was replaced (all rows may differ).
    void visibleItemsChanged();
    // The selection moved, from previous to the current one.
    void selectionChanged(std::optional<int> previous);
    void selectedPinboardChanged();
    void toastChanged();

private:
    void loadHistory();
    // The toast for a change kept until the database is free.
    [[nodiscard]] static QString busyMessage();
    // Submits a change; a kept or failed one is told with a toast.
    HistoryEdits::Outcome edit(const QString &failureNotice, HistoryEdits::Change change);
    // A change of the pinboards, after which their list is read back.
    void editPinboards(const QString &failureNotice, HistoryEdits::Change change);
    // Recomputes the cards shown; the selection is kept where it can be, or starts
    // again at the first card when restart is set.
    void refreshVisible(bool restart = false);
    void setSelection(std::optional<int> index);
    [[nodiscard]] std::optional<qsizetype> boardIndex(const QUuid &board) const;
    [[nodiscard]] bool isPastable(int index) const;

    HistoryRepository &m_repository;
    HistoryEdits &m_edits;
    std::function<HistoryStore::Kept()> m_loadItems;
    Callbacks m_callbacks;
    HistoryStore m_history;
    PinboardStore m_pinboards;
    // Positions in the history store's items: the cards shown hold no copies of them.
    std::vector<qsizetype> m_visible;
    OverlayNavigation m_navigation;
    std::optional<QUuid> m_selectedPinboard;
    std::optional<QString> m_toast;
    QTimer m_toastTimer;
    bool m_shown = false;
};
