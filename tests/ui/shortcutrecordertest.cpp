/*
 * Drives a shortcut-recording button with simulated key presses and checks what it records, shows
 * and keeps from its window. Each test gets a fresh window holding a fake registrar, a manager on
 * top of it, the recorder and a text field. A click on the recorder starts recording and makes the
 * manager let go of its hot keys; a recordable press, Escape, hiding or destruction ends it and
 * brings them back. Three lists in the window collect recorded shortcuts, window shortcuts that
 * fired and presses that reached the window, so a leaked key shows up in at least one of them.
 */
#include "fakeshortcutregistrar.h"
#include "physicalkeyboard.h"
#include "shortcuts/shortcutmanager.h"
#include "testregistry.h"
#include "ui/shortcutrecorderbutton.h"

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QShortcut>
#include <QFontMetricsF>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
namespace Keysym = PhysicalKeyboard::Keysym;
using PhysicalKeyboard::keycodeAt;
using PhysicalKeyboard::keycodeOf;
using Keysyms = QList<xcb_keysym_t>;

// QCOMPARE finds this overload to print both shortcuts when a comparison fails. Qt Test frees the
// result with delete[], so it has to be a qstrdup copy and not a pointer into the temporary byte
// array.
char *toString(const Shortcut &shortcut)
{
    return qstrdup(displayString(shortcut).toUtf8());
}

namespace {

// A window whose own key handling would notice any press the recorder lets through:
// it counts the presses that reach it and has shortcuts of its own.
class Window final : public QWidget
{
public:
    // The recorder already exists when this body runs, because its member initializer creates it;
    // the field is still null until it is assigned here.
    Window()
    {
        auto *layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        layout->addWidget(field);
        layout->addWidget(recorder);
        recorder->setCurrent(u"Shift+Super+V"_s);
        recorder->setOnRecorded([this](const Shortcut &shortcut) { recorded.append(shortcut); });
        // These are keys the tests also press while recording, so a press the recorder failed to
        // keep would fire one of them. Each activation is logged by its key text, such as
        // "Ctrl+W".
        for (const QKeySequence &keys : {QKeySequence(u"Ctrl+W"_s), QKeySequence(u"Ctrl+Return"_s),
                 QKeySequence(u"Escape"_s)}) {
            auto *shortcut = new QShortcut(keys, this);
            QObject::connect(shortcut, &QShortcut::activated, this,
                [this, keys] { shortcutsWorked.append(keys.toString()); });
        }
    }

    FakeShortcutRegistrar registrar;
    // Declaration order matters: the manager needs the registrar, and the recorder below needs the
    // manager. On destruction the members go first and the child widgets after them in the QWidget
    // destructor, so the recorder outlives its manager each time a window is torn down.
    ShortcutManager manager {registrar};
    QLineEdit *field = nullptr;
    ShortcutRecorderButton *recorder = new ShortcutRecorderButton(manager, this);
    KeyPressLog recorderPresses {recorder};
    QList<Shortcut> recorded;
    QStringList shortcutsWorked;
    // The keys of the presses that reached the window itself.
    QList<int> keysReached;

    // True while the registrar holds the default shortcut for showing the history. It follows the
    // default and not the text given to setCurrent, so it tells whether the manager's hot keys are
    // in force.
    [[nodiscard]] bool hotKeyHeld() const
    {
        return registrar.held.contains(defaultShortcuts().value(ShortcutAction::showHistory));
    }

    // Goes through the recorder's own press log, which lets callers check the outcome directly
    // afterwards. Presses that may end up elsewhere use PhysicalKeyboard::press and a polling QTRY
    // check instead.
    [[nodiscard]] bool pressOnRecorder(xcb_keycode_t key, const Keysyms &held)
    {
        return recorderPresses.pressAndWait(key, held);
    }

protected:
    bool event(QEvent *event) override
    {
        // A key press gets here when the focused child ignores it and Qt passes it up to the
        // parent. One that matches a QShortcut is consumed before it becomes a KeyPress, which is
        // why shortcutsWorked is kept as a second list.
        if (event->type() == QEvent::KeyPress)
            keysReached.append(static_cast<QKeyEvent *>(event)->key());
        return QWidget::event(event);
    }
};

} // namespace

// The recorder driven by real key presses on the test display's keyboard.
class ShortcutRecorderTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Window> m_window;

private Q_SLOTS:
    // Runs before each test function and each data row, so no recording or log carries over. The
    // window must be active or the simulated keys would go elsewhere.
    void init()
    {
        m_window = std::make_unique<Window>();
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Focus starts away from the recorder, so a later hasFocus() check proves that the click
        // moved it there.
        m_window->field->setFocus();
        // Without this starting point, a later check that the hot key is not held would prove
        // nothing.
        QVERIFY(m_window->hotKeyHeld());
    }

    // Also runs when a test fails or has already destroyed the window itself; resetting an empty
    // pointer does nothing.
    void cleanup() { m_window.reset(); }

    void showsTheShortcutInAMonospacedFont()
    {
        ShortcutRecorderButton *recorder = m_window->recorder;
        QCOMPARE(recorder->text(), u"Shift+Super+V"_s);
        QCOMPARE(recorder->accessibleName(), u"当前快捷键 Shift+Super+V"_s);
        // What the user sees of a monospaced font: every character a shortcut is written
        // with takes the same width (fonts need not carry fontconfig's spacing flag).
        const QFontMetricsF metrics(recorder->font());
        // Mixes narrow characters such as "l", "." and "," with wide ones, each compared with "M",
        // so a proportional font fails.
        const QString written = u"CtrlAShiftSuperV+0123456789,."_s;
        for (const QChar character : written)
            QCOMPARE(metrics.horizontalAdvance(character), metrics.horizontalAdvance(u'M'));
        QCOMPARE(recorder->font().pointSizeF(), QApplication::font().pointSizeF());
        // A default or auto-default button in a dialog is clicked by Return, which would start a
        // recording nobody asked for.
        QVERIFY(!recorder->isDefault() && !recorder->autoDefault());

        QTest::mouseClick(recorder, Qt::LeftButton);
        QVERIFY(recorder->isRecording());
        QVERIFY(recorder->hasFocus());
        QCOMPARE(recorder->text(), u"请按快捷键…"_s);
        QCOMPARE(recorder->accessibleName(), u"正在录制快捷键"_s);
        // Wide enough for the prompt from the start.
        QVERIFY(recorder->width() >= recorder->fontMetrics().horizontalAdvance(recorder->text()));

        // A new current shortcut set during recording must not replace the prompt; it is kept and
        // appears once recording stops.
        recorder->setCurrent(u"Ctrl+K"_s);
        QCOMPARE(recorder->text(), u"请按快捷键…"_s);
        recorder->stopRecording();
        QCOMPARE(recorder->text(), u"Ctrl+K"_s);
        QCOMPARE(recorder->accessibleName(), u"当前快捷键 Ctrl+K"_s);
    }

    // Each row gives a key position, the modifiers held, the shortcut expected and its display
    // text. The position is used twice: to choose the key to press and as the value that must come
    // back in the shortcut.
    void recordsTheKeyByItsPosition_data()
    {
        QTest::addColumn<quint32>("position");
        QTest::addColumn<Keysyms>("held");
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<QString>("shown");

        using M = ShortcutModifiers;
        QTest::addRow("Ctrl+Shift+K")
            << 40u << Keysyms {Keysym::control, Keysym::shift}
            << Shortcut {40, M {M::command, M::shift}} << u"Ctrl+Shift+K"_s;
        // Shows how held keys map to flags: Super becomes control and Alt becomes option, while
        // Ctrl in the row above becomes command. The text has its own order, so Super and Alt read
        // "Alt+Super+J".
        QTest::addRow("Super+Alt+J")
            << 38u << Keysyms {Keysym::super, Keysym::alt}
            << Shortcut {38, M {M::control, M::option}} << u"Alt+Super+J"_s;
        // The key of a window shortcut is recorded, and the window's shortcut stays still.
        QTest::addRow("Ctrl+W") << 13u << Keysyms {Keysym::control} << Shortcut {13, M {M::command}}
                                << u"Ctrl+W"_s;
        // The key is found where it sits, not by the "!" it types.
        QTest::addRow("Shift+1") << 18u << Keysyms {Keysym::shift} << Shortcut {18, M {M::shift}}
                                 << u"Shift+1…9"_s;
        QTest::addRow("Ctrl+backslash")
            << 42u << Keysyms {Keysym::control} << Shortcut {42, M {M::command}} << u"Ctrl+\\"_s;
        QTest::addRow("Alt+period")
            << 47u << Keysyms {Keysym::alt} << Shortcut {47, M {M::option}} << u"Alt+."_s;
        QTest::addRow("Ctrl+right arrow")
            << 124u << Keysyms {Keysym::control} << Shortcut {124, M {M::command}} << u"Ctrl+→"_s;
        // An arrow counts as flagged on its own, as a function key.
        QTest::addRow("left arrow alone") << 123u << Keysyms {} << Shortcut {123, M {}} << u"←"_s;
    }

    void recordsTheKeyByItsPosition()
    {
        QFETCH(quint32, position);
        QFETCH(Keysyms, held);
        QFETCH(Shortcut, shortcut);
        QFETCH(QString, shown);
        Window &window = *m_window;
        QTest::mouseClick(window.recorder, Qt::LeftButton);
        // The click must already have released the hot keys, or pressing the current shortcut
        // would trigger it instead of recording it.
        QVERIFY(!window.hotKeyHeld());

        QVERIFY(window.pressOnRecorder(keycodeAt(position), held));

        // Comparing the whole list also catches a press that is reported twice.
        QCOMPARE(window.recorded, QList<Shortcut> {shortcut});
        QCOMPARE(displayString(shortcut), shown);
        QVERIFY(!window.recorder->isRecording());
        // Recording only reports the shortcut through the callback. The button goes back to its
        // old text until its owner calls setCurrent.
        QCOMPARE(window.recorder->text(), u"Shift+Super+V"_s);
        QVERIFY(window.hotKeyHeld());
        QCOMPARE(window.keysReached, QList<int> {});
        QCOMPARE(window.shortcutsWorked, QStringList {});
    }

    // Presses that must be refused: plain characters, modifiers by themselves, and keys that are
    // not recordable even with Ctrl. Position 40 is refused alone here but recorded with
    // Ctrl+Shift in the test above; likewise the left arrow is accepted alone, while up and down
    // are refused.
    void unrecordablePressesKeepRecording_data()
    {
        QTest::addColumn<xcb_keycode_t>("key");
        QTest::addColumn<Keysyms>("held");

        const Keysyms control {Keysym::control};
        QTest::addRow("K alone") << keycodeAt(40) << Keysyms {};
        QTest::addRow("1 alone") << keycodeAt(18) << Keysyms {};
        QTest::addRow("Ctrl+F5") << keycodeOf(Keysym::f5) << control;
        QTest::addRow("Ctrl+Space") << keycodeOf(Keysym::space) << control;
        QTest::addRow("Ctrl+Return") << keycodeOf(Keysym::returnKey) << control;
        // Tab, Shift+Tab and the arrows normally move the focus between widgets, and Space clicks
        // a button, so these rows also check that the recorder overrides that handling.
        QTest::addRow("Tab") << keycodeOf(Keysym::tab) << Keysyms {};
        QTest::addRow("Ctrl+Tab") << keycodeOf(Keysym::tab) << control;
        QTest::addRow("Shift+Tab") << keycodeOf(Keysym::tab) << Keysyms {Keysym::shift};
        QTest::addRow("Ctrl+grave") << keycodeOf(Keysym::grave) << control;
        QTest::addRow("Ctrl+Delete") << keycodeOf(Keysym::deleteKey) << control;
        QTest::addRow("Ctrl+keypad 1") << keycodeOf(Keysym::keypad1) << control;
        QTest::addRow("Ctrl+keypad plus") << keycodeOf(Keysym::keypadAdd) << control;
        QTest::addRow("Ctrl+keypad Enter") << keycodeOf(Keysym::keypadEnter) << control;
        QTest::addRow("up arrow alone") << keycodeOf(Keysym::up) << Keysyms {};
        QTest::addRow("Ctrl+down arrow") << keycodeOf(Keysym::down) << control;
        QTest::addRow("Shift alone") << keycodeOf(Keysym::shift) << Keysyms {};
        QTest::addRow("Shift with Ctrl held") << keycodeOf(Keysym::shift) << control;
        QTest::addRow("Super alone") << keycodeOf(Keysym::super) << Keysyms {};
    }

    void unrecordablePressesKeepRecording()
    {
        QFETCH(xcb_keycode_t, key);
        QFETCH(Keysyms, held);
        Window &window = *m_window;
        QTest::mouseClick(window.recorder, Qt::LeftButton);

        QVERIFY(window.pressOnRecorder(key, held));
        // Given time to act on it wrongly.
        QTest::qWait(50);

        QVERIFY(window.recorder->isRecording());
        QVERIFY(window.recorder->hasFocus());
        QCOMPARE(window.recorder->text(), u"请按快捷键…"_s);
        QCOMPARE(window.recorded, QList<Shortcut> {});
        // A refused press must not end the suspension, since the user is still expected to press
        // another key.
        QVERIFY(!window.hotKeyHeld());
        QCOMPARE(window.keysReached, QList<int> {});
        QCOMPARE(window.shortcutsWorked, QStringList {});
    }

    void escapeStopsWithoutRecording()
    {
        Window &window = *m_window;
        QTest::mouseClick(window.recorder, Qt::LeftButton);
        // Escape is the one refused key that ends the recording; the others leave it running.
        QVERIFY(window.pressOnRecorder(keycodeOf(Keysym::escape), {}));

        QVERIFY(!window.recorder->isRecording());
        QCOMPARE(window.recorder->text(), u"Shift+Super+V"_s);
        QCOMPARE(window.recorder->accessibleName(), u"当前快捷键 Shift+Super+V"_s);
        QCOMPARE(window.recorded, QList<Shortcut> {});
        QVERIFY(window.hotKeyHeld());
        // Neither the window nor its own Escape shortcut saw it.
        QCOMPARE(window.keysReached, QList<int> {});
        QCOMPARE(window.shortcutsWorked, QStringList {});
    }

    // Not recording, the recorder is an ordinary button: presses go on to the window,
    // its shortcuts work and Tab moves on.
    void pressesPassOnWhenNotRecording()
    {
        Window &window = *m_window;
        // Focus is set directly because a click would start a recording.
        window.recorder->setFocus();
        QTRY_VERIFY(window.recorder->hasFocus());

        // Ctrl+Shift+K would be recorded if recording were on, and it matches no shortcut of the
        // window, so it has to travel up to the window as a plain key press.
        QVERIFY(window.pressOnRecorder(keycodeAt(40), {Keysym::control, Keysym::shift}));
        QTRY_VERIFY(window.keysReached.contains(Qt::Key_K));
        // Polled and not awaited on the recorder: as a window shortcut, this press need not reach
        // the button as a key press at all.
        QVERIFY(PhysicalKeyboard::press(keycodeAt(13), {Keysym::control}));
        QTRY_COMPARE(window.shortcutsWorked, QStringList {u"Ctrl+W"_s});
        QVERIFY(PhysicalKeyboard::press(keycodeOf(Keysym::tab)));
        QTRY_VERIFY(window.field->hasFocus());
        QCOMPARE(window.recorded, QList<Shortcut> {});
        QVERIFY(!window.recorder->isRecording());
        QVERIFY(window.hotKeyHeld());
    }

    // Losing the focus keeps the recording; the presses then go where the focus is.
    void recordingOutlivesTheFocus()
    {
        Window &window = *m_window;
        QTest::mouseClick(window.recorder, Qt::LeftButton);
        QTest::mouseClick(window.field, Qt::LeftButton);
        QTRY_VERIFY(window.field->hasFocus());

        // Shift+K types a capital "K" into the field, which proves the press arrived there and the
        // recorder took no part in it.
        QVERIFY(PhysicalKeyboard::press(keycodeAt(40), {Keysym::shift}));
        QTRY_COMPARE(window.field->text(), u"K"_s);
        QVERIFY(window.recorder->isRecording());
        QCOMPARE(window.recorder->text(), u"请按快捷键…"_s);
        QVERIFY(!window.hotKeyHeld());

        // Clicking it again takes the focus back without a second suspension.
        QTest::mouseClick(window.recorder, Qt::LeftButton);
        QVERIFY(window.recorder->hasFocus());
        QVERIFY(window.pressOnRecorder(keycodeAt(40), {Keysym::control}));
        // The value 1 is the flag a Ctrl press gives, written as M::command in the rows above. The
        // inner parentheses keep the macro from splitting its arguments at the comma.
        QCOMPARE(window.recorded, QList<Shortcut> {(Shortcut {40, ShortcutModifiers(1)})});
        QVERIFY(window.hotKeyHeld());
        // A suspension taken twice but released once would still be in force here.
        QVERIFY(!window.manager.areHotKeysSuspended());
    }

    // The text picks the branch in the test. "window destroyed" has no comparison of its own and
    // lands in the final else, so a new ending needs its own branch before that.
    void hotKeysComeBackHoweverRecordingEnds_data()
    {
        QTest::addColumn<QString>("ending");
        for (const char *ending : {"Escape", "recorded", "window hidden", "window closed",
                 "button hidden", "button destroyed", "window destroyed"})
            QTest::addRow("%s", ending) << QString::fromLatin1(ending);
    }

    void hotKeysComeBackHoweverRecordingEnds()
    {
        QFETCH(QString, ending);
        Window &window = *m_window;
        QTest::mouseClick(window.recorder, Qt::LeftButton);
        QVERIFY(window.manager.areHotKeysSuspended());
        QVERIFY(!window.hotKeyHeld());
        // Both references point into the window, so they hold only for endings that leave the
        // window alive.
        const ShortcutManager &manager = window.manager;
        const FakeShortcutRegistrar &registrar = window.registrar;

        if (ending == "Escape"_L1) {
            QVERIFY(window.pressOnRecorder(keycodeOf(Keysym::escape), {}));
        } else if (ending == "recorded"_L1) {
            QVERIFY(window.pressOnRecorder(keycodeAt(40), {Keysym::alt}));
        } else if (ending == "window hidden"_L1) {
            window.hide();
        } else if (ending == "window closed"_L1) {
            // Closing only hides this window, as it is not set to delete itself on close, so the
            // checks at the end can still use it.
            QVERIFY(window.close());
        } else if (ending == "button hidden"_L1) {
            window.recorder->hide();
        } else if (ending == "button destroyed"_L1) {
            // Deleting a child takes it out of its parent's list, so the window does not delete it
            // again. The pointer left in window.recorder must not be used after this.
            delete window.recorder;
        } else {
            // With a manager that outlives the window.
            FakeShortcutRegistrar ownRegistrar;
            ShortcutManager ownManager(ownRegistrar);
            // A child added to a window already on show stays hidden until show() is called, hence
            // the next line.
            auto *recorder = new ShortcutRecorderButton(ownManager, &window);
            recorder->show();
            QTest::mouseClick(recorder, Qt::LeftButton);
            QVERIFY(ownManager.areHotKeysSuspended());
            m_window.reset();
            QVERIFY(!ownManager.areHotKeysSuspended());
            // The window is gone, and with it everything the references above point to, so the
            // shared checks below must be skipped.
            return;
        }

        QVERIFY(!manager.areHotKeysSuspended());
        QVERIFY(registrar.held.contains(defaultShortcuts().value(ShortcutAction::showHistory)));
        if (ending != "button destroyed"_L1)
            QVERIFY(!window.recorder->isRecording());
    }

    // The manager is destroyed in the middle of a recording. Stopping, starting again and finally
    // destroying the recorder while it records must all work without it.
    void managerGoingFirstIsHarmless()
    {
        FakeShortcutRegistrar registrar;
        auto manager = std::make_unique<ShortcutManager>(registrar);
        ShortcutRecorderButton recorder(*manager);
        recorder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&recorder));
        QTest::mouseClick(&recorder, Qt::LeftButton);
        QVERIFY(recorder.isRecording());
        manager.reset();
        recorder.stopRecording();
        QTest::mouseClick(&recorder, Qt::LeftButton);
        QVERIFY(recorder.isRecording());
    }

    // The same physical key records the same position under a layout that types
    // another letter there.
    void positionHoldsUnderAnotherLayout_data()
    {
        // Under the German layout Y and Z trade places. The text expected is the one for the
        // position, so the key that types Y there is still shown as "Ctrl+Z".
        QTest::addColumn<quint32>("position");
        QTest::addColumn<int>("germanKey");
        QTest::addColumn<QString>("shown");
        QTest::addRow("Z position types Y") << 6u << int(Qt::Key_Y) << u"Ctrl+Z"_s;
        QTest::addRow("Y position types Z") << 16u << int(Qt::Key_Z) << u"Ctrl+Y"_s;
        QTest::addRow("minus position types sharp s") << 27u << int(Qt::Key_ssharp) << u"Ctrl+-"_s;
    }

    void positionHoldsUnderAnotherLayout()
    {
        QFETCH(quint32, position);
        QFETCH(int, germanKey);
        QFETCH(QString, shown);
        PhysicalKeyboard::LayoutChange layout;
        QVERIFY(layout.set(u"de"_s));
        Window &window = *m_window;
        QTest::mouseClick(window.recorder, Qt::LeftButton);

        // Unmodified, the press only shows what the layout types there; Qt may take
        // a moment to load the new keymap.
        QVERIFY(QTest::qWaitFor([&] {
            // Trying again is possible because an unmodified press is refused and recording goes
            // on; with Ctrl held, the first try would have ended it. The log is read only after a
            // press has succeeded.
            return window.pressOnRecorder(keycodeAt(position), {})
                && window.recorderPresses.presses.last().key == germanKey;
        }));
        QVERIFY(window.recorder->isRecording());
        QVERIFY(window.pressOnRecorder(keycodeAt(position), {Keysym::control}));
        QCOMPARE(window.recorderPresses.presses.last().key, germanKey);

        QCOMPARE(window.recorded.size(), 1);
        // For the first row, Qt names the key Y, yet position 6 is recorded and displayed as
        // "Ctrl+Z".
        QCOMPARE(window.recorded.first(), (Shortcut {position, ShortcutModifiers(1)}));
        QCOMPARE(displayString(window.recorded.first()), shown);
    }

    // Presses made without a keycode (by another program, or a platform that has
    // none) are placed by the key Qt names.
    void pressWithoutKeycodeIsPlacedByItsKey()
    {
        Window &window = *m_window;
        QTest::mouseClick(window.recorder, Qt::LeftButton);
        // QTest::keyClick sends the event straight to the widget with a Qt key and no keycode.
        // These three are refused: K has no modifier, and neither "!" nor F5 is taken even with
        // Ctrl.
        QTest::keyClick(window.recorder, Qt::Key_K);
        QTest::keyClick(window.recorder, Qt::Key_Exclam, Qt::ControlModifier);
        QTest::keyClick(window.recorder, Qt::Key_F5, Qt::ControlModifier);
        QVERIFY(window.recorder->isRecording());
        QTest::keyClick(window.recorder, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        // The press before this one was recorded and ended the recording, so a second click is
        // needed.
        QTest::mouseClick(window.recorder, Qt::LeftButton);
        // Qt's Meta modifier is the Super key here, so the result carries the control flag, as
        // with a real press.
        QTest::keyClick(window.recorder, Qt::Key_Left, Qt::MetaModifier);
        using M = ShortcutModifiers;
        QCOMPARE(window.recorded,
            (QList<Shortcut> {{40, M {M::command, M::shift}}, {123, M {M::control}}}));
        QCOMPARE(window.keysReached, QList<int> {});
    }
};
// The include after this is needed because a Q_OBJECT class is defined in a .cpp file: its
// generated meta-object code has to be compiled together with it.
CORVEL_TEST(ShortcutRecorderTest);
#include "shortcutrecordertest.moc"
