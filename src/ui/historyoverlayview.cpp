/*
 * Turns keys, clicks, menus and input-method text into calls on the session, and redraws from the
 * signals that the session and its pinboard store send back. Key presses reach the overlay itself
 * or, through the event filter, the search field; both go through handleTableKey first, and what
 * it declines is left to be typed into the search. Tabs are rebuilt whole on a pinboard change,
 * while menus and dialogs act on an item or id copied when they open. The timer that keeps the
 * card ages current runs only between show and hide.
 */
#include "ui/historyoverlayview.h"

#include "app/historycardmodel.h"
#include "app/overlaysession.h"
#include "platform/freedesktop/symbolicons.h"
#include "ui/clipboardcarddelegate.h"
#include "ui/overlaywidgets.h"
#include "ui/typefilteringsearchfield.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The number of a Ctrl+number press: its characters as a whole number, else the
// digit key itself (some keyboards give no characters with Ctrl held).
std::optional<int> quickPickNumber(const QKeyEvent *event)
{
    // toInt fails on empty text and on a control character, so such presses fall through to the
    // key code below.
    bool ok = false;
    const int number = event->text().toInt(&ok, 10);
    if (ok && !event->text().isEmpty())
        return number;
    // The digit key codes are consecutive: Key_3 - Key_0 gives 3. A 0 is returned like the other
    // digits; whether a number picks anything is for quickPick to say.
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
        return event->key() - Qt::Key_0;
    return std::nullopt;
}

} // namespace

// The session and the model are held by reference and must outlive the view. Members are
// initialised in the order the header declares them, so m_cards has to stay declared before
// m_noMatch, which is made as its child.
HistoryOverlayView::HistoryOverlayView(
    OverlaySession &session, HistoryCardModel &cards, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_model(cards)
    , m_search(new TypeFilteringSearchField(session.history(), this))
    , m_tabRow(new QHBoxLayout)
    , m_addButton(new QToolButton(this))
    , m_settingsButton(new QToolButton(this))
    , m_cards(new CardRowView(this))
    , m_delegate(new ClipboardCardDelegate(&QDateTime::currentDateTimeUtc, this))
    , m_toast(new ToastLabel(this))
    , m_noMatch(new QLabel(tr("没有匹配的内容"), m_cards))
    , m_ageTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("history-overlay"));
    setMinimumSize(760, 300);
    // The overlay itself can hold the focus, so that keys pressed outside the search field arrive
    // in keyPressEvent. The buttons and the card row refuse focus, so a click on them leaves
    // typing where it was.
    setFocusPolicy(Qt::StrongFocus);
    // Text from an input method is typed into the search field as keys are.
    setAttribute(Qt::WA_InputMethodEnabled);

    m_addButton->setIcon(tintedSymbolIcon(u"plus", palette().color(QPalette::WindowText)));
    m_addButton->setAutoRaise(true);
    m_addButton->setFocusPolicy(Qt::NoFocus);
    m_addButton->setToolTip(tr("新建 Pinboard"));
    connect(m_addButton, &QToolButton::clicked, this, &HistoryOverlayView::showNewPinboardDialog);
    // The filter sees a key press before the line edit does; without it the field would use up
    // Left, Right, Home and End itself.
    m_search->searchField()->installEventFilter(this);

    m_settingsButton->setObjectName(QStringLiteral("overlay-settings"));
    m_settingsButton->setIcon(tintedSymbolIcon(u"ellipsis", palette().color(QPalette::WindowText)));
    m_settingsButton->setIconSize(QSize(18, 18));
    m_settingsButton->setFixedSize(28, 28);
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setFocusPolicy(Qt::NoFocus);
    m_settingsButton->setToolTip(tr("打开设置"));
    m_settingsButton->setAccessibleName(tr("打开设置"));
    connect(m_settingsButton, &QToolButton::clicked, this, [this] { m_session.openSettings(); });

    m_tabRow->setSpacing(14);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->setContentsMargins(24, 0, 24, 0);
    header->addWidget(m_search, 0, Qt::AlignVCenter);
    header->addLayout(m_tabRow);
    header->addWidget(m_addButton, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_settingsButton, 0, Qt::AlignVCenter);

    m_cards->setObjectName(QStringLiteral("history-cards"));
    m_cards->setModel(&m_model);
    m_cards->setItemDelegate(m_delegate);
    m_cards->setFlow(QListView::LeftToRight);
    m_cards->setWrapping(false);
    m_cards->setUniformItemSizes(true);
    // 18 between cards, 24 at the ends of the row.
    m_cards->setSpacing(9);
    m_cards->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_cards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cards->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chosen card is the session's navigation state, which followSelection reads. A selection
    // kept by the list as well would be a second one to hold in step.
    m_cards->setSelectionMode(QAbstractItemView::NoSelection);
    m_cards->setFocusPolicy(Qt::NoFocus);
    m_cards->setFrameShape(QFrame::NoFrame);
    m_cards->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_cards->setMouseTracking(false);
    m_cards->setAutoFillBackground(false);
    m_cards->viewport()->setAutoFillBackground(false);
    m_cards->setFixedHeight(ClipboardCardDelegate::cardSize.height() + 8 + 18);
    m_cards->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_cards, &QListView::clicked, this,
        [this](const QModelIndex &index) { m_session.clickCard(index.row()); });
    connect(m_cards, &QListView::customContextMenuRequested, this, [this](const QPoint &position) {
        // The position is in viewport coordinates, which is what indexAt expects and why the
        // viewport maps it to the screen. A click between cards gives an invalid index and opens
        // nothing.
        const QModelIndex index = m_cards->indexAt(position);
        if (index.isValid())
            openCardMenu(index.row(), m_cards->viewport()->mapToGlobal(position));
    });

    m_noMatch->setObjectName(QStringLiteral("overlay-no-match"));
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setForegroundRole(QPalette::PlaceholderText);
    // The label is as large as the card row once shown, so it must let clicks and the wheel
    // through to the list beneath.
    m_noMatch->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont noMatchFont = m_noMatch->font();
    noMatchFont.setPointSizeF(noMatchFont.pointSizeF() * 1.15);
    m_noMatch->setFont(noMatchFont);
    m_noMatch->hide();
    // The label is in no layout; the filter gives it the row's size on every resize of the row.
    m_cards->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->addLayout(header);
    // The stretch takes the height left under the header, and the row, whose height is fixed, is
    // centred in it.
    layout->addWidget(m_cards, 1, Qt::AlignVCenter);

    connect(&m_session.pinboards(), &PinboardStore::pinboardsChanged, this,
        &HistoryOverlayView::rebuildTabs);
    connect(&m_session, &OverlaySession::selectedPinboardChanged, this,
        &HistoryOverlayView::rebuildTabs);
    connect(
        &m_session, &OverlaySession::selectionChanged, this, &HistoryOverlayView::followSelection);
    connect(&m_session, &OverlaySession::toastChanged, this, &HistoryOverlayView::showToast);
    connect(&m_session, &OverlaySession::visibleItemsChanged, this,
        &HistoryOverlayView::showWhetherAnythingMatched);
    // The signals above report later changes only, so the first set of tabs is built here.
    rebuildTabs();

    // Ages read "5 分钟前": redraw now and then so that they stay true while shown,
    // and only then, so that a hidden overlay never wakes Corvel.
    m_ageTimer->setTimerType(Qt::VeryCoarseTimer);
    // The timer is only set up here; showEvent starts it and hideEvent stops it.
    m_ageTimer->setInterval(std::chrono::seconds(30));
    // The cards are painted on the viewport, so that is the widget to update. qOverload<> picks
    // the update() without arguments.
    connect(m_ageTimer, &QTimer::timeout, m_cards->viewport(), qOverload<>(&QWidget::update));
}

HistoryOverlayView::~HistoryOverlayView() = default;

QMenu *HistoryOverlayView::openMenu() const
{
    // Null once the menu has been deleted. A menu that closes is deleted by the event loop a
    // little later, so the pointer can outlast the closing briefly.
    return m_menu;
}

PinboardNameDialog *HistoryOverlayView::openDialog() const
{
    return m_dialog;
}

QList<QWidget *> HistoryOverlayView::tabs() const
{
    // The list is a copy but the tabs in it are not: the next rebuildTabs deletes them, so don't
    // keep the pointers.
    return m_tabs;
}

// Makes all tabs anew instead of patching them, so that title, order and checked state come from
// the store and the session alone.
void HistoryOverlayView::rebuildTabs()
{
    // Deleting a widget also removes it from m_tabRow, so the layout needs no cleaning. The list
    // does, or tabs() would hand out dangling pointers.
    qDeleteAll(m_tabs);
    m_tabs.clear();
    auto add = [this](const QString &title, std::optional<QUuid> board) {
        auto *tab = new PinboardTab(title, board, this);
        // No board stands for the history tab: it is checked when no pinboard is selected.
        tab->setChecked(board == m_session.selectedPinboardID());
        connect(
            tab, &PinboardTab::clicked, this, [this, board] { m_session.selectPinboard(board); });
        // The menu renames, moves and deletes a pinboard, so the history tab, which has no id,
        // gets none.
        if (board) {
            connect(tab, &PinboardTab::menuRequested, this,
                [this, board](const QPoint &position) { openTabMenu(*board, position); });
        }
        m_tabRow->addWidget(tab, 0, Qt::AlignVCenter);
        m_tabs.append(tab);
    };
    add(tr("剪贴板历史"), std::nullopt);
    for (const Pinboard &board : m_session.pinboards().pinboards())
        add(board.name, board.id);
}

void HistoryOverlayView::followSelection()
{
    const std::optional<int> selected = m_session.navigation().selectedIndex;
    // The index is checked against the model, since the model is what gets asked for it: with 5
    // rows, index 5 is left alone.
    if (!selected || *selected < 0 || *selected >= m_model.rowCount())
        return;
    m_cards->scrollTo(m_model.index(*selected), QAbstractItemView::PositionAtCenter);
}

// Returns true when the key is used up, and the callers then stop it from going further. Keys it
// declines must have had no effect here.
bool HistoryOverlayView::handleTableKey(const QKeyEvent *event, bool inSearchField)
{
    // The keypad modifier is left out on purpose: an arrow on the keypad counts as a plain arrow.
    const Qt::KeyboardModifiers editing
        = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Shift+Left in the search field gives false and stays with the field, where it extends the
    // selection; the same press on the overlay moves to the previous card.
    const bool moves = !inSearchField || !(event->modifiers() & editing);
    switch (event->key()) {
    case Qt::Key_Left:
        if (moves)
            m_session.movePrevious();
        return moves;
    case Qt::Key_Right:
        if (moves)
            m_session.moveNext();
        return moves;
    case Qt::Key_Home:
        if (moves)
            m_session.selectFirst();
        return moves;
    case Qt::Key_End:
        if (moves)
            m_session.selectLast();
        return moves;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_session.confirm();
        return true;
    case Qt::Key_Escape:
        m_session.close();
        return true;
    default:
        break;
    }
    // The test for Ctrl+F is for exact equality, so Ctrl+Shift+F does not match, and a keypad flag
    // must not spoil the comparison.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F && held == Qt::ControlModifier) {
        focusSearch(Qt::ShortcutFocusReason);
        m_search->searchField()->selectAll();
        return true;
    }
    // Auto-repeat is skipped so that holding Ctrl+3 picks once. When quickPick refuses the number,
    // the key is reported as unused.
    if ((held & Qt::ControlModifier) && !event->isAutoRepeat()) {
        if (const auto number = quickPickNumber(event); number && m_session.quickPick(*number))
            return true;
    }
    return false;
}

bool HistoryOverlayView::typeIntoSearch(QKeyEvent *event)
{
    // With Ctrl, Alt or Meta a key is a shortcut, not typing. Shift is let through, as it only
    // changes the character.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    QLineEdit *field = m_search->searchField();
    const QString text = event->text();
    // all_of is true for empty text, hence the separate check. "a" and a space pass; a tab
    // character does not.
    const bool printable = !text.isEmpty()
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint(); });
    // Backspace goes on with a search typed before the focus went elsewhere.
    const bool erasing = event->key() == Qt::Key_Backspace && !field->text().isEmpty();
    if (!printable && !erasing)
        return false;
    // The focus goes first because focusSearch also moves the caret to the end, where the key is
    // then inserted. The event sent on passes eventFilter again, but handleTableKey has already
    // declined this key and does so again.
    focusSearch(Qt::OtherFocusReason);
    // The key that moved the focus is typed too: nothing the user typed is lost.
    QCoreApplication::sendEvent(field, event);
    return true;
}

void HistoryOverlayView::focusSearch(Qt::FocusReason reason)
{
    QLineEdit *field = m_search->searchField();
    // A field that already has the focus keeps its caret and selection; otherwise end(false) would
    // drop them.
    if (field->hasFocus())
        return;
    // What is typed goes on from the end of a query already there.
    field->end(false);
    field->setFocus(reason);
}

bool HistoryOverlayView::eventFilter(QObject *watched, QEvent *event)
{
    // Only observed, not consumed: the row still gets its resize event. The label is a child of
    // the row, so the row's own rect fits it.
    if (watched == m_cards && event->type() == QEvent::Resize)
        m_noMatch->setGeometry(m_cards->rect());
    if (watched == m_search->searchField() && event->type() == QEvent::KeyPress
        && handleTableKey(static_cast<QKeyEvent *>(event), true)) {
        // Accepted as well as filtered, so that the press does not travel on to the parent widget
        // and act twice.
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryOverlayView::showWhetherAnythingMatched()
{
    // An empty history stays an empty row; an empty result says so.
    const HistoryStore &history = m_session.history();
    // Only the query and the type filter count as narrowing. An empty pinboard without either
    // shows no line.
    const bool narrowed
        = !history.query().isEmpty() || history.selectedType() != HistoryContentType::all;
    m_noMatch->setVisible(narrowed && m_session.visibleCount() == 0);
}

void HistoryOverlayView::keyPressEvent(QKeyEvent *event)
{
    // The order matters: the table goes first, and only a key it declines may be typed. What
    // neither wants goes to the base class, which lets it pass to the parent.
    if (handleTableKey(event, false) || typeIntoSearch(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HistoryOverlayView::inputMethodEvent(QInputMethodEvent *event)
{
    // An input method composes in the search field; the focus follows only once the
    // text is composed, since moving it during a composition would cut that short.
    QLineEdit *field = m_search->searchField();
    QCoreApplication::sendEvent(field, event);
    // While "ni" is being composed the preedit text is not empty and the focus stays; once "你" is
    // committed with nothing left to compose, it moves to the field.
    if (event->preeditString().isEmpty() && !event->commitString().isEmpty())
        focusSearch(Qt::OtherFocusReason);
}

QVariant HistoryOverlayView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input method places its candidates at the search field's caret.
    const QLineEdit *field = m_search->searchField();
    const QVariant answer = field->inputMethodQuery(query);
    // The field answers in its own coordinates, but the caller takes them as the overlay's. With
    // the field at (24, 12), a caret at (5, 4) becomes (29, 16). Answers that are no rectangle are
    // passed on unchanged.
    const QPoint offset = field->mapTo(this, QPoint(0, 0));
    if (answer.typeId() == QMetaType::QRect)
        return answer.toRect().translated(offset);
    if (answer.typeId() == QMetaType::QRectF)
        return answer.toRectF().translated(offset);
    return answer;
}

void HistoryOverlayView::openCardMenu(int row, const QPoint &globalPosition)
{
    if (row < 0 || row >= m_session.visibleCount())
        return;
    // The item is copied and the actions capture the copy: the history can change while the menu
    // is open, and the row could then mean another card.
    const ClipboardItem item = m_session.visibleItem(row);
    auto *menu = new QMenu(this);
    connect(menu->addAction(tr("复制")), &QAction::triggered, this,
        [this, item] { m_session.pasteItem(item, false); });
    connect(menu->addAction(tr("纯文本粘贴")), &QAction::triggered, this,
        [this, item] { m_session.pasteItem(item, true); });
    const QList<Pinboard> &boards = m_session.pinboards().pinboards();
    // Without pinboards the submenu is left out instead of shown empty. Each action captures its
    // own copy of the board, so none depends on the store's list later.
    if (!boards.isEmpty()) {
        QMenu *pin = menu->addMenu(tr("收藏到 Pinboard"));
        for (const Pinboard &board : boards) {
            connect(pin->addAction(board.name), &QAction::triggered, this,
                [this, item, board] { m_session.addToPinboard(item, board); });
        }
    }
    menu->addSeparator();
    QAction *remove = menu->addAction(tr("删除"));
    remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    connect(remove, &QAction::triggered, this, [this, item] { m_session.deleteItem(item); });
    popUp(menu, globalPosition);
}

void HistoryOverlayView::openTabMenu(const QUuid &board, const QPoint &globalPosition)
{
    const QList<Pinboard> &boards = m_session.pinboards().pinboards();
    const auto found = std::find_if(boards.cbegin(), boards.cend(),
        [&board](const Pinboard &candidate) { return candidate.id == board; });
    // An id that is no longer in the store opens no menu.
    if (found == boards.cend())
        return;
    // Copied because the rename action runs later, when the store's list may have changed and the
    // iterator may be stale.
    const QString name = found->name;
    auto *menu = new QMenu(this);
    connect(menu->addAction(tr("重命名")), &QAction::triggered, this,
        [this, board, name] { showRenameDialog(board, name); });
    QAction *left = menu->addAction(tr("向左移动"));
    // Whether the board can move is asked once, when the menu opens.
    left->setEnabled(m_session.canMoveLeft(board));
    connect(left, &QAction::triggered, this, [this, board] { m_session.moveLeft(board); });
    QAction *right = menu->addAction(tr("向右移动"));
    right->setEnabled(m_session.canMoveRight(board));
    connect(right, &QAction::triggered, this, [this, board] { m_session.moveRight(board); });
    menu->addSeparator();
    QAction *remove = menu->addAction(tr("删除 Pinboard"));
    remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    connect(remove, &QAction::triggered, this, [this, board] { m_session.deletePinboard(board); });
    popUp(menu, globalPosition);
}

void HistoryOverlayView::popUp(QMenu *menu, const QPoint &globalPosition)
{
    // The old menu is closed before the pointer is overwritten, so that only one is open and
    // m_menu always names the newest.
    if (m_menu)
        m_menu->close();
    // The view is the menu's parent, so without this each menu opened would stay in memory as long
    // as the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    // popup returns at once, so a choice arrives through the triggered connections made by the
    // callers.
    menu->popup(globalPosition);
}

void HistoryOverlayView::showNewPinboardDialog()
{
    // One pointer serves both dialogs, so a request is ignored while either the new-pinboard or
    // the rename dialog exists.
    if (m_dialog)
        return;
    auto *dialog = new PinboardNameDialog(tr("新建 Pinboard"), tr("创建"), m_newPinboardName, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog still exists when finished is emitted, so its field can be read. Accepting
    // creates the board and empties the draft; any other ending keeps the text, which fills the
    // field next time.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result == QDialog::Accepted) {
            m_session.createPinboard(dialog->nameField()->text());
            m_newPinboardName.clear();
        } else {
            m_newPinboardName = dialog->nameField()->text();
        }
    });
    m_dialog = dialog;
    dialog->open();
}

void HistoryOverlayView::showRenameDialog(const QUuid &board, const QString &name)
{
    if (m_dialog)
        return;
    auto *dialog = new PinboardNameDialog(tr("重命名 Pinboard"), tr("保存"), name, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Unlike for a new pinboard, a cancelled name is dropped. The id is captured by value, since
    // the reference passed in need not last until the answer.
    connect(dialog, &QDialog::finished, this, [this, dialog, board](int result) {
        if (result == QDialog::Accepted)
            m_session.renamePinboard(board, dialog->nameField()->text());
    });
    m_dialog = dialog;
    dialog->open();
}

void HistoryOverlayView::showToast()
{
    m_toast->setMessage(m_session.toastMessage());
    // A new message changes the label's size, so it has to be placed again.
    placeToast();
}

void HistoryOverlayView::placeToast()
{
    // The toast is in no layout, so it is sized and placed by hand, 18 above the bottom. In an
    // overlay of 760 by 300, a toast of 200 by 30 lands at (280, 252).
    m_toast->adjustSize();
    m_toast->move((width() - m_toast->width()) / 2, height() - 18 - m_toast->height());
}

void HistoryOverlayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeToast();
}

void HistoryOverlayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_ageTimer->start();
    // A selection made while the overlay was hidden may have been scrolled to before the row had
    // its size, so it is followed again.
    followSelection();
}

void HistoryOverlayView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_ageTimer->stop();
}

void HistoryOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor background = palette().color(QPalette::Window);
    // Where a compositing manager shows what lies behind, a thin veil of the window
    // colour; elsewhere the colour itself, never black.
    if (window()->testAttribute(Qt::WA_TranslucentBackground))
        background.setAlphaF(0.88);
    painter.fillRect(rect(), background);
    painter.setPen(palette().color(QPalette::Mid));
    // Drawn after the fill, which would otherwise cover this line along the top edge.
    painter.drawLine(rect().topLeft(), rect().topRight());
}
