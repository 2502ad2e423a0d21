/*
 * Drives the shortcut manager with a fake registrar that logs its calls, can refuse chosen
 * shortcuts and can answer late. An update is followed from the conflict check through
 * registration to the new mapping and its signal, and the mapping is compared with the hot keys
 * really held. Show-history is the action that gets a hot key; changes to the others stay in the
 * mapping. Further tests cover resets, nested suspensions, presses by id and stored shortcuts.
 * Most tables describe a mapping by its differences from the defaults.
 */
#include "shortcuts/shortcutmanager.h"

#include "fakeshortcutregistrar.h"
#include "testregistry.h"
#include "waitforanswer.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using M = ShortcutModifiers;
using Changes = QList<std::pair<ShortcutAction, Shortcut>>;
using HeldHotKeys = QHash<Shortcut, quint32>;

// The number is a key position, 9 for V and 123 for the left arrow. M::control is logged as Super,
// so this one appears as Shift+Super+V, while the ctrl names below use M::command.
const Shortcut superShiftV {9, M {M::control, M::shift}};
const Shortcut ctrlLeft {123, M {M::command}};
const Shortcut ctrlRight {124, M {M::command}};
const Shortcut ctrlShiftLeft {123, M {M::command, M::shift}};
// M::option is logged as Alt, which makes this one Alt+Super+K in the expected calls.
const Shortcut superAltK {40, M {M::control, M::option}};
const Shortcut ctrlAltJ {38, M {M::command, M::option}};

// Inserting replaces the entry of an action that is already there, so actions that are not named
// keep their defaults, and an empty list gives exactly the defaults.
ShortcutMap defaultsWith(const Changes &changes)
{
    ShortcutMap shortcuts = defaultShortcuts();
    for (const auto &[action, shortcut] : changes)
        shortcuts.insert(action, shortcut);
    return shortcuts;
}

} // namespace

// QTest columns carry their values through Qt's meta-type system, so these types are declared
// before the data functions use them.
Q_DECLARE_METATYPE(ShortcutAction)
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(UpdateOutcome)

char *toString(const UpdateOutcome &outcome)
{
    // QCOMPARE prints a failed comparison through this overload and frees the text with delete[],
    // which is why it comes from qstrdup. A conflict also names the other action, so that two
    // different conflicts do not look alike.
    switch (outcome.kind()) {
    case UpdateOutcome::Kind::accepted:
        return qstrdup("accepted");
    case UpdateOutcome::Kind::registrationFailed:
        return qstrdup("registrationFailed");
    case UpdateOutcome::Kind::conflict:
        return qstrdup(
            qPrintable(QStringLiteral("conflict(%1)").arg(rawValue(*outcome.conflictingAction()))));
    }
    return nullptr;
}

// Walks the actions in the fixed order of allShortcutActions, so that two printed maps line up
// whatever order the map itself keeps. An action without an entry is left out.
char *toString(const ShortcutMap &shortcuts)
{
    QStringList entries;
    for (ShortcutAction action : allShortcutActions) {
        if (shortcuts.contains(action))
            entries.append(rawValue(action) + u'=' + displayString(shortcuts.value(action)));
    }
    return qstrdup(qPrintable(entries.join(u", ")));
}

class ShortcutManagerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsFromTheDefaultsWithShowHistoryRegistered()
    {
        FakeShortcutRegistrar registrar;
        ShortcutManager manager(registrar);
        QCOMPARE(manager.shortcuts(), defaultShortcuts());
        // The constructor itself registers the hot key, once and under id 1.
        QCOMPARE(registrar.calls, QStringList {QStringLiteral("register Shift+Super+V as 1")});
        QCOMPARE(registrar.held, (HeldHotKeys {{superShiftV, 1}}));
    }

    void refusedDefaultIsSilentAndRetriedByUpdate()
    {
        FakeShortcutRegistrar registrar;
        // The refusal must be in place before the manager exists, because the constructor
        // registers at once.
        registrar.refused.insert(superShiftV);
        ShortcutManager manager(registrar);
        // The mapping keeps the default although no hot key is held, so the two can differ after a
        // refusal.
        QCOMPARE(manager.shortcuts(), defaultShortcuts());
        QVERIFY(registrar.held.isEmpty());

        // Once the other program lets go, choosing the same shortcut again registers it.
        registrar.refused.clear();
        // The mapping already has this shortcut, yet the update must still reach the registrar;
        // stopping early on an equal value would leave the hot key missing.
        QCOMPARE(updateAndWait(manager, ShortcutAction::showHistory, superShiftV),
            UpdateOutcome::accepted());
        QCOMPARE(registrar.held, (HeldHotKeys {{superShiftV, 1}}));
    }

    void update_data()
    {
        // The before changes are made first, through updates that must be accepted; refused
        // applies from then on. The after list holds differences from the defaults, not from
        // before, and calls lists what the tested update alone sends to the registrar.
        QTest::addColumn<Changes>("before");
        QTest::addColumn<QList<Shortcut>>("refused");
        QTest::addColumn<ShortcutAction>("action");
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<UpdateOutcome>("outcome");
        QTest::addColumn<Changes>("after");
        QTest::addColumn<QStringList>("calls");

        const auto showHistory = ShortcutAction::showHistory;
        const auto nextPinboard = ShortcutAction::nextPinboard;
        const auto previousPinboard = ShortcutAction::previousPinboard;
        const auto quickPaste = ShortcutAction::quickPaste;

        QTest::addRow("another action's default is a conflict")
            << Changes {} << QList<Shortcut> {} << nextPinboard << ctrlLeft
            << UpdateOutcome::conflict(previousPinboard) << Changes {} << QStringList {};
        QTest::addRow("show-history's shortcut is a conflict for the others")
            << Changes {} << QList<Shortcut> {} << quickPaste << superShiftV
            << UpdateOutcome::conflict(showHistory) << Changes {} << QStringList {};
        // Ctrl+Right is both taken and refused, so the order decides the answer: registering first
        // would log a call and report registrationFailed.
        QTest::addRow("show-history checks conflicts before registering")
            << Changes {} << QList<Shortcut> {ctrlRight} << showHistory << ctrlRight
            << UpdateOutcome::conflict(nextPinboard) << Changes {} << QStringList {};
        // The left arrow with command alone is previous-pinboard's default; adding shift makes it
        // a different shortcut.
        QTest::addRow("same key with other modifiers is no conflict")
            << Changes {} << QList<Shortcut> {} << nextPinboard << ctrlShiftLeft
            << UpdateOutcome::accepted() << Changes {{nextPinboard, ctrlShiftLeft}}
            << QStringList {};
        QTest::addRow("an action's own shortcut is no conflict")
            << Changes {} << QList<Shortcut> {} << nextPinboard << ctrlRight
            << UpdateOutcome::accepted() << Changes {} << QStringList {};
        // The registrar would refuse this shortcut, but the update is accepted with no call, since
        // quick paste is not a system hot key.
        QTest::addRow("quick paste is never registered")
            << Changes {} << QList<Shortcut> {superAltK} << quickPaste << superAltK
            << UpdateOutcome::accepted() << Changes {{quickPaste, superAltK}} << QStringList {};
        // With this order there is no moment without a hot key, and a refusal costs nothing, as
        // the next row shows.
        QTest::addRow("show-history registers the new hot key before releasing the old")
            << Changes {} << QList<Shortcut> {} << showHistory << superAltK
            << UpdateOutcome::accepted() << Changes {{showHistory, superAltK}}
            << QStringList {QStringLiteral("register Alt+Super+K as 1"),
                   QStringLiteral("unregister Shift+Super+V")};
        // No unregister call follows the refused one, so Shift+Super+V is still held and still in
        // the mapping.
        QTest::addRow("a refused hot key keeps the old one")
            << Changes {} << QList<Shortcut> {superAltK} << showHistory << superAltK
            << UpdateOutcome::registrationFailed() << Changes {}
            << QStringList {QStringLiteral("register Alt+Super+K as 1")};
        // There must be no unregister after this register: old and new are the same shortcut, so
        // releasing the old one would drop the hot key just confirmed.
        QTest::addRow("show-history's own shortcut again stays registered")
            << Changes {} << QList<Shortcut> {} << showHistory << superShiftV
            << UpdateOutcome::accepted() << Changes {}
            << QStringList {QStringLiteral("register Shift+Super+V as 1")};
        // Show-history has moved to Alt+Super+K beforehand, so Shift+Super+V is free. It goes to
        // next-pinboard in the mapping alone, without a registrar call.
        QTest::addRow("a shortcut freed by show-history can be taken")
            << Changes {{showHistory, superAltK}} << QList<Shortcut> {} << nextPinboard
            << superShiftV << UpdateOutcome::accepted()
            << Changes {{showHistory, superAltK}, {nextPinboard, superShiftV}} << QStringList {};
        // Ctrl+Alt+J is no default; quick paste has it through the before change. The check
        // therefore has to look at the current mapping.
        QTest::addRow("a changed shortcut is a conflict for show-history")
            << Changes {{quickPaste, ctrlAltJ}} << QList<Shortcut> {} << showHistory << ctrlAltJ
            << UpdateOutcome::conflict(quickPaste) << Changes {{quickPaste, ctrlAltJ}}
            << QStringList {};
        // The reverse case: Ctrl+Left is previous-pinboard's default, but that action has moved
        // away, so a check against the defaults would wrongly report a conflict.
        QTest::addRow("the old default of a changed action is free")
            << Changes {{previousPinboard, ctrlAltJ}} << QList<Shortcut> {} << nextPinboard
            << ctrlLeft << UpdateOutcome::accepted()
            << Changes {{previousPinboard, ctrlAltJ}, {nextPinboard, ctrlLeft}} << QStringList {};
    }

    void update()
    {
        QFETCH(Changes, before);
        QFETCH(QList<Shortcut>, refused);
        QFETCH(ShortcutAction, action);
        QFETCH(Shortcut, shortcut);
        QFETCH(UpdateOutcome, outcome);
        QFETCH(Changes, after);
        QFETCH(QStringList, calls);

        FakeShortcutRegistrar registrar;
        ShortcutManager manager(registrar);
        // Each preparing change must be accepted in list order, so a row may not start with
        // changes that conflict on the way.
        for (const auto &[beforeAction, beforeShortcut] : before)
            QCOMPARE(
                updateAndWait(manager, beforeAction, beforeShortcut), UpdateOutcome::accepted());
        // Refusals are set and the log is cleared after the preparation; otherwise a row's refusal
        // could hit the preparing updates, and their calls would show up in the comparison.
        registrar.refused = QSet<Shortcut>(refused.cbegin(), refused.cend());
        registrar.calls.clear();
        const ShortcutMap previous = manager.shortcuts();
        QSignalSpy changed(&manager, &ShortcutManager::shortcutsChanged);

        QCOMPARE(updateAndWait(manager, action, shortcut), outcome);
        QCOMPARE(manager.shortcuts(), defaultsWith(after));
        QCOMPARE(registrar.calls, calls);
        // One signal for a changed mapping, none after a conflict, a refusal or a choice of the
        // same shortcut.
        QCOMPARE(changed.count(), manager.shortcuts() == previous ? 0 : 1);
        // Whatever happened, exactly the current show-history shortcut is held.
        QCOMPARE(registrar.held,
            (HeldHotKeys {{manager.shortcuts().value(ShortcutAction::showHistory), 1}}));
    }

    void resetToDefaults_data()
    {
        QTest::addColumn<Changes>("before");
        QTest::addColumn<QList<Shortcut>>("refused");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<HeldHotKeys>("held");
        QTest::addColumn<int>("notifications");

        // A reset releases before it registers, the opposite order to an update. Quick paste
        // changes back too but adds no call, and both changes together give one notification.
        QTest::addRow("after changes") << Changes {{ShortcutAction::showHistory, superAltK},
            {ShortcutAction::quickPaste, ctrlAltJ}}
                                       << QList<Shortcut> {}
                                       << QStringList {QStringLiteral("unregister Alt+Super+K"),
                                              QStringLiteral("register Shift+Super+V as 1")}
                                       << HeldHotKeys {{superShiftV, 1}} << 1;
        // The hot key is released and registered again even though the mapping is the same, but no
        // change is signalled.
        QTest::addRow("already the defaults")
            << Changes {} << QList<Shortcut> {}
            << QStringList {QStringLiteral("unregister Shift+Super+V"),
                   QStringLiteral("register Shift+Super+V as 1")}
            << HeldHotKeys {{superShiftV, 1}} << 0;
        // The old hot key is gone before the default is refused, so nothing is held. The mapping
        // still returns to the defaults, which accounts for the one notification.
        QTest::addRow("default refused")
            << Changes {{ShortcutAction::showHistory, superAltK}} << QList<Shortcut> {superShiftV}
            << QStringList {QStringLiteral("unregister Alt+Super+K"),
                   QStringLiteral("register Shift+Super+V as 1")}
            << HeldHotKeys {} << 1;
    }

    void resetToDefaults()
    {
        QFETCH(Changes, before);
        QFETCH(QList<Shortcut>, refused);
        QFETCH(QStringList, calls);
        QFETCH(HeldHotKeys, held);
        QFETCH(int, notifications);

        FakeShortcutRegistrar registrar;
        ShortcutManager manager(registrar);
        for (const auto &[action, shortcut] : before)
            QCOMPARE(updateAndWait(manager, action, shortcut), UpdateOutcome::accepted());
        // Set after the preparation, because the constructor has to register the default that one
        // row refuses later.
        registrar.refused = QSet<Shortcut>(refused.cbegin(), refused.cend());
        registrar.calls.clear();
        QSignalSpy changed(&manager, &ShortcutManager::shortcutsChanged);

        manager.resetToDefaults();
        QCOMPARE(manager.shortcuts(), defaultShortcuts());
        QCOMPARE(registrar.calls, calls);
        QCOMPARE(registrar.held, held);
        QCOMPARE(changed.count(), notifications);
    }

    void suspensionReleasesTheHotKeyUntilTheLastOneEnds()
    {
        FakeShortcutRegistrar registrar;
        ShortcutManager manager(registrar);
        // Kept in an optional so that the test can destroy the object at a chosen point, after its
        // content has been moved out.
        std::optional<ShortcutManager::Suspension> outer = manager.suspendHotKeys();
        QVERIFY(registrar.held.isEmpty());
        QVERIFY(manager.areHotKeysSuspended());
        {
            // Ending the inner suspension must not bring the hot key back while the outer one
            // lasts.
            const ShortcutManager::Suspension inner = manager.suspendHotKeys();
        }
        QVERIFY(registrar.held.isEmpty());

        // Checked against the system now, held only once the suspension ends.
        registrar.refused.insert(ctrlAltJ);
        QCOMPARE(updateAndWait(manager, ShortcutAction::showHistory, ctrlAltJ),
            UpdateOutcome::registrationFailed());
        // Accepted means that the mapping changes now; the hot key itself stays released until the
        // suspension ends.
        QCOMPARE(updateAndWait(manager, ShortcutAction::showHistory, superAltK),
            UpdateOutcome::accepted());
        QVERIFY(registrar.held.isEmpty());

        // Moving hands the suspension over, so destroying the emptied outer object must not end
        // it.
        ShortcutManager::Suspension moved = std::move(*outer);
        outer.reset();
        QVERIFY(registrar.held.isEmpty());
        {
            // The last owner is destroyed at the end of this block, which resumes the hot keys.
            // The emptied object moved is still alive then and must not count.
            const ShortcutManager::Suspension ending = std::move(moved);
        }
        QVERIFY(!manager.areHotKeysSuspended());
        // Resuming registers the shortcut chosen during the suspension, not the one held before
        // it.
        QCOMPARE(registrar.held, (HeldHotKeys {{superAltK, 1}}));
    }

    // A portal answers by a later message: until then the old hot key and mapping stay,
    // and the event loop keeps running.
    void laterAnswerChangesTheMappingWhenItComes_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addRow("accepted") << false;
        QTest::addRow("refused") << true;
    }

    void laterAnswerChangesTheMappingWhenItComes()
    {
        QFETCH(bool, refused);
        FakeShortcutRegistrar registrar;
        ShortcutManager manager(registrar);
        // Set after construction, so the default is registered without delay and is already held
        // when the update starts.
        registrar.answerAfter = std::chrono::milliseconds(200);
        if (refused)
            registrar.refused.insert(superAltK);
        std::optional<UpdateOutcome> outcome;
        // The call returns before there is an answer; the callback fills the outcome later.
        manager.update(ShortcutAction::showHistory, superAltK,
            [&outcome](const UpdateOutcome &answer) { outcome = answer; });
        QVERIFY(!outcome);
        QCOMPARE(manager.shortcuts(), defaultShortcuts());
        QCOMPARE(registrar.held, (HeldHotKeys {{superShiftV, 1}}));

        // Runs the event loop until the answer arrives. The wait allowed by default is well above
        // the 200 ms delay.
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(
            *outcome, refused ? UpdateOutcome::registrationFailed() : UpdateOutcome::accepted());
        QCOMPARE(manager.shortcuts(),
            refused ? defaultShortcuts()
                    : defaultsWith({{ShortcutAction::showHistory, superAltK}}));
        // Exactly one hot key is held either way: the old one after a refusal, the new one after
        // acceptance.
        QCOMPARE(registrar.held,
            (refused ? HeldHotKeys {{superShiftV, 1}} : HeldHotKeys {{superAltK, 1}}));
    }

    void resetWhileSuspendedRegistersTheDefaultOnResumption()
    {
        FakeShortcutRegistrar registrar;
        ShortcutManager manager(registrar);
        QCOMPARE(updateAndWait(manager, ShortcutAction::showHistory, superAltK),
            UpdateOutcome::accepted());
        {
            // The block ends the suspension before the last check. The reset inside it changes the
            // mapping at once, but registering the default has to wait for that end.
            const ShortcutManager::Suspension suspension = manager.suspendHotKeys();
            manager.resetToDefaults();
            QVERIFY(registrar.held.isEmpty());
        }
        QCOMPARE(registrar.held, (HeldHotKeys {{superShiftV, 1}}));
    }

    void press_data()
    {
        // Ids count from 1, so 0 and 6 fall just outside the five actions. The expected value is a
        // list so that an ignored id can be told from a delivered one: it leaves the list empty.
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QList<ShortcutAction>>("actions");

        QTest::addRow("1 is show-history") << 1u << QList {ShortcutAction::showHistory};
        QTest::addRow("2 is next pinboard") << 2u << QList {ShortcutAction::nextPinboard};
        QTest::addRow("5 is plain-text mode") << 5u << QList {ShortcutAction::plainTextMode};
        QTest::addRow("0 is ignored") << 0u << QList<ShortcutAction> {};
        QTest::addRow("6 is ignored") << 6u << QList<ShortcutAction> {};
        QTest::addRow("largest id is ignored") << 0xFFFFFFFFu << QList<ShortcutAction> {};
    }

    void press()
    {
        QFETCH(quint32, id);
        QFETCH(QList<ShortcutAction>, actions);

        FakeShortcutRegistrar registrar;
        ShortcutManager manager(registrar);
        registrar.press(id); // nobody listens yet: nothing happens
        QList<ShortcutAction> received;
        manager.setOnAction([&received](ShortcutAction action) { received.append(action); });
        registrar.press(id);
        QCOMPARE(received, actions);
    }

    void hotKeyIdentifiers()
    {
        QCOMPARE(hotKeySignature, 0x4352564Cu); // "CRVL"
        // Ids follow the order of allShortcutActions, starting at 1. Reordering that list would
        // change which action an id stands for, so both directions are checked.
        quint32 expectedId = 1;
        for (ShortcutAction action : allShortcutActions) {
            QCOMPARE(hotKeyIdentifier(action), (HotKeyIdentifier {hotKeySignature, expectedId}));
            QCOMPARE(actionForHotKeyId(expectedId), action);
            ++expectedId;
        }
    }

    void applyStoredShortcuts_data()
    {
        // Stored is the map handed over, refused is in force from the start, and after again lists
        // differences from the defaults.
        QTest::addColumn<Changes>("stored");
        QTest::addColumn<QList<Shortcut>>("refused");
        QTest::addColumn<Changes>("after");

        const auto showHistory = ShortcutAction::showHistory;
        const auto nextPinboard = ShortcutAction::nextPinboard;
        const auto previousPinboard = ShortcutAction::previousPinboard;
        const auto quickPaste = ShortcutAction::quickPaste;

        QTest::addRow("nothing stored") << Changes {} << QList<Shortcut> {} << Changes {};
        QTest::addRow("every entry applied")
            << Changes {{showHistory, superAltK}, {quickPaste, ctrlAltJ}} << QList<Shortcut> {}
            << Changes {{showHistory, superAltK}, {quickPaste, ctrlAltJ}};
        // Previous-pinboard still has Ctrl+Left and no stored entry moves it, so next-pinboard
        // keeps its own default.
        QTest::addRow("entry taking a kept default is skipped")
            << Changes {{nextPinboard, ctrlLeft}} << QList<Shortcut> {} << Changes {};
        // A refusal drops that entry alone; quick paste still gets its stored shortcut.
        QTest::addRow("refused show-history keeps the default")
            << Changes {{showHistory, superAltK}, {quickPaste, ctrlAltJ}}
            << QList<Shortcut> {superAltK} << Changes {{quickPaste, ctrlAltJ}};
        // Ctrl+Left becomes free once previous-pinboard has moved to Ctrl+Alt+J. An entry that
        // meets a conflict when tried first therefore must not be dropped for good.
        QTest::addRow("entry waiting for another action to move")
            << Changes {{nextPinboard, ctrlLeft}, {previousPinboard, ctrlAltJ}}
            << QList<Shortcut> {}
            << Changes {{nextPinboard, ctrlLeft}, {previousPinboard, ctrlAltJ}};
        // The same dependency with the registered shortcut: next-pinboard can take Shift+Super+V
        // once show-history has moved to Alt+Super+K.
        QTest::addRow("show-history's default taken by another action")
            << Changes {{showHistory, superAltK}, {nextPinboard, superShiftV}} << QList<Shortcut> {}
            << Changes {{showHistory, superAltK}, {nextPinboard, superShiftV}};
    }

    // This slot hides the free function of the same name, so the call in it needs the leading ::
    // to reach the function under test.
    void applyStoredShortcuts()
    {
        QFETCH(Changes, stored);
        QFETCH(QList<Shortcut>, refused);
        QFETCH(Changes, after);

        FakeShortcutRegistrar registrar;
        // Set before construction; no row refuses the default itself, so the manager starts with
        // its hot key held.
        registrar.refused = QSet<Shortcut>(refused.cbegin(), refused.cend());
        ShortcutManager manager(registrar);
        ShortcutMap storedMap;
        for (const auto &[action, shortcut] : stored)
            storedMap.insert(action, shortcut);

        ::applyStoredShortcuts(manager, storedMap);
        QCOMPARE(manager.shortcuts(), defaultsWith(after));
        // Held must match the mapping whether the stored show-history shortcut was applied or
        // refused.
        QCOMPARE(registrar.held,
            (HeldHotKeys {{manager.shortcuts().value(ShortcutAction::showHistory), 1}}));
    }
};
CORVEL_TEST(ShortcutManagerTest);
#include "shortcutmanagertest.moc"
