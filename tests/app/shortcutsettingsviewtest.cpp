/*
 * Drives the shortcut settings page with key presses and mouse clicks, and checks what they do to
 * the page, the shortcut manager, the settings file and the notices. Page puts a view on top of
 * its Parts, which hold a fake registrar unless a test passes in the X11 one. Key presses go to
 * the focused window, so tests that use the keyboard wait for isActive() first. record() plays a
 * click and a key combination, and shown() and stored() read the outcome back from the page and
 * from the file. Each test builds its own parts and so starts with an empty temporary folder.
 */
#include "ui/shortcutsettingsview.h"

#include "app/shortcutcontroller.h"
#include "app/usernotices.h"
#include "fakeshortcutregistrar.h"
#include "persistence/settingsstore.h"
#include "physicalkeyboard.h"
#include "platform/x11/x11shortcutregistrar.h"
#include "shortcuts/shortcutmanager.h"
#include "shortcuts/shortcutpersistence.h"
#include "testregistry.h"
#include "ui/shortcutrecorderbutton.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
namespace Keysym = PhysicalKeyboard::Keysym;
using PhysicalKeyboard::keycodeAt;

namespace {

using M = ShortcutModifiers;
const Shortcut superShiftV = defaultShortcuts().value(ShortcutAction::showHistory);
// Positions on the keyboard, not characters: with Ctrl and Shift held, position 40 is shown as
// Ctrl+Shift+K, and position 9 is the V of Shift+Super+V.
constexpr quint32 vPosition = 9, kPosition = 40;

// The page over the shortcut controller it works with, a settings file and a
// registrar (the fake one, or the system's), shown and active so that key presses
// reach it.
struct Page
{
    // What the page works on.
    struct Parts
    {
        // Members are set up in the order they are declared, not in the order of this list: the
        // store needs the folder's path, and the controller needs the manager, the store and the
        // notices. With a null hotKeys the manager works on the fake registrar; otherwise the fake
        // one is still there but unused.
        explicit Parts(ShortcutRegistering *hotKeys)
            : store(dir.filePath(u"Corvel.conf"_s))
            , manager(hotKeys ? *hotKeys : registrar)
            , shortcuts(manager, store, notices)
        { }

        // First member, therefore destroyed last: QTemporaryDir deletes the folder when it goes,
        // and the settings store inside it has to be gone by then.
        QTemporaryDir dir;
        SettingsStore store;
        FakeShortcutRegistrar registrar;
        ShortcutManager manager;
        UserNotices notices;
        ShortcutController shortcuts;
    };

    // The parts are declared before the view, so the view is built over finished parts and is
    // destroyed before them.
    explicit Page(ShortcutRegistering *hotKeys = nullptr, HotKeyInstructions instructions = {})
        : f(hotKeys)
        , view(std::make_unique<ShortcutSettingsView>(f.shortcuts, std::move(instructions)))
    {
        view->show();
        // Activation is a request that the window manager grants later, which is why isActive()
        // waits for it instead of asking once.
        view->activateWindow();
    }

    [[nodiscard]] bool isActive() { return QTest::qWaitForWindowActive(view.get()); }

    // The texts come in the order of allShortcutActions, the same order that defaultsShown is
    // written in.
    [[nodiscard]] QStringList shown() const
    {
        QStringList texts;
        for (ShortcutAction action : allShortcutActions)
            texts.append(view->recorder(action)->text());
        return texts;
    }

    // Loads from the store at every call, so it shows what was really written, not what the
    // manager or the page holds in memory. Before the first write the map is empty, not the
    // defaults.
    [[nodiscard]] ShortcutMap stored() { return ShortcutPersistence(f.store).load(); }

    // Clicks the action's recorder and presses the combination on the keyboard.
    [[nodiscard]] bool record(
        ShortcutAction action, quint32 position, const QList<xcb_keysym_t> &held)
    {
        ShortcutRecorderButton *recorder = view->recorder(action);
        QTest::mouseClick(recorder, Qt::LeftButton);
        KeyPressLog log(recorder);
        // True means that the click started a recording, the press arrived and the recording
        // ended. It does not mean that the shortcut was accepted: the refused combinations below
        // give true as well.
        return recorder->isRecording() && log.pressAndWait(keycodeAt(position), held)
            && !recorder->isRecording();
    }

    Parts f;
    // Held by pointer so that a test can destroy the page while the manager lives on, as the "page
    // destroyed" row does.
    std::unique_ptr<ShortcutSettingsView> view;
};

const QStringList defaultsShown {
    u"Shift+Super+V"_s, u"Ctrl+→"_s, u"Ctrl+←"_s, u"Ctrl+1…9"_s, u"Shift"_s};

} // namespace

// QTest runs the private slots one by one. A slot ending in _data fills a table first, and the
// slot of the same name then runs once for each of its rows.
class ShortcutSettingsViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Where the desktop lets Corvel take no global key, the page says how to bind
    // `corvel --toggle` right under the show-history row's group; elsewhere it adds
    // nothing.
    void saysHowToReachTheHistoryWithoutAGlobalHotKey_data()
    {
        QTest::addColumn<QString>("instructions");
        // An empty text is how the instructions function says that there is nothing to tell.
        QTest::addRow("a global hot key") << QString();
        QTest::addRow("none")
            << u"此桌面不让 Corvel 注册全局快捷键。请在桌面的键盘设置中为命令 corvel --toggle "
               u"绑定一个快捷键。"_s;
    }

    void saysHowToReachTheHistoryWithoutAGlobalHotKey()
    {
        QFETCH(QString, instructions);
        // The parts without a Page: no key is pressed here, so the view has to be exposed but need
        // not be active.
        Page::Parts parts(nullptr);
        ShortcutSettingsView view(
            parts.shortcuts, [instructions](const Shortcut &) { return instructions; });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto *label = view.findChild<QLabel *>(u"hot-key-instructions"_s);
        // The label is expected exactly when there is a text. The empty row has nothing more to
        // check and ends below.
        QCOMPARE(label != nullptr, !instructions.isEmpty());
        if (!label)
            return;
        QCOMPARE(label->text(), instructions);
        QVERIFY(label->isVisible());
        const QList<QGroupBox *> boxes = view.findChildren<QGroupBox *>();
        QVERIFY(boxes.size() >= 2);
        QVERIFY(boxes[0]->isAncestorOf(view.recorder(ShortcutAction::showHistory)));
        // Geometry is relative to the parent, so this comparison relies on the label and the
        // groups sitting in the same one.
        QVERIFY(label->geometry().top() > boxes[0]->geometry().bottom());
        QVERIFY(label->geometry().bottom() < boxes[1]->geometry().top());
    }

    void groupsEveryActionWithItsTitle()
    {
        Page page;
        QVERIFY(page.isActive());
        QList<QStringList> groups;
        for (const QGroupBox *box : page.view->findChildren<QGroupBox *>()) {
            QStringList rows;
            for (const QLabel *title : box->findChildren<QLabel *>()) {
                // The buddy ties a title to its recorder. A label without one fails here, so a
                // group cannot gain an extra label without this test changing.
                auto *recorder = qobject_cast<ShortcutRecorderButton *>(title->buddy());
                QVERIFY(recorder);
                rows.append(title->text() + u" = "_s + recorder->text());
                // Title at the left, recorder at the right, on one line: their middles
                // within a pixel, which is all that rounding an odd height leaves.
                QVERIFY(title->geometry().right() < recorder->geometry().left());
                const int apart
                    = title->geometry().center().y() - recorder->geometry().center().y();
                QVERIFY2(qAbs(apart) <= 1, qPrintable(QString::number(apart)));
            }
            groups.append(rows);
        }
        QCOMPARE(groups,
            (QList<QStringList> {{u"启动 Corvel = Shift+Super+V"_s},
                {u"显示下一个 Pinboard = Ctrl+→"_s, u"显示上一个 Pinboard = Ctrl+←"_s},
                {u"快速粘贴 = Ctrl+1…9"_s, u"纯文本模式 = Shift"_s}}));
        QCOMPARE(page.shown(), defaultsShown);
        auto *reset = page.view->findChild<QPushButton *>(u"shortcut-reset"_s);
        QCOMPARE(reset->text(), u"将快捷方式重置为默认…"_s);

        // Tab reaches every control once before coming round again.
        QWidget *first = page.view->recorder(ShortcutAction::showHistory);
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());
        QList<QWidget *> reached {first};
        // Five recorders and the reset button make six controls, so the sixth Tab has to land on
        // the first recorder again.
        for (int step = 0; step < 6; ++step) {
            QVERIFY(PhysicalKeyboard::press(PhysicalKeyboard::keycodeOf(Keysym::tab)));
            // The press takes effect through the event loop, so the focus is polled. This also
            // fails when Tab leaves the focus where it was.
            QTRY_VERIFY(QApplication::focusWidget() != reached.last());
            reached.append(QApplication::focusWidget());
        }
        QCOMPARE(reached.last(), first);
        // With the second visit to the first control dropped, each control should be in the list
        // once. Both lists are sorted because the order of the tab chain is not checked; a control
        // reached twice would leave another one out and still show up as a difference.
        reached.removeLast();
        QList<QWidget *> controls {reset};
        for (ShortcutAction action : allShortcutActions)
            controls.append(page.view->recorder(action));
        std::sort(reached.begin(), reached.end());
        std::sort(controls.begin(), controls.end());
        QCOMPARE(reached, controls);
    }

    // Where the desktop binds the key itself, the page names the binding for the key in
    // force: recording another one changes the line to add, resetting changes it back.
    void instructionsFollowTheShortcutInForce()
    {
        // Writes the shortcut it is given into the text, so the label tells which shortcut the
        // page last asked about.
        Page page(nullptr, [](const Shortcut &shortcut) {
            return u"bind "_s + displayString(shortcut) + u" to corvel --toggle"_s;
        });
        QVERIFY(page.isActive());
        const auto *instructions = page.view->findChild<QLabel *>(u"hot-key-instructions"_s);
        QVERIFY(instructions);
        QCOMPARE(instructions->text(), u"bind Shift+Super+V to corvel --toggle"_s);

        // Position 40 with Super and Alt held reads Alt+Super+K. The modifiers are shown in a
        // fixed order, not in the order they are held.
        QVERIFY(page.record(ShortcutAction::showHistory, kPosition, {Keysym::super, Keysym::alt}));
        QCOMPARE(instructions->text(), u"bind Alt+Super+K to corvel --toggle"_s);
        // Another action's key is not the one bound.
        QVERIFY(
            page.record(ShortcutAction::nextPinboard, kPosition, {Keysym::control, Keysym::shift}));
        QCOMPARE(instructions->text(), u"bind Alt+Super+K to corvel --toggle"_s);
        QTest::mouseClick(page.view->findChild<QPushButton *>(u"shortcut-reset"_s), Qt::LeftButton);
        QCOMPARE(instructions->text(), u"bind Shift+Super+V to corvel --toggle"_s);
    }

    // A desktop where Corvel holds the key has nothing to tell.
    void noInstructionsWhereCorvelHoldsTheKey()
    {
        Page page(nullptr, [](const Shortcut &) { return QString(); });
        QVERIFY(!page.view->findChild<QLabel *>(u"hot-key-instructions"_s));
    }

    void recordedShortcutIsAppliedShownAndStored()
    {
        Page page;
        QVERIFY(page.isActive());
        // A notice left from an earlier conflict. The accepted recording has to clear it, which
        // the last check confirms.
        page.f.notices.setUserNotice(u"快捷键与 showHistory 冲突"_s);

        QVERIFY(
            page.record(ShortcutAction::nextPinboard, kPosition, {Keysym::control, Keysym::shift}));

        // In these modifiers command is the Ctrl key and option is Alt, while control is Super:
        // position 40 with control shows as Super+K in the reset test.
        const Shortcut ctrlShiftK {kPosition, M {M::command, M::shift}};
        QCOMPARE(page.f.manager.shortcuts().value(ShortcutAction::nextPinboard), ctrlShiftK);
        QCOMPARE(page.view->recorder(ShortcutAction::nextPinboard)->text(), u"Ctrl+Shift+K"_s);
        QCOMPARE(page.view->recorder(ShortcutAction::nextPinboard)->accessibleName(),
            u"当前快捷键 Ctrl+Shift+K"_s);
        ShortcutMap expected = defaultShortcuts();
        expected.insert(ShortcutAction::nextPinboard, ctrlShiftK);
        // The file receives the whole map, defaults included, and not just the action that
        // changed.
        QCOMPARE(page.stored(), expected);
        QCOMPARE(page.f.notices.userNotice(), std::nullopt);
    }

    void refusedShortcutLeavesTheRowsAndSetsTheNotice_data()
    {
        QTest::addColumn<ShortcutAction>("action");
        QTest::addColumn<quint32>("position");
        QTest::addColumn<QList<xcb_keysym_t>>("held");
        QTest::addColumn<QString>("notice");
        // Position 9 with Super and Shift is the default of showHistory, so giving it to another
        // action is a conflict inside Corvel that the registrar plays no part in.
        QTest::addRow("show history's combination for next pinboard")
            << ShortcutAction::nextPinboard << vPosition
            << QList<xcb_keysym_t> {Keysym::super, Keysym::shift} << u"快捷键与 showHistory 冲突"_s;
        QTest::addRow("a combination the system refuses")
            << ShortcutAction::showHistory << kPosition
            << QList<xcb_keysym_t> {Keysym::control, Keysym::alt}
            << u"系统无法注册该快捷键，已保留原设置"_s;
    }

    void refusedShortcutLeavesTheRowsAndSetsTheNotice()
    {
        QFETCH(ShortcutAction, action);
        QFETCH(quint32, position);
        QFETCH(QList<xcb_keysym_t>, held);
        QFETCH(QString, notice);
        Page page;
        // Ctrl+Alt+K, the combination of the second row. The fake registrar turns it down as a
        // system would when the key is taken; the first row never tries it.
        page.f.registrar.refused.insert({kPosition, M {M::command, M::option}});
        QVERIFY(page.isActive());

        QVERIFY(page.record(action, position, held));

        QCOMPARE(page.f.notices.userNotice(), notice);
        QCOMPARE(page.f.manager.shortcuts(), defaultShortcuts());
        QCOMPARE(page.shown(), defaultsShown);
        // Still empty: a refused shortcut must not cause a write, not even of the unchanged
        // defaults.
        QCOMPARE(page.stored(), ShortcutMap {});
        // The old hot key has to survive the refusal, or the user would be left with no key to
        // open the history.
        QVERIFY(page.f.registrar.held.contains(superShiftV));
    }

    void resetRestoresEveryDefaultAndStoresThem()
    {
        Page page;
        QVERIFY(page.isActive());
        auto *reset = page.view->findChild<QPushButton *>(u"shortcut-reset"_s);

        // Nothing changed yet: the list is still written.
        QTest::mouseClick(reset, Qt::LeftButton);
        QCOMPARE(page.stored(), defaultShortcuts());

        // Changes made elsewhere show at once.
        page.f.shortcuts.updateShortcut(ShortcutAction::quickPaste, {kPosition, M {M::command}});
        page.f.shortcuts.updateShortcut(ShortcutAction::showHistory, {kPosition, M {M::control}});
        QCOMPARE(page.view->recorder(ShortcutAction::quickPaste)->text(), u"Ctrl+K"_s);
        QCOMPARE(page.view->recorder(ShortcutAction::showHistory)->text(), u"Super+K"_s);
        // Reset has to write a good list over stored data that cannot be read, so it must not
        // depend on loading the old one.
        QVERIFY(page.f.store.setData(u"Corvel.Shortcuts.v1"_s, "damaged"));
        // This notice has nothing to do with shortcuts, and reset has to leave it standing.
        page.f.notices.setUserNotice(u"历史删除失败：磁盘已满"_s);

        QTest::mouseClick(reset, Qt::LeftButton);

        QCOMPARE(page.shown(), defaultsShown);
        QCOMPARE(page.f.manager.shortcuts(), defaultShortcuts());
        QCOMPARE(page.stored(), defaultShortcuts());
        QVERIFY(page.f.registrar.held.contains(superShiftV));
        QCOMPARE(page.f.notices.userNotice(), u"历史删除失败：磁盘已满"_s);
    }

    // With the show-history hot key grabbed on the X server: while a recorder records,
    // pressing the hot key records it instead of opening the history, and the hot key
    // works again however the recording ends.
    void hotKeyIsReleasedWhileRecording_data()
    {
        QTest::addColumn<QString>("ending");
        for (const char *ending : {"recorded", "Escape", "window hidden", "page destroyed"})
            QTest::addRow("%s", ending) << QString::fromLatin1(ending);
    }

    void hotKeyIsReleasedWhileRecording()
    {
        QFETCH(QString, ending);
        // Declared before the page so that it is still there when the page's manager is destroyed.
        // With this registrar a press travels through the X server, as it does for the user.
        X11ShortcutRegistrar hotKeys;
        Page page(&hotKeys);
        QVERIFY(page.isActive());
        // Counted in place of opening the overlay, which would take the focus.
        int pressed = 0;
        page.f.manager.setOnAction([&pressed](ShortcutAction action) {
            if (action == ShortcutAction::showHistory)
                ++pressed;
        });
        const QList<xcb_keysym_t> superShift {Keysym::super, Keysym::shift};
        // Shows first that the hot key works at all; without this, a count that stays at 1 later
        // on would prove nothing.
        QVERIFY(PhysicalKeyboard::press(keycodeAt(vPosition), superShift));
        QTRY_COMPARE(pressed, 1);

        ShortcutRecorderButton *recorder = page.view->recorder(ShortcutAction::showHistory);
        // The click suspends the hot keys. Otherwise the X server would hand the combination to
        // the grab and the recorder would never see it.
        QTest::mouseClick(recorder, Qt::LeftButton);
        KeyPressLog log(recorder);
        if (ending == "recorded"_L1) {
            // The hot key's own combination reaches the recorder: the same shortcut
            // again, which changes nothing.
            QVERIFY(log.pressAndWait(keycodeAt(vPosition), superShift));
            QVERIFY(!recorder->isRecording());
            QCOMPARE(page.f.manager.shortcuts(), defaultShortcuts());
            QCOMPARE(recorder->text(), u"Shift+Super+V"_s);
            QCOMPARE(page.f.notices.userNotice(), std::nullopt);
        } else if (ending == "Escape"_L1) {
            QVERIFY(log.pressAndWait(PhysicalKeyboard::keycodeOf(Keysym::escape)));
            QVERIFY(!recorder->isRecording());
        } else if (ending == "window hidden"_L1) {
            // Neither this ending nor the next involves a key press: losing the window has to end
            // the recording and its suspension by itself.
            page.view->hide();
        } else {
            // The recorder is gone after this line, so the checks that follow use the manager and
            // the counter alone.
            page.view.reset();
        }
        QVERIFY(!page.f.manager.areHotKeysSuspended());
        // Still the one press from before the recording, so the combination pressed in the
        // "recorded" row did not run the action.
        QCOMPARE(pressed, 1);

        // A cleared flag is not enough: the count reaches 2 only if the key is really grabbed
        // again on the X server.
        QVERIFY(PhysicalKeyboard::press(keycodeAt(vPosition), superShift));
        QTRY_COMPARE(pressed, 2);
    }
};
CORVEL_TEST(ShortcutSettingsViewTest);
#include "shortcutsettingsviewtest.moc"
