/*
 * Drives the clipboard history overlay as a user would and checks what it shows, stores and asks
 * of its owner. A test records items, opens the overlay, sends keys, clicks or input method events
 * to its widgets, and then compares the session, the cards, the database and the pastes and
 * closings that the fixture has noted. Recording comes before opening, and widget pointers are
 * fetched again after each opening. Some tests damage or lock the database through a second
 * connection, to see that changes wait or fail without the display drifting from what is stored.
 */
#include "foreignwritelock.h"
#include "httptestserver.h"
#include "overlayfixture.h"
#include "stores/networklinkmetadatafetcher.h"
#include "testregistry.h"
#include "ui/clipboardcarddelegate.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

struct Key
{
    int key;
    Qt::KeyboardModifiers modifiers;
    // What the key types. A line edit inserts this text and not the key code, so a key meant to
    // type needs both.
    QString text;
};

// Sends a key press to the overlay and tells whether it was handled there.
bool press(QWidget *view, const Key &key, bool autoRepeat = false)
{
    // Goes straight to the given widget, whatever has the focus. type() and typeKey() further down
    // go through the window and so follow the focus.
    QKeyEvent event(QEvent::KeyPress, key.key, key.modifiers, key.text, autoRepeat);
    QApplication::sendEvent(view, &event);
    // A key event starts out accepted and is ignored by a widget that has no use for it, so
    // accepted means that the overlay took it.
    return event.isAccepted();
}

const Key left {Qt::Key_Left, Qt::NoModifier, {}};
const Key right {Qt::Key_Right, Qt::NoModifier, {}};
// Return and Escape carry control characters as their text, as they do from a real keyboard. Code
// that took any key with text for typing would put them into the search.
const Key enter {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")};
const Key escape {Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b")};
const Key home {Qt::Key_Home, Qt::NoModifier, {}};
const Key end {Qt::Key_End, Qt::NoModifier, {}};

Key ctrl(int digit)
{
    // The digit keys have consecutive codes, so ctrl(2) is Qt::Key_2 with Ctrl. Valid for 0 to 9.
    return {Qt::Key_0 + digit, Qt::ControlModifier, QString::number(digit)};
}

QStringList titles(const QMenu *menu)
{
    QStringList result;
    // Separators have no text of their own; a dash makes their place in the menu comparable.
    for (const QAction *action : menu->actions())
        result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// Finds an entry by its exact text, or gives null. Callers that use the result directly rely on
// the entry being there.
QAction *action(const QMenu *menu, const QString &text)
{
    for (QAction *candidate : menu->actions()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// The tabs in order, the chosen one marked with an asterisk, so one comparison covers both the
// list and the choice.
QStringList tabTitles(const HistoryOverlayView &view)
{
    QStringList result;
    for (const QWidget *tab : view.tabs()) {
        const auto *button = static_cast<const PinboardTab *>(tab);
        result.append(button->isChecked() ? u'*' + button->text() : button->text());
    }
    return result;
}

} // namespace

// The overlay view driven with key and mouse events on its real widgets, over a real
// history in a temporary folder.
class HistoryOverlayViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<OverlayFixture> f;

    // Texts recorded oldest first, so that the overlay lists them in reverse.
    void recordTexts(const QStringList &texts)
    {
        // For three texts the second argument runs 3, 2, 1: it falls towards the newest and no two
        // are equal, so the order does not hang on a tie.
        for (qsizetype i = 0; i < texts.size(); ++i)
            f->recordText(texts.at(i), int(texts.size() - i));
    }

    QStringList shown() const
    {
        QStringList result;
        // Reads the rows from the session, after search, type filter and pinboard have been
        // applied. An item without text is represented by the label of its kind, for example 图片
        // for an image.
        for (qsizetype row = 0; row < f->session->visibleCount(); ++row) {
            const ClipboardItem item = f->session->history().shown(f->session->visibleItem(row));
            result.append(
                item.payload.textValue() ? *item.payload.textValue() : item.payload.kindLabel());
        }
        return result;
    }

    void openShown()
    {
        f->open();
        f->view->show();
        // Geometry and painting can be relied on once the window is exposed. A failure here leaves
        // this helper only: the calling test is marked as failed but runs on.
        QVERIFY(QTest::qWaitForWindowExposed(f->view.get()));
    }

    QString databasePath() const { return f->path(QStringLiteral("history/history.sqlite3")); }

    // Changes the database behind the repository's back.
    void damage(const QString &statement)
    {
        {
            // A connection under its own name, so that the repository's is left alone. The inner
            // block ends before removeDatabase, because Qt wants no QSqlDatabase or query still
            // using a connection when it is removed.
            QSqlDatabase other
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("breaker"));
            other.setDatabaseName(databasePath());
            QVERIFY(other.open());
            QVERIFY(QSqlQuery(other).exec(statement));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("breaker"));
    }

    // Takes the membership table away behind the repository's back.
    void breakMemberships() { damage(QStringLiteral("DROP TABLE PinboardItemRecord")); }

    QStringList storedBoards() const
    {
        QStringList names;
        // Reads the repository, as against shownBoards(), which reads the session. An entry looks
        // like 工作=1, the name and the number of its items; a lookup that fails counts as 0.
        for (const Pinboard &board : f->repository->fetchPinboards().value_or(QList<Pinboard>()))
            names.append(
                QStringLiteral("%1=%2")
                    .arg(board.name)
                    .arg(f->repository->itemIDs(board.id).value_or(QList<QUuid>()).size()));
        return names;
    }

    QStringList shownBoards() const
    {
        QStringList names;
        for (const Pinboard &board : f->session->pinboards().pinboards())
            names.append(board.name);
        return names;
    }

    void rightClickCard(int row)
    {
        QListView *cards = f->view->cardRow();
        const QPoint at = cards->visualRect(f->cards->index(row)).center();
        // The event goes to the viewport, with the position in the viewport's own coordinates, as
        // the window system would deliver it. The row has to be scrolled into view for its centre
        // to lie inside.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, cards->viewport()->mapToGlobal(at));
        QApplication::sendEvent(cards->viewport(), &event);
    }

    void rightClickTab(int index)
    {
        // Tab 0 is the history; pinboards begin at 1.
        QWidget *tab = f->view->tabs().at(index);
        const QPoint at = tab->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tab->mapToGlobal(at));
        QApplication::sendEvent(tab, &event);
    }

    void clickMenuEntry(QMenu *menu, const QString &text)
    {
        QAction *entry = action(menu, text);
        QVERIFY2(entry, qPrintable(text));
        // The menu has to be on the screen before its geometry can be clicked. A real click,
        // unlike trigger(), also closes the menu.
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }

private Q_SLOTS:
    void init() { f = std::make_unique<OverlayFixture>(); }
    void cleanup() { f.reset(); }

    void opensWithTheNewestFirstAndSelected()
    {
        recordTexts({QStringLiteral("old"), QStringLiteral("middle"), QStringLiteral("new")});
        openShown();
        QCOMPARE(shown(),
            (QStringList {QStringLiteral("new"), QStringLiteral("middle"), QStringLiteral("old")}));
        // The first value is the selected index, the second the number of cards.
        QCOMPARE(f->session->navigation(), (OverlayNavigation {0, 3}));
        QCOMPARE(tabTitles(*f->view), QStringList {QStringLiteral("*剪贴板历史")});
    }

    // Ages are redrawn now and then only while they can be seen: a hidden overlay runs
    // no timer of its own, so that an idle desktop never wakes Corvel.
    void agesAreRedrawnOnlyWhileShown()
    {
        recordTexts({QStringLiteral("one")});
        openShown();
        const auto running = [this] {
            // Looks through the whole tree below the view, so a timer that belongs to an inner
            // widget counts as well. How many run while shown is left open; hidden, there must be
            // none.
            const QList<QTimer *> timers = f->view->findChildren<QTimer *>();
            return std::count_if(timers.cbegin(), timers.cend(),
                [](const QTimer *timer) { return timer->isActive(); });
        };
        QVERIFY(running() > 0);
        f->view->hide();
        QCOMPARE(running(), 0);
        f->view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->view.get()));
        QVERIFY(running() > 0);
    }

    void keyboard_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QList<Key>>("keys");
        // One entry for each key, in the same order: whether the overlay took it or let it pass
        // on.
        QTest::addColumn<QList<bool>>("handled");
        // Without a value when there is no card to select.
        QTest::addColumn<std::optional<int>>("selected");
        QTest::addColumn<QStringList>("pasted");
        QTest::addColumn<int>("closings");

        // With no cards the keys are still taken, so they do not travel on to another widget, but
        // there is nothing to select or paste.
        QTest::addRow("empty: arrows and Return taken, nothing changes")
            << 0 << QList<Key> {left, right, enter} << QList<bool> {true, true, true}
            << std::optional<int>() << QStringList() << 0;
        QTest::addRow("empty: Escape closes") << 0 << QList<Key> {escape} << QList<bool> {true}
                                              << std::optional<int>() << QStringList() << 1;
        // A pick is taken only if the card exists; here there is no first card.
        QTest::addRow("empty: Ctrl+1 passes on") << 0 << QList<Key> {ctrl(1)} << QList<bool> {false}
                                                 << std::optional<int>() << QStringList() << 0;
        QTest::addRow("left from the first wraps to the last")
            << 3 << QList<Key> {left} << QList<bool> {true} << std::optional(2) << QStringList()
            << 0;
        // Of three cards the selection goes from 0 to 2 and back to 0.
        QTest::addRow("right from the last wraps to the first")
            << 3 << QList<Key> {left, right} << QList<bool> {true, true} << std::optional(0)
            << QStringList() << 0;
        QTest::addRow("Return pastes the selected")
            << 3 << QList<Key> {right, enter} << QList<bool> {true, true} << std::optional(1)
            << QStringList {QStringLiteral("t1")} << 0;
        QTest::addRow("Ctrl+2 selects and pastes the second")
            << 2 << QList<Key> {ctrl(2)} << QList<bool> {true} << std::optional(1)
            << QStringList {QStringLiteral("t1")} << 0;
        // Right selects index 1. There is no third card, so the pick passes on and leaves both
        // selection and pastes as they were.
        QTest::addRow("Ctrl+3 of two passes on, selection kept")
            << 2 << QList<Key> {right, ctrl(3)} << QList<bool> {true, false} << std::optional(1)
            << QStringList() << 0;
        QTest::addRow("Ctrl+0 passes on") << 2 << QList<Key> {ctrl(0)} << QList<bool> {false}
                                          << std::optional(0) << QStringList() << 0;
        // Several of these carry text, yet none counts as typing: Ctrl+A has a control character,
        // Alt+A a plain letter and Backspace its own code. With an empty query Backspace has
        // nothing to delete and passes on too.
        QTest::addRow("other keys pass on")
            << 2
            << QList<Key> {{Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01")},
                   {Qt::Key_A, Qt::AltModifier, QStringLiteral("a")},
                   {Qt::Key_Delete, Qt::NoModifier, {}}, {Qt::Key_Up, Qt::NoModifier, {}},
                   {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")}}
            << QList<bool> {false, false, false, false, false} << std::optional(0) << QStringList()
            << 0;
        QTest::addRow("End selects the last, Home the first")
            << 4 << QList<Key> {end, home, end} << QList<bool> {true, true, true}
            << std::optional(3) << QStringList() << 0;
        QTest::addRow("empty: Home and End taken, nothing changes")
            << 0 << QList<Key> {home, end} << QList<bool> {true, true} << std::optional<int>()
            << QStringList() << 0;
        // keyboard() also checks that no paste is in plain text, so Shift makes no difference to
        // Return.
        QTest::addRow("Return with Shift still pastes normally")
            << 2 << QList<Key> {{Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r")}}
            << QList<bool> {true} << std::optional(0) << QStringList {QStringLiteral("t0")} << 0;
    }

    void keyboard()
    {
        QFETCH(int, items);
        QFETCH(QList<Key>, keys);
        QFETCH(QList<bool>, handled);
        QFETCH(std::optional<int>, selected);
        QFETCH(QStringList, pasted);
        QFETCH(int, closings);
        QStringList texts;
        // Counts down, because recordTexts() wants the oldest first: for three items t2, t1, t0
        // are recorded, and t0 ends up as the newest at row 0. The number in a text is thus its
        // row.
        for (int i = items - 1; i >= 0; --i)
            texts.append(QStringLiteral("t%1").arg(i));
        recordTexts(texts);
        openShown();
        for (qsizetype i = 0; i < keys.size(); ++i)
            QCOMPARE(press(f->view.get(), keys.at(i)), handled.at(i));
        QCOMPARE(f->session->navigation().selectedIndex, selected);
        QStringList pastedTexts;
        for (const OverlayFixture::Paste &paste : f->pastes) {
            // Keyboard pastes keep the formatting; plain text is asked for through the card's
            // menu.
            QVERIFY(!paste.plainText);
            pastedTexts.append(*paste.item.payload.textValue());
        }
        QCOMPARE(pastedTexts, pasted);
        QCOMPARE(f->closings, closings);
    }

    void autoRepeatedCtrlNumberIsNotAPick()
    {
        recordTexts({QStringLiteral("b"), QStringLiteral("a")});
        openShown();
        // The same event without the repeat flag would paste the second card. A held arrow, in
        // contrast, goes on moving the selection.
        QVERIFY(!press(f->view.get(), ctrl(2), true));
        QVERIFY(press(f->view.get(), right, true));
        QCOMPARE(f->pastes.size(), 0);
    }

    // Keys through the overlay's window, as the window system delivers them: to the
    // widget that has the focus.
    void type(const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (const QChar c : text) {
            const QChar upper = c.toUpper();
            // Letter and digit keys have the code of their capital, so p is sent as Qt::Key_P with
            // the text p. Spaces, punctuation and Chinese go out as an unknown key that is known
            // by its text alone.
            const auto key = upper.unicode() < 0x80 && upper.isLetterOrNumber()
                ? Qt::Key(upper.unicode())
                : Qt::Key_unknown;
            // Sent to the window, which hands the key to the focus widget at that moment. The
            // focus may therefore change between two characters of one call.
            QTest::sendKeyEvent(QTest::Click, f->view->windowHandle(), key, QString(c), modifiers);
        }
    }

    void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(f->view->windowHandle(), key, modifiers);
    }

    // The overlay as it opens: shown, active, the focus on the overlay itself.
    void openActive()
    {
        openShown();
        // Without an active window there is no focus widget, and keys sent to the window would
        // have no receiver.
        f->view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->view.get()));
        // Puts the focus on the overlay and not on the search field, so that the first key tests
        // the way from one to the other.
        f->view->setFocus();
        QCOMPARE(QApplication::focusWidget(), f->view.get());
    }

    // Type to search: the first character typed into the open overlay starts the
    // search and takes the focus into the field; what follows goes there directly.
    void typingStartsTheSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("letters") << QStringLiteral("pe") << Qt::KeyboardModifiers()
                                 << QStringList {
                                        QStringLiteral("pear 2"), QStringLiteral("pear 1")};
        // The stored text is in small letters, so the match does not depend on case. Shift belongs
        // to typing and is no chord.
        QTest::addRow("capitals, with Shift")
            << QStringLiteral("AP") << Qt::KeyboardModifiers(Qt::ShiftModifier)
            << QStringList {QStringLiteral("apple 配置")};
        // The space stays part of the query: it is found in pear 2, in front of the digit.
        QTest::addRow("a space first") << QStringLiteral(" 2") << Qt::KeyboardModifiers()
                                       << QStringList {QStringLiteral("pear 2")};
        QTest::addRow("Chinese as a key's text") << QStringLiteral("配") << Qt::KeyboardModifiers()
                                                 << QStringList {QStringLiteral("apple 配置")};
        // The keypad sets a modifier of its own, which must not make the digit look like a chord.
        QTest::addRow("keypad digit")
            << QStringLiteral("1") << Qt::KeyboardModifiers(Qt::KeypadModifier)
            << QStringList {QStringLiteral("pear 1")};
    }

    void typingStartsTheSearch()
    {
        QFETCH(QString, typed);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QStringList, expected);
        recordTexts(
            {QStringLiteral("pear 1"), QStringLiteral("apple 配置"), QStringLiteral("pear 2")});
        openActive();
        QLineEdit *field = f->view->searchField()->searchField();
        // The first character alone meets the overlay; the focus is checked before the rest goes
        // directly into the field. For a single character the rest is empty and sends nothing.
        type(typed.left(1), modifiers);
        QCOMPARE(QApplication::focusWidget(), field);
        type(typed.mid(1), modifiers);
        QCOMPARE(field->text(), typed);
        // The first character must be neither lost nor doubled on its way from the overlay to the
        // field and the history's query.
        QCOMPARE(f->session->history().query(), typed);
        QCOMPARE(shown(), expected);
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(0));
        QVERIFY(f->view->searchField()->clearButton()->isVisible());
    }

    // Chords are not typing: the focus stays, the search stays empty.
    void chordsDoNotType_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addRow("Ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::addRow("Alt") << Qt::KeyboardModifiers(Qt::AltModifier);
        QTest::addRow("Super") << Qt::KeyboardModifiers(Qt::MetaModifier);
        QTest::addRow("Ctrl+Shift") << (Qt::ControlModifier | Qt::ShiftModifier);
    }

    void chordsDoNotType()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        recordTexts({QStringLiteral("pear"), QStringLiteral("apple")});
        openActive();
        // The key still carries the text p, so it is the modifiers alone that keep it out of the
        // search.
        type(QStringLiteral("p"), modifiers);
        QCOMPARE(QApplication::focusWidget(), f->view.get());
        QCOMPARE(f->session->history().query(), QString());
        QCOMPARE(shown().size(), 2);
    }

    // Once the field has the focus, the overlay's keys still do what they do: the
    // arrows, Home and End move among the cards, Return pastes, Ctrl+number picks,
    // Escape closes. With a modifier the arrows edit the query.
    void theKeyboardTableWorksFromTheField()
    {
        // The query leaves three cards, newest first: pear 3, pear 2, pear 1. The indices below
        // refer to these.
        recordTexts({QStringLiteral("pear 1"), QStringLiteral("apple"), QStringLiteral("pear 2"),
            QStringLiteral("pear 3")});
        openActive();
        QLineEdit *field = f->view->searchField()->searchField();
        type(QStringLiteral("pear"));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(f->session->navigation(), (OverlayNavigation {0, 3}));
        typeKey(Qt::Key_Right);
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(1));
        typeKey(Qt::Key_End);
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(2));
        typeKey(Qt::Key_Left);
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(1));
        typeKey(Qt::Key_Home);
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(0));
        // Home and End went to the cards: in the field Home would have moved the caret from 4 to
        // 0.
        QCOMPARE(field->text(), QStringLiteral("pear"));
        QCOMPARE(field->cursorPosition(), 4);

        // With Shift the same keys belong to the field. Shift+Left selects the r, and Shift+Home
        // extends that selection from its anchor at the end to the start, which gives the whole
        // word.
        typeKey(Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(field->selectedText(), QStringLiteral("r"));
        typeKey(Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(field->selectedText(), QStringLiteral("pear"));
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(0));
        // Without Shift the key is the overlay's again, although the field has text selected.
        // Index 2 is pear 1, which Return pastes next.
        typeKey(Qt::Key_End);
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(2));

        typeKey(Qt::Key_Return);
        QCOMPARE(f->pastes.size(), 1);
        QCOMPARE(*f->pastes.last().item.payload.textValue(), QStringLiteral("pear 1"));
        // The second of the filtered cards; in the unfiltered history the second one is pear 2 as
        // well, and the burst test below tells the two lists apart.
        typeKey(Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(f->pastes.size(), 2);
        QCOMPARE(*f->pastes.last().item.payload.textValue(), QStringLiteral("pear 2"));
        QVERIFY(!f->pastes.last().plainText);
        typeKey(Qt::Key_Escape);
        QCOMPARE(f->closings, 1);
        // Escape asks the owner to close and leaves the query alone; it does not empty the field
        // first.
        QCOMPARE(field->text(), QStringLiteral("pear"));
    }

    // The typed character is painted in the field before the list is filtered, which
    // in a long history takes longer than a frame: the field never waits for the cards.
    void theCharacterIsPaintedBeforeTheSearch()
    {
        recordTexts({QStringLiteral("pear"), QStringLiteral("apple"), QStringLiteral("prune")});
        openActive();
        // Every card matches "p" (the source's name has one).
        type(QStringLiteral("p"));
        QLineEdit *field = f->view->searchField()->searchField();
        QCOMPARE(QApplication::focusWidget(), field);
        // Lets the first character be painted and searched for to the end, so that what the spy
        // sees belongs to the second one.
        QCoreApplication::processEvents();

        // What the field showed, and how many cards there were, at each of its paints.
        struct PaintSpy final : QObject
        {
            OverlaySession *session = nullptr;
            QList<std::pair<QString, qsizetype>> paints;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint) {
                    paints.append(
                        {static_cast<QLineEdit *>(watched)->text(), session->visibleCount()});
                }
                // The event is only watched: returning true would keep the field from painting.
                return false;
            }
        } spy;
        spy.session = f->session.get();
        field->installEventFilter(&spy);
        type(QStringLiteral("e"));
        field->removeEventFilter(&spy);
        QVERIFY(!spy.paints.isEmpty());
        // The first paint has the new text while the three cards that match p are still listed.
        // Had the search run before it, one card would be left, since of pear, apple and prune
        // only pear contains pe.
        QCOMPARE(spy.paints.first(), (std::pair<QString, qsizetype>(QStringLiteral("pe"), 3)));
        // The search follows in the end; it is put off, not dropped.
        QCOMPARE(shown(), QStringList {QStringLiteral("pear")});
    }

    // Keys that arrive together, faster than the overlay paints, end where the same keys
    // typed one by one end: Return and Ctrl+number right after a character act on the
    // list filtered by the query with that character.
    void aBurstOfKeysEndsLikeSlowTyping_data()
    {
        QTest::addColumn<QList<Key>>("keys");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<std::optional<int>>("selected");
        QTest::addColumn<QStringList>("pasted");

        // Turns small Latin letters into key presses; the key code is that of the capital, the
        // text the letter as typed.
        const auto typed = [](const QString &text) {
            QList<Key> keys;
            for (const QChar c : text)
                keys.append({Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c)});
            return keys;
        };
        const Key backspace {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")};
        // The matches for pe and pea, newest first. The first two of them are the matches for
        // pear.
        const QStringList pears {
            QStringLiteral("pear 2"), QStringLiteral("pear 1"), QStringLiteral("peach")};

        QTest::addRow("a query") << typed(QStringLiteral("pear")) << QStringLiteral("pear")
                                 << pears.mid(0, 2) << std::optional(0) << QStringList();
        QTest::addRow("Return right after a character")
            << typed(QStringLiteral("pea")) + QList<Key> {enter} << QStringLiteral("pea") << pears
            << std::optional(0) << QStringList {QStringLiteral("pear 2")};
        // Before filtering the first card is prune, so a Return that ran ahead of the search would
        // paste the wrong item.
        QTest::addRow("Return after a character that leaves one card")
            << typed(QStringLiteral("ap")) + QList<Key> {enter} << QStringLiteral("ap")
            << QStringList {QStringLiteral("apple")} << std::optional(0)
            << QStringList {QStringLiteral("apple")};
        // The order tells the lists apart: unfiltered it is prune, pear 2, pear 1, apple, peach,
        // with pear 2 in second place; filtered by pear the second is pear 1.
        QTest::addRow("Ctrl+2 right after a character")
            << typed(QStringLiteral("pear")) + QList<Key> {ctrl(2)} << QStringLiteral("pear")
            << pears.mid(0, 2) << std::optional(1) << QStringList {QStringLiteral("pear 1")};
        // The unfiltered history has a third card, pear 1, and a pick made too early would paste
        // it. The filtered list has two, so nothing is pasted and the selection stays at 0.
        QTest::addRow("Ctrl+3 beyond the filtered list picks nothing")
            << typed(QStringLiteral("pear")) + QList<Key> {ctrl(3)} << QStringLiteral("pear")
            << pears.mid(0, 2) << std::optional(0) << QStringList();
        // Three cards match pe, and two steps to the right from the first lead to peach at index
        // 2.
        QTest::addRow("Right and Return move among the filtered cards")
            << typed(QStringLiteral("pe")) + QList<Key> {right, right, enter}
            << QStringLiteral("pe") << pears << std::optional(2)
            << QStringList {QStringLiteral("peach")};
        // The query goes from pear back to pea, which brings peach in again. Changing the query
        // also puts the selection on the first match, so Return pastes pear 2.
        QTest::addRow("Backspace widens again, Return pastes its best match")
            << typed(QStringLiteral("pear")) + QList<Key> {backspace, enter}
            << QStringLiteral("pea") << pears << std::optional(0)
            << QStringList {QStringLiteral("pear 2")};
        // The last of the two filtered cards has index 1; in the unfiltered list End would lead to
        // index 4.
        QTest::addRow("End after a character selects the filtered last")
            << typed(QStringLiteral("pear")) + QList<Key> {end} << QStringLiteral("pear")
            << pears.mid(0, 2) << std::optional(1) << QStringList();
    }

    void aBurstOfKeysEndsLikeSlowTyping()
    {
        QFETCH(QList<Key>, keys);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(std::optional<int>, selected);
        QFETCH(QStringList, pasted);
        recordTexts({QStringLiteral("peach"), QStringLiteral("apple"), QStringLiteral("pear 1"),
            QStringLiteral("pear 2"), QStringLiteral("prune")});
        // Both ways run over the same history and are held to the same expected values, so they
        // are also compared with each other.
        for (const bool burst : {true, false}) {
            const char *way = burst ? "in one burst" : "one by one";
            // Opened afresh for each way. The comparisons cover the whole query and the whole list
            // of pastes, so nothing of the first round may be left over.
            openActive();
            QWindow *window = f->view->windowHandle();
            for (const Key &key : keys) {
                // Posted keys are all delivered in one turn of the event loop, before
                // anything it would paint; sent ones each wait for the loop to catch up.
                if (burst) {
                    // postEvent takes ownership of the event, which therefore has to come from the
                    // heap. The window is the target, not a widget, since the focus changes during
                    // the burst.
                    QCoreApplication::postEvent(
                        window, new QKeyEvent(QEvent::KeyPress, key.key, key.modifiers, key.text));
                    QCoreApplication::postEvent(window,
                        new QKeyEvent(QEvent::KeyRelease, key.key, key.modifiers, key.text));
                } else {
                    QTest::sendKeyEvent(
                        QTest::Click, window, Qt::Key(key.key), key.text, key.modifiers);
                    // Gives the loop time to paint and to run the search that was put off, before
                    // the next key comes.
                    QTest::qWait(20);
                }
            }
            // The posted keys have not been delivered yet: they arrive during this wait, along
            // with the search they lead to.
            QTest::qWait(20);
            // The message names the way of typing that failed, which a plain comparison inside the
            // loop would not tell.
            QVERIFY2(f->view->searchField()->searchField()->text() == query, way);
            QVERIFY2(f->session->history().query() == query, way);
            QVERIFY2(shown() == expected, way);
            QVERIFY2(f->session->navigation().selectedIndex == selected, way);
            QStringList pastedTexts;
            for (const OverlayFixture::Paste &paste : f->pastes)
                pastedTexts.append(*paste.item.payload.textValue());
            QVERIFY2(pastedTexts == pasted, qPrintable(pastedTexts.join(u", ") + u' ' + way));
        }
    }

    // Ctrl+F goes to the field and selects the query, so that typing replaces it;
    // Backspace from the overlay goes on editing it.
    void ctrlFAndBackspaceReachTheField()
    {
        recordTexts({QStringLiteral("pear"), QStringLiteral("apple")});
        openActive();
        QLineEdit *field = f->view->searchField()->searchField();
        // With an empty query the key just moves the focus; there is nothing to select.
        typeKey(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QString());
        type(QStringLiteral("app"));
        // Takes the focus back to the overlay; the query app stays as it is.
        f->view->setFocus();
        typeKey(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->selectedText(), QStringLiteral("app"));
        // The first letter replaces the selected app. If nothing were selected, the query would
        // become apppe.
        type(QStringLiteral("pe"));
        QCOMPARE(f->session->history().query(), QStringLiteral("pe"));
        QCOMPARE(shown(), QStringList {QStringLiteral("pear")});

        f->view->setFocus();
        // Unlike in the keyboard table, where the query was empty, Backspace now has something to
        // delete and is taken. It shortens pe to p, which both cards match.
        typeKey(Qt::Key_Backspace);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(f->session->history().query(), QStringLiteral("p"));
        QCOMPARE(shown().size(), 2);
    }

    // An input method composes in the field while the overlay keeps the focus (moving
    // it would end the composition); the composed text is the query and the field
    // takes the focus.
    void inputMethodTextStartsTheSearch()
    {
        recordTexts({QStringLiteral("你好"), QStringLiteral("再见")});
        openActive();
        QLineEdit *field = f->view->searchField()->searchField();
        // An input method asks the focus widget whether it accepts text before it composes. The
        // overlay has to say yes, though it is not a text field itself.
        QInputMethodQueryEvent enabled(Qt::ImEnabled);
        QApplication::sendEvent(QApplication::focusWidget(), &enabled);
        QVERIFY(enabled.value(Qt::ImEnabled).toBool());

        // Text still being composed, nothing committed: the query stays empty, and the focus stays
        // where the composition began.
        QInputMethodEvent composing(QStringLiteral("ni"), {});
        QApplication::sendEvent(QApplication::focusWidget(), &composing);
        QCOMPARE(QApplication::focusWidget(), f->view.get());
        QCOMPARE(f->session->history().query(), QString());
        // The candidates show at the field's caret.
        QInputMethodQueryEvent caret(Qt::ImCursorRectangle);
        QApplication::sendEvent(f->view.get(), &caret);
        // The overlay answers in its own coordinates, so the field's area is mapped into them
        // before the two are compared.
        const QRect fieldArea = QRect(field->mapTo(f->view.get(), QPoint(0, 0)), field->size());
        QVERIFY(fieldArea.contains(caret.value(Qt::ImCursorRectangle).toRect().center()));

        QInputMethodEvent committed;
        // A commit with nothing left to compose ends the composition, so from here on the focus
        // may move.
        committed.setCommitString(QStringLiteral("你"));
        QApplication::sendEvent(QApplication::focusWidget(), &committed);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QStringLiteral("你"));
        QCOMPARE(shown(), QStringList {QStringLiteral("你好")});
    }

    // A new query starts at its best match, wherever the selection was; a new type
    // filter keeps the selection where it can.
    void typingNarrowsAndStartsAtTheBestMatch()
    {
        // Newest first, the list is pear 6, apple 4, pear 5, apple 3, pear 4, pear 3, apple 2,
        // pear 2, apple 1, pear 1. Six steps to the right select apple 2 at index 6.
        recordTexts({QStringLiteral("pear 1"), QStringLiteral("apple 1"), QStringLiteral("pear 2"),
            QStringLiteral("apple 2"), QStringLiteral("pear 3"), QStringLiteral("pear 4"),
            QStringLiteral("apple 3"), QStringLiteral("pear 5"), QStringLiteral("apple 4"),
            QStringLiteral("pear 6")});
        openShown();
        for (int i = 0; i < 6; ++i)
            press(f->view.get(), right);
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(6));

        QLineEdit *field = f->view->searchField()->searchField();
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("apple"));
        QCOMPARE(f->session->history().query(), QStringLiteral("apple"));
        QCOMPARE(shown().size(), 4);
        // apple 2 is still listed, at index 2 of the four matches, but a new query does not follow
        // it and starts at 0.
        QCOMPARE(f->session->navigation(), (OverlayNavigation {0, 4}));
        QVERIFY(f->view->searchField()->clearButton()->isVisible());
        // From the first card this wraps to the last, index 3, so that a selection that is kept
        // can be told from one that is reset.
        press(f->view.get(), left);
        f->session->history().setSelectedType(HistoryContentType::text);
        // Every item is a text, so the filter removes no card and the selection stays.
        QCOMPARE(f->session->navigation(), (OverlayNavigation {3, 4}));
        // appl finds the same four cards. The selection goes back to 0 all the same, because the
        // query has changed and not because the list has.
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(f->session->navigation(), (OverlayNavigation {0, 4}));
        QTest::keyClicks(field, QStringLiteral("e"));

        QTest::keyClicks(field, QStringLiteral("zzz"));
        // With no card left the selection has no value, and not index 0 of an empty list.
        QCOMPARE(f->session->navigation(), (OverlayNavigation {std::nullopt, 0}));

        // The clear button empties the query, hides itself and puts the focus in the field.
        f->view->setFocus();
        // The focus was moved to the overlay just before, so that it can be seen to come back to
        // the field through the click.
        QTest::mouseClick(f->view->searchField()->clearButton(), Qt::LeftButton);
        QCOMPARE(f->session->history().query(), QString());
        QCOMPARE(field->text(), QString());
        QVERIFY(!f->view->searchField()->clearButton()->isVisible());
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(f->session->navigation(), (OverlayNavigation {0, 10}));

        // Keys the field does not use reach the overlay: Escape closes from the field.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(f->closings, 1);
    }

    // A search or filter that matches nothing says so over the row; an empty history
    // or an empty pinboard leaves the row empty.
    void aSearchWithoutResultsSaysSo()
    {
        // The first opening has an empty history, without any search: the line must stay hidden.
        openShown();
        QLabel *line = f->view->noMatchLine();
        QVERIFY(!line->isVisible());
        f->recordText(QStringLiteral("pear"));
        QVERIFY(f->repository->createPinboard(QStringLiteral("空")));
        openShown();
        // Fetched again, since the earlier pointer belongs to the opening before.
        line = f->view->noMatchLine();
        QVERIFY(!line->isVisible());

        QLineEdit *field = f->view->searchField()->searchField();
        QTest::keyClicks(field, QStringLiteral("pea"));
        QVERIFY(!line->isVisible());
        // The query is now peax, which pear does not contain.
        QTest::keyClicks(field, QStringLiteral("x"));
        QCOMPARE(f->session->visibleCount(), 0);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), QStringLiteral("没有匹配的内容"));
        // The line covers the whole row of cards, with the same rectangle.
        QCOMPARE(line->geometry(), f->view->cardRow()->rect());
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(!line->isVisible());

        // A type filter counts like a search: pear matches the query but is no image, so the line
        // appears.
        f->session->history().setSelectedType(HistoryContentType::image);
        QVERIFY(line->isVisible());
        f->session->history().setSelectedType(HistoryContentType::all);
        QTest::mouseClick(f->view->tabs().at(1), Qt::LeftButton);
        // The new pinboard is empty and the type filter is back to everything. Once the query is
        // gone too, the empty row comes from the pinboard and the line stays away.
        f->session->history().setQuery(QString());
        QCOMPARE(f->session->visibleCount(), 0);
        QVERIFY(!line->isVisible());
    }

    void typePopUpAndStoreFollowEachOther()
    {
        f->recordText(QStringLiteral("words"));
        f->record(ClipboardPayload::image({4, 3, {}}), 0,
            encodedImage(QImage(4, 3, QImage::Format_RGB32), "PNG"));
        openShown();
        QComboBox *types = f->view->searchField()->typeSelector();
        QCOMPARE(types->count(), 5);
        // Set from code, which changes the current index without the signal for a choice made by
        // the user. The history follows the index itself.
        types->setCurrentIndex(types->findText(QStringLiteral("图片")));
        QCOMPARE(f->session->history().selectedType(), HistoryContentType::image);
        QCOMPARE(shown(), QStringList {QStringLiteral("图片")});
        // The other direction: the history is changed and the selector has to follow, without
        // either setting the other back.
        f->session->history().setSelectedType(HistoryContentType::text);
        QCOMPARE(types->currentText(), QStringLiteral("文本"));
        QCOMPARE(shown(), QStringList {QStringLiteral("words")});
    }

    void clickSelectsAndPastes()
    {
        recordTexts({QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")});
        openShown();
        QListView *cards = f->view->cardRow();
        // The newest is a, so row 2 holds c, the first one recorded. One click both selects and
        // pastes.
        QTest::mouseClick(
            cards->viewport(), Qt::LeftButton, {}, cards->visualRect(f->cards->index(2)).center());
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(2));
        QCOMPARE(f->pastes.size(), 1);
        QCOMPARE(*f->pastes.first().item.payload.textValue(), QStringLiteral("c"));
        QVERIFY(!f->pastes.first().plainText);
    }

    void settingsButtonAsksTheOwner()
    {
        openShown();
        QTest::mouseClick(f->view->settingsButton(), Qt::LeftButton);
        QCOMPARE(f->settingsOpenings, 1);
    }

    void cardMenu()
    {
        recordTexts({QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")});
        openShown();
        rightClickCard(1);
        QVERIFY(f->view->openMenu());
        // No pinboard exists yet, so the entry for adding to one is left out; the next test has
        // it.
        QCOMPARE(titles(f->view->openMenu()),
            (QStringList {QStringLiteral("复制"), QStringLiteral("纯文本粘贴"), QStringLiteral("-"),
                QStringLiteral("删除")}));
        clickMenuEntry(f->view->openMenu(), QStringLiteral("纯文本粘贴"));
        QCOMPARE(f->pastes.size(), 1);
        QCOMPARE(*f->pastes.first().item.payload.textValue(), QStringLiteral("b"));
        QVERIFY(f->pastes.first().plainText);

        rightClickCard(0);
        // Copying reaches the owner the same way as a paste, with the formatting kept; the fixture
        // notes both in one list.
        clickMenuEntry(f->view->openMenu(), QStringLiteral("复制"));
        QCOMPARE(f->pastes.size(), 2);
        QVERIFY(!f->pastes.last().plainText);

        // Deleting the last card keeps the selection on the card that is now last.
        press(f->view.get(), left);
        // Left has wrapped the selection from the first card to the last, row 2. Once that card is
        // deleted, index 2 no longer exists and the selection falls to 1.
        rightClickCard(2);
        clickMenuEntry(f->view->openMenu(), QStringLiteral("删除"));
        QCOMPARE(shown(), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(f->session->navigation(), (OverlayNavigation {1, 2}));
        // The item has gone from the database too, not just from the row.
        QCOMPARE(f->repository->fetchItems()->size(), 2);
    }

    void addingToAPinboardTwiceToastsTwiceAndPinsOnce()
    {
        const ClipboardItem item = f->recordText(QStringLiteral("keep"));
        const Pinboard board = *f->repository->createPinboard(QStringLiteral("工作"));
        openShown();
        for (int round = 0; round < 2; ++round) {
            rightClickCard(0);
            QMenu *menu = f->view->openMenu();
            QCOMPARE(titles(menu),
                (QStringList {QStringLiteral("复制"), QStringLiteral("纯文本粘贴"),
                    QStringLiteral("收藏到 Pinboard"), QStringLiteral("-"),
                    QStringLiteral("删除")}));
            // The list of titles was compared first, so a missing entry fails there and is not
            // used here as a null pointer.
            QMenu *boards = action(menu, QStringLiteral("收藏到 Pinboard"))->menu();
            QCOMPARE(titles(boards), QStringList {QStringLiteral("工作")});
            boards->actions().first()->trigger();
            // trigger() runs the entry without closing the menu, so the menu is closed by hand
            // before the next round opens one.
            menu->close();
            QCOMPARE(f->session->toastMessage(), std::optional(QStringLiteral("已收藏到「工作」")));
            QTRY_VERIFY(f->view->toast()->isVisible());
            QCOMPARE(f->view->toast()->text(), QStringLiteral("已收藏到「工作」"));
        }
        // The second round gives the same message but adds no second membership.
        QCOMPARE(*f->repository->itemIDs(board.id), QList<QUuid> {item.id});
    }

    void failedPinningSaysSo()
    {
        const ClipboardItem item = f->recordText(QStringLiteral("keep"));
        const Pinboard board = *f->repository->createPinboard(QStringLiteral("工作"));
        openShown();
        // Done after opening, so that the overlay has already loaded the pinboard and only the
        // write meets the missing table.
        breakMemberships();
        f->session->addToPinboard(item, board);
        QCOMPARE(f->session->toastMessage(), std::optional(QStringLiteral("收藏失败，请重试")));
    }

    // Another program holds the database for three seconds: what the user does
    // meanwhile waits, in order, and is done once it lets go. Until then the deleted
    // card stays, as its row does.
    void changesWaitForABusyDatabaseAndAreDoneInOrder()
    {
        recordTexts({QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")});
        const Pinboard work = *f->repository->createPinboard(QStringLiteral("工作"));
        const Pinboard old = *f->repository->createPinboard(QStringLiteral("旧"));
        openShown();
        // Taken before anything changes: the queued edits shift the rows, but this item remains a,
        // the newest.
        const ClipboardItem first = f->session->visibleItem(0);
        const QString busy = QStringLiteral("数据库正被其他程序占用，空闲后即完成此操作");
        {
            // Three seconds is the longest the lock is held, so the steps up to the end of the
            // wait have to be made within that time.
            ForeignWriteLock lock(databasePath(), 3s);
            QVERIFY(lock.isHeld());
            rightClickCard(1);
            clickMenuEntry(f->view->openMenu(), QStringLiteral("删除"));
            QCOMPARE(f->session->toastMessage(), std::optional(busy));
            // The deletion has been accepted but not done, and the card is shown for as long as
            // its row exists.
            QCOMPARE(shown(),
                (QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

            f->session->addToPinboard(first, work);
            QCOMPARE(f->session->toastMessage(), std::optional(busy));
            // Two renames of the same pinboard make the order visible: done the other way round,
            // its name would end as X.
            f->session->renamePinboard(work.id, QStringLiteral("X"));
            f->session->renamePinboard(work.id, QStringLiteral("Y"));
            f->session->deletePinboard(old.id);
            f->session->createPinboard(QStringLiteral("新"));
            // The deletion, the pinning, two renames, one deleted pinboard and one new one.
            // Reading is still possible meanwhile and gives the old state.
            QCOMPARE(f->edits->pendingCount(), 6);
            QCOMPARE(f->repository->fetchItems()->size(), 3);
            QCOMPARE(shownBoards(), (QStringList {QStringLiteral("工作"), QStringLiteral("旧")}));

            // Waits for up to 10 seconds, well beyond the three of the lock.
            QTRY_COMPARE_WITH_TIMEOUT(
                shown(), (QStringList {QStringLiteral("a"), QStringLiteral("c")}), 10000);
            QTRY_VERIFY(lock.isReleased());
        }
        QTRY_COMPARE(f->edits->pendingCount(), 0);
        QCOMPARE(f->repository->fetchItems()->size(), 2);
        // 工作 is now called Y and holds the item that was pinned before the renames, 旧 is gone, and
        // 新 is there without items.
        QCOMPARE(storedBoards(), (QStringList {QStringLiteral("Y=1"), QStringLiteral("新=0")}));
        QCOMPARE(*f->repository->itemIDs(work.id), QList<QUuid> {first.id});
        // The open overlay shows what was done.
        QCOMPARE(shownBoards(), (QStringList {QStringLiteral("Y"), QStringLiteral("新")}));
        // Waiting for another program is told by a toast alone; the notice is kept for changes
        // that failed.
        QCOMPARE(f->notices.userNotice(), std::nullopt);
    }

    // A change the database refuses for good is said, as a toast and as the notice, and
    // what is shown stays as stored: the card of an item that could not be deleted
    // stays.
    void aChangeThatCannotBeDoneSaysSoAndChangesNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("toast");

        // A trigger that aborts one kind of change on one table. Reading and all other writes go
        // on working, so a single operation fails and the state afterwards can still be looked at.
        const auto refuse = [](const char *event) {
            return QStringLiteral("CREATE TRIGGER refuse BEFORE %1"
                                  " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(QLatin1StringView(event));
        };
        // Deleting an item also needs the membership table; without it the item itself must stay
        // as well.
        QTest::addRow("delete, membership table gone")
            << QStringLiteral("delete") << QStringLiteral("DROP TABLE PinboardItemRecord")
            << QStringLiteral("删除失败：") << QStringLiteral("删除失败：");
        QTest::addRow("delete, refused")
            << QStringLiteral("delete") << refuse("DELETE ON HistoryRecord")
            << QStringLiteral("删除失败：") << QStringLiteral("删除失败：");
        // The one row where the two texts differ: the toast asks the user to try again and the
        // notice begins in another way.
        QTest::addRow("pin") << QStringLiteral("pin") << refuse("INSERT ON PinboardItemRecord")
                             << QStringLiteral("收藏失败：") << QStringLiteral("收藏失败，请重试");
        QTest::addRow("create pinboard")
            << QStringLiteral("create") << refuse("INSERT ON PinboardRecord")
            << QStringLiteral("新建 Pinboard 失败：") << QStringLiteral("新建 Pinboard 失败：");
        QTest::addRow("rename pinboard")
            << QStringLiteral("rename") << refuse("UPDATE ON PinboardRecord")
            << QStringLiteral("重命名 Pinboard 失败：") << QStringLiteral("重命名 Pinboard 失败：");
        // Moving, like renaming, is an update of the pinboard's row, so the same trigger refuses
        // both.
        QTest::addRow("move pinboard")
            << QStringLiteral("move") << refuse("UPDATE ON PinboardRecord")
            << QStringLiteral("移动 Pinboard 失败：") << QStringLiteral("移动 Pinboard 失败：");
        QTest::addRow("delete pinboard")
            << QStringLiteral("delete pinboard") << refuse("DELETE ON PinboardRecord")
            << QStringLiteral("删除 Pinboard 失败：") << QStringLiteral("删除 Pinboard 失败：");
    }

    void aChangeThatCannotBeDoneSaysSoAndChangesNothing()
    {
        QFETCH(QString, operation);
        QFETCH(QString, damage);
        QFETCH(QString, notice);
        QFETCH(QString, toast);

        recordTexts({QStringLiteral("b"), QStringLiteral("a")});
        const Pinboard work = *f->repository->createPinboard(QStringLiteral("工作"));
        const Pinboard old = *f->repository->createPinboard(QStringLiteral("旧"));
        // Item 1 is b. Being a member of 旧, it would show in the stored counts if a refused
        // deletion of the pinboard had still removed its members.
        QVERIFY(f->repository->addItem(f->repository->fetchItems()->at(1).id, old.id));
        openShown();
        // Read before the damage, as the state that a refused change has to leave behind.
        const QStringList boardsBefore = storedBoards();
        // The column of the same name hides the member function, hence this->.
        this->damage(damage);

        const ClipboardItem first = f->session->visibleItem(0);
        if (operation == u"delete") {
            rightClickCard(0);
            clickMenuEntry(f->view->openMenu(), QStringLiteral("删除"));
        } else if (operation == u"pin") {
            f->session->addToPinboard(first, work);
        } else if (operation == u"create") {
            f->session->createPinboard(QStringLiteral("新"));
        } else if (operation == u"rename") {
            f->session->renamePinboard(work.id, QStringLiteral("X"));
        } else if (operation == u"move") {
            // 旧 is the second pinboard and so has a place to its left.
            f->session->moveLeft(old.id);
        } else {
            f->session->deletePinboard(old.id);
        }

        // A missing notice becomes an empty text, so the checks below fail with a message and no
        // empty optional is read.
        const QString said = f->notices.userNotice().value_or(QString());
        QVERIFY2(said.startsWith(notice), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("数据库操作失败")), qPrintable(said));
        QVERIFY2(f->session->toastMessage().value_or(QString()).startsWith(toast),
            qPrintable(f->session->toastMessage().value_or(QString())));
        // A change refused for good is not kept for later, unlike one that waits for a busy
        // database.
        QCOMPARE(f->edits->pendingCount(), 0);
        QCOMPARE(shown(), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(f->repository->fetchItems()->size(), 2);
        // Without the membership table no pinboard can be counted.
        if (!damage.startsWith(u"DROP"))
            QCOMPARE(storedBoards(), boardsBefore);
        // The session may not run ahead of the database: old names, old order, nothing added.
        QCOMPARE(shownBoards(), (QStringList {QStringLiteral("工作"), QStringLiteral("旧")}));
    }

    void toastLastsFromTheLatestMessage()
    {
        openShown();
        const QTimer &timer = f->session->toastTimer();
        QCOMPARE(timer.interval(), 1600);
        f->session->showToast(QStringLiteral("first"));
        QVERIFY(timer.isActive());
        f->session->showToast(QStringLiteral("second"));
        QCOMPARE(f->session->toastMessage(), std::optional(QStringLiteral("second")));
        QCOMPARE(f->view->toast()->text(), QStringLiteral("second"));
        QVERIFY(timer.isActive());
        // The second message starts the full 1600 ms again. More than 1500 must be left, which
        // allows 100 ms for the lines since then.
        QVERIFY(timer.remainingTime() > 1500);

        // A short duration, so that the end of a toast can be awaited without slowing the test.
        f->session->setToastDuration(30ms);
        f->session->showToast(QStringLiteral("short"));
        QTRY_COMPARE(f->session->toastMessage(), std::optional<QString>());
        QTRY_VERIFY(!f->view->toast()->isVisible());
    }

    void pinboardTabsNarrowTheCards()
    {
        recordTexts({QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("c"),
            QStringLiteral("b"), QStringLiteral("a")});
        const QList<ClipboardItem> items = *f->repository->fetchItems();
        const Pinboard board = *f->repository->createPinboard(QStringLiteral("精选"));
        // The items are a, b, c, d, e. Adding d before b shows that a pinboard lists its items in
        // the order of the history, not in that of pinning.
        QVERIFY(f->repository->addItem(items.at(3).id, board.id));
        QVERIFY(f->repository->addItem(items.at(1).id, board.id));
        openShown();
        press(f->view.get(), left);
        // Index 4 is e, which is not on the pinboard.
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(4));

        QTest::mouseClick(f->view->tabs().at(1), Qt::LeftButton);
        QCOMPARE(tabTitles(*f->view),
            (QStringList {QStringLiteral("剪贴板历史"), QStringLiteral("*精选")}));
        QCOMPARE(shown(), (QStringList {QStringLiteral("b"), QStringLiteral("d")}));
        // Two cards are left, so index 4 is out of range and the selection falls to the last one.
        QCOMPARE(f->session->navigation(), (OverlayNavigation {1, 2}));

        // Items of the board that the search leaves out are not shown.
        f->session->history().setQuery(QStringLiteral("b"));
        QCOMPARE(shown(), QStringList {QStringLiteral("b")});
        f->session->history().setQuery(QString());

        // A membership lookup that fails shows the whole filtered history.
        breakMemberships();
        // Leaving the pinboard and choosing it again makes the overlay look up its items anew,
        // this time without the table.
        QTest::mouseClick(f->view->tabs().at(0), Qt::LeftButton);
        QTest::mouseClick(f->view->tabs().at(1), Qt::LeftButton);
        // The pinboard remains the chosen one; the failure shows in the cards, where all five come
        // back.
        QCOMPARE(f->session->selectedPinboardID(), std::optional(board.id));
        QCOMPARE(shown().size(), 5);
    }

    void tabMenuEnablesMovesByPosition()
    {
        for (const QString &name :
            {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")})
            QVERIFY(f->repository->createPinboard(name));
        openShown();
        const auto enabled = [this](int tab) {
            // Leaves the menu open: the checks after a call work on the menu of the tab that was
            // asked about last.
            rightClickTab(tab);
            QMenu *menu = f->view->openMenu();
            const QStringList result {action(menu, QStringLiteral("向左移动"))->isEnabled()
                    ? QStringLiteral("left")
                    : QString(),
                action(menu, QStringLiteral("向右移动"))->isEnabled() ? QStringLiteral("right")
                                                                      : QString()};
            return result;
        };
        // Tab 1 is the first pinboard and has nothing but the history to its left, which it cannot
        // pass.
        QCOMPARE(enabled(1), (QStringList {QString(), QStringLiteral("right")}));
        QCOMPARE(titles(f->view->openMenu()),
            (QStringList {QStringLiteral("重命名"), QStringLiteral("向左移动"),
                QStringLiteral("向右移动"), QStringLiteral("-"), QStringLiteral("删除 Pinboard")}));
        QCOMPARE(enabled(2), (QStringList {QStringLiteral("left"), QStringLiteral("right")}));
        QCOMPARE(enabled(3), (QStringList {QStringLiteral("left"), QString()}));

        // Still the menu of tab 3, so 三 moves in front of 二.
        clickMenuEntry(f->view->openMenu(), QStringLiteral("向左移动"));
        QCOMPARE(tabTitles(*f->view),
            (QStringList {QStringLiteral("*剪贴板历史"), QStringLiteral("一"), QStringLiteral("三"),
                QStringLiteral("二")}));

        // Deleting a board that is not the chosen one still goes back to the history.
        QTest::mouseClick(f->view->tabs().at(1), Qt::LeftButton);
        // Tab 1, 一, has just been chosen, and tab 3 is now 二. After the deletion the asterisk is
        // nevertheless on the history.
        rightClickTab(3);
        clickMenuEntry(f->view->openMenu(), QStringLiteral("删除 Pinboard"));
        QCOMPARE(tabTitles(*f->view),
            (QStringList {
                QStringLiteral("*剪贴板历史"), QStringLiteral("一"), QStringLiteral("三")}));

        // The history tab has no menu.
        rightClickTab(0);
        // The menu of an earlier right click may still exist, but it must not be on the screen.
        QVERIFY(!f->view->openMenu() || !f->view->openMenu()->isVisible());
    }

    void aSingleBoardMovesNowhere()
    {
        QVERIFY(f->repository->createPinboard(QStringLiteral("only")));
        openShown();
        // The only pinboard is first and last at once, so both moves are disabled.
        rightClickTab(1);
        QVERIFY(!action(f->view->openMenu(), QStringLiteral("向左移动"))->isEnabled());
        QVERIFY(!action(f->view->openMenu(), QStringLiteral("向右移动"))->isEnabled());
    }

    void newPinboardDialog()
    {
        openShown();
        QTest::mouseClick(f->view->addPinboardButton(), Qt::LeftButton);
        PinboardNameDialog *dialog = f->view->openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("新建 Pinboard"));
        QCOMPARE(dialog->nameField()->placeholderText(), QStringLiteral("名称"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("取消"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("创建"));
        // The dialog has to be on the screen before its field is given keys.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Links"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The dialog goes away some time after the click, so its end is awaited, not checked at
        // once.
        QTRY_VERIFY(!f->view->openDialog());
        // The new board is listed, not chosen.
        QCOMPARE(tabTitles(*f->view),
            (QStringList {QStringLiteral("*剪贴板历史"), QStringLiteral("Links")}));

        QTest::mouseClick(f->view->addPinboardButton(), Qt::LeftButton);
        dialog = f->view->openDialog();
        // Opened a second time, the field is empty again and does not hold the name entered
        // before.
        QCOMPARE(dialog->nameField()->text(), QString());
        QTest::keyClicks(dialog->nameField(), QStringLiteral("draft"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!f->view->openDialog());
        // The history and Links: the cancelled draft has made no pinboard.
        QCOMPARE(f->view->tabs().size(), 2);
    }

    void renameDialog()
    {
        QVERIFY(f->repository->createPinboard(QStringLiteral("old name")));
        openShown();
        rightClickTab(1);
        clickMenuEntry(f->view->openMenu(), QStringLiteral("重命名"));
        QTRY_VERIFY(f->view->openDialog());
        PinboardNameDialog *dialog = f->view->openDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("重命名 Pinboard"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("保存"));
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("old name"));
        // The field begins with the old name; selecting it lets the typed name replace it and not
        // follow it.
        dialog->nameField()->selectAll();
        QTest::keyClicks(dialog->nameField(), QStringLiteral("new name"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!f->view->openDialog());
        QCOMPARE(tabTitles(*f->view),
            (QStringList {QStringLiteral("*剪贴板历史"), QStringLiteral("new name")}));
    }

    // Of a long text only the start is kept, and of a shorter one a packed copy; the
    // card is that of the whole text, the whole's characters counted.
    void aTextKeptInPartLooksAsTheWhole_data()
    {
        // How many lines the text has: with 60 just the start is kept, with 6 the whole in packed
        // form.
        QTest::addColumn<int>("lines");
        QTest::addRow("cut") << 60;
        QTest::addRow("packed whole") << 6;
    }

    void aTextKeptInPartLooksAsTheWhole()
    {
        QFETCH(int, lines);
        QString text;
        // Lines of one to four repeats differ in width, and Chinese, an accent and an emoji beyond
        // 16 bits make a wrongly cut or unpacked text visible.
        for (int line = 0; line < lines; ++line)
            text += QStringLiteral("%1 配置 café \U0001F600 ").arg(line).repeated(line % 4 + 1)
                + u'\n';
        // A text no longer than this limit would not be treated specially, and the test would
        // compare the same thing twice.
        QVERIFY(text.size() > packedTextLength);
        const ClipboardItem recorded = f->recordText(text);
        openShown();
        QVERIFY(f->session->history().cutText(recorded.id));
        const QImage kept = f->view->cardRow()->viewport()->grab().toImage();
        // Makes the next opening list the text in full, so that cutText() has nothing to give.
        // This is the picture to compare with.
        f->listWhole = true;
        openShown();
        QCOMPARE(f->session->history().cutText(recorded.id), nullptr);
        QCOMPARE(f->view->cardRow()->viewport()->grab().toImage(), kept);
        // The count of user-perceived characters is that of the full text, including what the card
        // has no room for.
        QCOMPARE(f->cards->index(0).data(HistoryCardModel::CharacterCountRole).toLongLong(),
            userPerceivedLength(text));
    }

    // Hundreds of combining marks stacked on one letter stay inside the card's body:
    // around it, its header and its footer look as they do for the bare letter.
    void stackedMarksStayInTheCardBody_data()
    {
        QTest::addColumn<QString>("text");
        // Together with its letter, a run of 3000 marks is one character to the reader, but drawn
        // without bounds it would tower far beyond the card.
        QTest::addRow("marks above") << u'a' + QString(3000, QChar(0x0301));
        QTest::addRow("marks below") << u'a' + QString(3000, QChar(0x0323));
        QTest::addRow("marks on a line of their own")
            << QStringLiteral("first line\n") + u'a' + QString(3000, QChar(0x0301));
    }

    void stackedMarksStayInTheCardBody()
    {
        QFETCH(QString, text);
        f->recordText(QStringLiteral("a"));
        openShown();
        const QImage bare = f->view->cardRow()->viewport()->grab().toImage();
        // Recorded later, the marked text takes row 0, where the bare letter was in the first
        // picture; the bare one moves on to row 1.
        f->recordText(text);
        openShown();
        QListView *cards = f->view->cardRow();
        const QImage marked = cards->viewport()->grab().toImage();
        QCOMPARE(marked.size(), bare.size());

        const QRect item = cards->visualRect(f->cards->index(0));
        const QRect card = ClipboardCardDelegate::cardRect(item);
        // Well inside the card's header and footer bands.
        const QRect body = card.adjusted(0, 40, 0, -20);
        // The item has to lie at least partly in the picture, or the loop below would compare
        // nothing and pass.
        QVERIFY(item.intersects(bare.rect()));
        int differing = 0;
        for (int y = 0; y < bare.height(); ++y) {
            // Just the columns of the first item are compared: what stands beside it differs
            // anyway, since the second picture has one more card.
            for (int x = item.left(); x <= item.right(); ++x) {
                if (!body.contains(x, y) && bare.pixel(x, y) != marked.pixel(x, y))
                    ++differing;
            }
        }
        QCOMPARE(differing, 0);
        // The marks were drawn, where they belong.
        QVERIFY(bare.copy(body) != marked.copy(body));
    }

    // A text card shows seven lines. Of a longer text the seventh keeps to its own
    // line, with an ellipsis when more follows: the card's text looks as that of the
    // shorter text on the right does.
    void theLastLineShownKeepsToItsLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("looksLike");
        // Ends with a line break, so what is appended becomes the seventh line.
        const QString six = QStringLiteral("line 1\nline 2\nline 3\nline 4\nline 5\nline 6\n");
        QTest::addRow("eight lines")
            << six + QStringLiteral("line 7\nline 8") << six + QStringLiteral("line 7\u2026");
        // The two lines after the seventh are empty, but there is text further on, so the ellipsis
        // is due.
        QTest::addRow("an empty line, then more")
            << six + QStringLiteral("line 7\n\n\nline 10") << six + QStringLiteral("line 7\u2026");
        // Spaces, tabs and line breaks are nothing worth announcing: no ellipsis.
        QTest::addRow("only white space follows")
            << six + QStringLiteral("line 7\n \n\t\n") << six + QStringLiteral("line 7");
        // Lines drawn in the fallback font for Chinese stand lower than the card's font
        // alone would put them: the seventh stands as low as the lines above it.
        const QString chinese = QStringLiteral(
            "第一行 one\n第二行 two\n第三行 three\n第四行 four\n第五行 five\n第六行 six\n");
        QTest::addRow("Chinese lines") << chinese + QStringLiteral("第七行 seven\n第八行 eight")
                                       << chinese + QStringLiteral("第七行 seven\u2026");
        QTest::addRow("a seventh line that wraps is cut at the width")
            << six + QStringLiteral("line 7 is long enough to fill the width of a card\n8")
            << six + QStringLiteral("line 7 is long enough to fill the width of a card\u2026");
    }

    void theLastLineShownKeepsToItsLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, looksLike);
        // Records the text, opens the overlay anew and takes a picture of the text lines of the
        // first card, which is the newest item.
        const auto textOfCard = [this](const QString &value) {
            f->recordText(value);
            openShown();
            QListView *cards = f->view->cardRow();
            const QRect card
                = ClipboardCardDelegate::cardRect(cards->visualRect(f->cards->index(0)));
            // From below the header to above the character count.
            const QRect lines = card.adjusted(0, 48, 0, -70);
            return cards->viewport()->grab(lines).toImage();
        };
        // The shorter text gives the reference picture. The two differ in length, so the character
        // count is left out of the pictures.
        const QImage expected = textOfCard(looksLike);
        const QImage shown = textOfCard(text);
        QCOMPARE(shown, expected);
    }

    void theRowFollowsTheSelection()
    {
        QStringList texts;
        for (int i = 0; i < 40; ++i)
            texts.append(QStringLiteral("item %1").arg(i));
        recordTexts(texts);
        openShown();
        QListView *cards = f->view->cardRow();
        // With the newest card selected the row stands at its start.
        QCOMPARE(cards->horizontalScrollBar()->value(), 0);
        press(f->view.get(), left);
        QCOMPARE(f->session->navigation().selectedIndex, std::optional(39));
        const QRect last = cards->visualRect(f->cards->index(39));
        QVERIFY(cards->viewport()->rect().contains(last));
        QVERIFY(cards->horizontalScrollBar()->value() > 0);

        // From the last card this wraps to the first, and the row has to scroll the whole way
        // back.
        press(f->view.get(), right);
        QVERIFY(cards->viewport()->rect().contains(cards->visualRect(f->cards->index(0))));
        // Twenty steps from card 0 lead to card 20, far enough from both ends of the 40 for it to
        // be centred.
        for (int i = 0; i < 20; ++i)
            press(f->view.get(), right);
        // Centred, where the row allows it.
        const QRect middle = cards->visualRect(f->cards->index(20));
        QVERIFY(qAbs(middle.center().x() - cards->viewport()->rect().center().x()) < 10);
    }

    // The page behind a link card that cannot give a title is asked once, not again at
    // every opening of the overlay.
    void aFailingLinkPageIsAskedOnceOverManyOpenings_data()
    {
        QTest::addColumn<HttpTestResponse>("answer");
        // The error page has a title, so a failed answer is tried both with and without something
        // that looks usable.
        QTest::addRow("server error") << HttpTestResponse {500, {}, "<title>Oops</title>", 0, {}};
        QTest::addRow("not found") << HttpTestResponse {404, {}, {}, 0, {}};
    }

    void aFailingLinkPageIsAskedOnceOverManyOpenings()
    {
        QFETCH(HttpTestResponse, answer);
        HttpTestServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("/broken"), answer);
        // Lives outside the loop: what it remembers about the failed page has to outlast each
        // opening of the overlay.
        LinkPreviewService links(std::make_unique<NetworkLinkMetadataFetcher>(
            NetworkLinkMetadataFetcher::Limits {2s, 1024 * 1024, 5, false}));
        const auto link = WebLink::fromString(
            server.url(QStringLiteral("/broken")).toString(QUrl::FullyEncoded));
        QVERIFY(link);
        f->record(ClipboardPayload::url(*link));

        for (int opening = 0; opening < 6; ++opening) {
            f->open(true, &links);
            f->view->show();
            QVERIFY(QTest::qWaitForWindowExposed(f->view.get()));
            // Just the first opening may send a request, so this is the only one that can be
            // awaited. The later ones get the fixed wait below, in which a second request would
            // show up.
            if (opening == 0)
                QTRY_COMPARE(server.requestCount(QStringLiteral("/broken")), 1);
            // Long enough for a request to arrive, and the first answer to be taken.
            QTest::qWait(300);
            f->view->hide();
        }
        // Six openings, one request.
        QCOMPARE(server.requestCount(QStringLiteral("/broken")), 1);
    }
};

CORVEL_TEST(HistoryOverlayViewTest);
#include "historyoverlayviewtest.moc"
