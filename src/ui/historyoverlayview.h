#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class ClipboardCardDelegate;
class HistoryCardModel;
class OverlaySession;
class PinboardNameDialog;
class QHBoxLayout;
class QLabel;
class QListView;
class QMenu;
class QTimer;
class QToolButton;
class ToastLabel;
class TypeFilteringSearchField;

// The content of the overlay panel: the search control, the pinboard bar, the add and
// settings buttons and one horizontally scrolling row of cards, with the toast over
// it. Keys, clicks and menus become calls on the session; the view keeps only what is
// on screen (the open dialogs).
class HistoryOverlayView final : public QWidget
{
    Q_OBJECT

public:
    HistoryOverlayView(OverlaySession &session, HistoryCardModel &cards, QWidget *parent = nullptr);
    ~HistoryOverlayView() override;

    [[nodiscard]] TypeFilteringSearchField *searchField() const { return m_search; }
    [[nodiscard]] QListView *cardRow() const { return m_cards; }
    [[nodiscard]] QToolButton *addPinboardButton() const { return m_addButton; }
    [[nodiscard]] QToolButton *settingsButton() const { return m_settingsButton; }
    // The tabs of the pinboard bar, the history tab first.
    [[nodiscard]] QList<QWidget *> tabs() const;
    [[nodiscard]] ToastLabel *toast() const { return m_toast; }
    // The line over the empty card row when a search or filter matches nothing.
    [[nodiscard]] QLabel *noMatchLine() const { return m_noMatch; }
    // The menu or dialog last opened, while it is open.
    [[nodiscard]] QMenu *openMenu() const;
    [[nodiscard]] PinboardNameDialog *openDialog() const;

    // The menus the view opens on a secondary click, at a position of the card row or
    // of a tab.
    void openCardMenu(int row, const QPoint &globalPosition);
    void openTabMenu(const QUuid &board, const QPoint &globalPosition);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The overlay's keyboard table, wherever the focus is; false for keys it leaves to
    // the focused widget. The search field keeps the arrows, Home and End that come
    // with a modifier, for its own editing.
    bool handleTableKey(const QKeyEvent *event, bool inSearchField);
    // Hands a key typed while the overlay itself has the focus to the search field,
    // which keeps the focus from then on; false when the key is no typing.
    bool typeIntoSearch(QKeyEvent *event);
    void focusSearch(Qt::FocusReason reason);
    void rebuildTabs();
    void followSelection();
    void showWhetherAnythingMatched();
    void showToast();
    void placeToast();
    void showNewPinboardDialog();
    void showRenameDialog(const QUuid &board, const QString &name);
    void popUp(QMenu *menu, const QPoint &globalPosition);

    OverlaySession &m_session;
    HistoryCardModel &m_model;
    TypeFilteringSearchField *m_search;
    QHBoxLayout *m_tabRow;
    QList<QWidget *> m_tabs;
    QToolButton *m_addButton;
    QToolButton *m_settingsButton;
    QListView *m_cards;
    ClipboardCardDelegate *m_delegate;
    ToastLabel *m_toast;
    QLabel *m_noMatch;
    QTimer *m_ageTimer;
    QPointer<QMenu> m_menu;
    QPointer<PinboardNameDialog> m_dialog;
    // What the new-pinboard dialog's field held when it was last closed without
    // creating.
    QString m_newPinboardName;
};
