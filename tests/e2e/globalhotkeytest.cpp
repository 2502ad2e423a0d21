/*
 * Checks that desktop-wide hot keys are grabbed, delivered, moved and released on a live X server.
 * Key presses come from xdotool, while a second X connection plays another program and probes
 * which grabs are taken. Before a test, the shortcut manager is built on a registrar and its
 * actions are collected in a list. A press is judged by sending a sentinel combination after it
 * and reading what arrived ahead of the sentinel. Lock keys matter throughout, because an X key
 * grab matches the modifier state exactly, so one shortcut needs a grab per lock variant.
 */
#include "platform/x11/x11modifiermasks.h"
#include "platform/x11/x11shortcutregistrar.h"
#include "shortcuts/keypositions.h"
#include "shortcuts/shortcutmanager.h"
#include "testregistry.h"
#include "waitforanswer.h"

#include <QProcess>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

using M = ShortcutModifiers;

// The first number is a key position that KeyPositions::xKeycode turns into an X keycode.
// M::control is pressed as Super and M::option as Alt, so this one is sent as "super+shift+v".
const Shortcut superShiftV {9, M {M::control, M::shift}};
const Shortcut superAltK {40, M {M::control, M::option}};
// Pressed after the keys under test. Presses arrive in the order they were made,
// so once the sentinel's action is in, every earlier press has been delivered.
const Shortcut sentinel {38, M {M::control, M::option}};
// The same combination as `sentinel` in xdotool's spelling; the two must change together.
const auto sentinelKeys = QStringLiteral("super+alt+j");
// Must differ from the actions under test, since actionsFrom() recognises the sentinel by its
// action alone.
constexpr auto sentinelAction = ShortcutAction::nextPinboard;

// Returns once xdotool has exited, which says nothing about whether the press has reached the
// registrar yet. A missing or crashed xdotool gives a negative result and so false.
[[nodiscard]] bool sendKeys(const QString &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

// A separate X client, as another program on the desktop would be.
class OtherClient final
{
public:
    OtherClient()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        // xcb_connect never returns null, so failure has to be asked for. Returning here leaves
        // m_root at XCB_WINDOW_NONE, which isConnected() reports; the destructor still
        // disconnects, as xcb requires even for a failed connection.
        if (xcb_connection_has_error(m_connection))
            return;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // xcb offers screens through an iterator alone, so the display's screen number is counted
        // down: for screen 1 the loop steps once and stops at 0.
        for (; screens.rem && screenNumber > 0; --screenNumber)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        m_masks = X11ModifierMasks::query(m_connection);
    }
    ~OtherClient() { xcb_disconnect(m_connection); }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    [[nodiscard]] bool isConnected() const { return m_root != XCB_WINDOW_NONE; }
    [[nodiscard]] const X11ModifierMasks &masks() const { return m_masks; }

    // Grabs the combination with exactly its modifiers plus `locks`; false when
    // another client holds that.
    [[nodiscard]] bool grab(const Shortcut &shortcut, quint16 locks = 0)
    {
        return grabMask(keycode(shortcut), m_masks.forModifiers(shortcut.modifiers) | locks);
    }

    // How many lock variants of the combination some other client holds. Each is
    // tried and released again.
    [[nodiscard]] int variantsHeldElsewhere(const Shortcut &shortcut)
    {
        int held = 0;
        for (quint16 variant : variants(shortcut)) {
            // X refuses a grab that another client holds but lets a client replace its own.
            // Variants held through this connection therefore count as free, and the probe
            // releases them.
            if (grabMask(keycode(shortcut), variant)) {
                const auto cookie
                    = xcb_ungrab_key_checked(m_connection, keycode(shortcut), m_root, variant);
                // Waits for the server's answer, so the variant is free again before the next
                // probe. The reply is null on success, which free() accepts.
                std::free(xcb_request_check(m_connection, cookie));
            } else {
                ++held;
            }
        }
        return held;
    }

    [[nodiscard]] int variantCount(const Shortcut &shortcut) const
    {
        return int(variants(shortcut).size());
    }

    [[nodiscard]] quint16 modifierState()
    {
        // The pointer reply carries the modifier state along with the buttons, including locks
        // that are on with no key held down. Without a reply the state reads as 0, as if no lock
        // were on.
        const auto cookie = xcb_query_pointer(m_connection, m_root);
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
            xcb_query_pointer_reply(m_connection, cookie, nullptr), &std::free);
        return reply ? reply->mask : 0;
    }

private:
    [[nodiscard]] static xcb_keycode_t keycode(const Shortcut &shortcut)
    {
        return xcb_keycode_t(KeyPositions::xKeycode(shortcut.keyCode).value_or(0));
    }

    [[nodiscard]] QList<quint16> variants(const Shortcut &shortcut) const
    {
        return m_masks.lockVariants(m_masks.forModifiers(shortcut.modifiers));
    }

    [[nodiscard]] bool grabMask(xcb_keycode_t keycode, quint16 mask)
    {
        // The checked request lets the server's refusal come back to the caller instead of turning
        // up later as an event. Asynchronous modes keep the keyboard and pointer from freezing
        // when the grab fires.
        const auto cookie = xcb_grab_key_checked(
            m_connection, 1, m_root, mask, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return !error;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    X11ModifierMasks m_masks;
};

// Switches lock keys on for a test and off again afterwards, whatever happens.
class LockKeysOn final
{
public:
    LockKeysOn(OtherClient &client, const QStringList &keys)
        : m_client(client)
    {
        for (const QString &key : keys) {
            const quint16 mask = key == QLatin1StringView("Num_Lock") ? client.masks().numLock
                                                                      : quint16(XCB_MOD_MASK_LOCK);
            m_keys.append({key, mask});
            // A lock key toggles, so pressing one that is already on would switch it off.
            if (!(client.modifierState() & mask))
                (void)sendKeys(key);
        }
    }
    ~LockKeysOn()
    {
        for (const auto &[key, mask] : m_keys) {
            if (m_client.modifierState() & mask)
                (void)sendKeys(key);
        }
    }
    LockKeysOn(const LockKeysOn &) = delete;
    LockKeysOn &operator=(const LockKeysOn &) = delete;

    [[nodiscard]] bool allOn() const
    {
        for (const auto &[key, mask] : m_keys) {
            // A mask of 0 means the keyboard has no modifier for that lock; it counts as not on,
            // so the test fails rather than running without the lock. An empty list gives true at
            // once.
            if (mask == 0 || !(m_client.modifierState() & mask))
                return false;
        }
        return true;
    }

private:
    // The client must outlive this object, whose destructor still queries the modifier state.
    OtherClient &m_client;
    QList<std::pair<QString, quint16>> m_keys;
};

} // namespace

// Hot keys grabbed on the real X server, pressed through XTest by xdotool.
class GlobalHotKeyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_other = std::make_unique<OtherClient>();
        QVERIFY(m_other->isConnected());
        m_registrar = std::make_unique<X11ShortcutRegistrar>();
        m_manager = std::make_unique<ShortcutManager>(*m_registrar);
        // The callback runs for the sentinel too. The thread flag latches: one action off the test
        // object's thread keeps it false until cleanup().
        m_manager->setOnAction([this](ShortcutAction action) {
            m_received.append(action);
            m_allOnMainThread = m_allOnMainThread && QThread::currentThread() == thread();
        });
        // Grabbed on the registrar directly, so the manager's own list still equals
        // defaultShortcuts() and changes made through the manager leave the sentinel in place.
        QVERIFY(m_registrar->grab(sentinel, sentinelAction));
    }

    void cleanup()
    {
        // The manager was built on a reference to the registrar, so it has to go first.
        m_manager.reset();
        m_registrar.reset();
        m_other.reset();
        m_received.clear();
        m_allOnMainThread = true;
    }

    void defaultHotKeyReachesOnAction_data()
    {
        QTest::addColumn<QStringList>("lockKeys");
        QTest::addRow("no lock key") << QStringList {};
        QTest::addRow("NumLock") << QStringList {QStringLiteral("Num_Lock")};
        QTest::addRow("CapsLock") << QStringList {QStringLiteral("Caps_Lock")};
        QTest::addRow("NumLock and CapsLock")
            << QStringList {QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")};
    }

    void defaultHotKeyReachesOnAction()
    {
        QFETCH(QStringList, lockKeys);
        // A failing check returns from the test function, and this local's destructor then
        // restores the lock keys while m_other still exists.
        LockKeysOn locks(*m_other, lockKeys);
        // The state is polled because the lock may change only after xdotool has exited.
        QTRY_VERIFY(locks.allOn());

        QCOMPARE(actionsFrom(QStringLiteral("super+shift+v")),
            QStringList {QStringLiteral("showHistory")});
        QVERIFY(m_allOnMainThread);
    }

    void heldHotKeyActsOnce()
    {
        // Held past the server's auto-repeat delay, the key repeats many times.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                     {QStringLiteral("keydown"), QStringLiteral("super+shift+v")}),
            0);
        QTest::qWait(1500);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                     {QStringLiteral("keyup"), QStringLiteral("super+shift+v")}),
            0);
        // With no keys the list is not cleared first, so actions that arrived during the hold are
        // counted: however many repeats, one showHistory. The press after it shows that the
        // release was noticed.
        QCOMPARE(actionsFrom(QString()), QStringList {QStringLiteral("showHistory")});
        QCOMPARE(actionsFrom(QStringLiteral("super+shift+v")),
            QStringList {QStringLiteral("showHistory")});
    }

    void changedShortcutMovesTheHotKey()
    {
        QCOMPARE(updateAndWait(*m_manager, ShortcutAction::showHistory, superAltK),
            UpdateOutcome::accepted());
        // An empty list is a real result here: the sentinel arrived and nothing came before it.
        QCOMPARE(actionsFrom(QStringLiteral("super+shift+v")), QStringList {});
        QCOMPARE(actionsFrom(QStringLiteral("super+alt+k")),
            QStringList {QStringLiteral("showHistory")});
        QCOMPARE(m_other->variantsHeldElsewhere(superShiftV), 0);
        QCOMPARE(m_other->variantsHeldElsewhere(superAltK), m_other->variantCount(superAltK));
    }

    void combinationHeldByAnotherClient_data()
    {
        QTest::addColumn<bool>("withNumLock");
        QTest::addRow("plain combination") << false;
        // Only a lock variant is taken: the plain grab succeeds and must be undone.
        QTest::addRow("only its NumLock variant") << true;
    }

    void combinationHeldByAnotherClient()
    {
        QFETCH(bool, withNumLock);
        // With a mask of 0 the NumLock row would grab the plain combination and silently repeat
        // the first row.
        QVERIFY(m_other->masks().numLock != 0);
        QVERIFY(m_other->grab(superAltK, withNumLock ? m_other->masks().numLock : 0));

        QCOMPARE(updateAndWait(*m_manager, ShortcutAction::showHistory, superAltK),
            UpdateOutcome::registrationFailed());
        // A refused change must leave the old shortcut both listed and working.
        QCOMPARE(m_manager->shortcuts(), defaultShortcuts());
        QCOMPARE(actionsFrom(QStringLiteral("super+shift+v")),
            QStringList {QStringLiteral("showHistory")});
        // Nothing was left half-registered.
        QCOMPARE(m_other->variantsHeldElsewhere(superAltK), 0);
    }

    void resetLeavesOnlyTheDefault()
    {
        QCOMPARE(updateAndWait(*m_manager, ShortcutAction::showHistory, superAltK),
            UpdateOutcome::accepted());
        m_manager->resetToDefaults();

        QCOMPARE(m_manager->shortcuts(), defaultShortcuts());
        QCOMPARE(actionsFrom(QStringLiteral("super+alt+k")), QStringList {});
        QCOMPARE(actionsFrom(QStringLiteral("super+shift+v")),
            QStringList {QStringLiteral("showHistory")});
        QCOMPARE(m_other->variantsHeldElsewhere(superAltK), 0);
        QCOMPARE(m_other->variantsHeldElsewhere(superShiftV), m_other->variantCount(superShiftV));
    }

    void sameShortcutAgainStaysRegistered()
    {
        // Asking for the combination already in use must not collide with the registrar's own
        // grabs or drop them.
        QCOMPARE(updateAndWait(*m_manager, ShortcutAction::showHistory, superShiftV),
            UpdateOutcome::accepted());
        QCOMPARE(actionsFrom(QStringLiteral("super+shift+v")),
            QStringList {QStringLiteral("showHistory")});
        QCOMPARE(m_other->variantsHeldElsewhere(superShiftV), m_other->variantCount(superShiftV));

        // Still tracked: moving away releases it.
        QCOMPARE(updateAndWait(*m_manager, ShortcutAction::showHistory, superAltK),
            UpdateOutcome::accepted());
        QCOMPARE(m_other->variantsHeldElsewhere(superShiftV), 0);
    }

    void registrarReleasesEveryVariant()
    {
        // Goes past the manager to test the registrar's bookkeeping alone: one call takes all lock
        // variants and one call gives them all back.
        QVERIFY(m_registrar->grab(superAltK, ShortcutAction::showHistory));
        QCOMPARE(m_other->variantsHeldElsewhere(superAltK), m_other->variantCount(superAltK));
        m_registrar->unregisterShortcut(superAltK);
        QCOMPARE(m_other->variantsHeldElsewhere(superAltK), 0);

        // A key position with no key on this keyboard cannot be grabbed.
        QVERIFY(!m_registrar->grab({200, M {M::control}}, ShortcutAction::showHistory));

        // Going away releases what is still held.
        m_manager.reset();
        // m_other stays connected to probe afterwards; cleanup() resetting the two empty pointers
        // again does nothing.
        m_registrar.reset();
        QCOMPARE(m_other->variantsHeldElsewhere(superShiftV), 0);
        QCOMPARE(m_other->variantsHeldElsewhere(sentinel), 0);
    }

private:
    // The actions that pressing `keys` produced, by raw value; with no keys, those
    // that arrived since the last call.
    [[nodiscard]] QStringList actionsFrom(const QString &keys)
    {
        // Drops leftovers such as the previous call's sentinel, so they are not taken for results
        // of this press.
        if (!keys.isEmpty())
            m_received.clear();
        // The sentinel goes out even when there are no keys to press. Failures are returned as
        // text, so the caller's comparison fails and shows the reason.
        if ((!keys.isEmpty() && !sendKeys(keys)) || !sendKeys(sentinelKeys))
            return {QStringLiteral("xdotool failed")};
        // Runs the event loop while waiting, so that actions can be delivered; it gives up after
        // Qt's default timeout.
        const bool sentinelArrived = QTest::qWaitFor(
            [this] { return !m_received.isEmpty() && m_received.last() == sentinelAction; });
        if (!sentinelArrived)
            return {QStringLiteral("the sentinel press never arrived")};
        QStringList actions;
        // Leaves out the last entry, the sentinel: showHistory followed by nextPinboard has size
        // 2, so index 0 alone is kept.
        for (qsizetype index = 0; index + 1 < m_received.size(); ++index)
            actions.append(rawValue(m_received[index]));
        return actions;
    }

    // Declared in order of dependence: members are destroyed in reverse, which takes the manager
    // before its registrar even without cleanup().
    std::unique_ptr<OtherClient> m_other;
    std::unique_ptr<X11ShortcutRegistrar> m_registrar;
    std::unique_ptr<ShortcutManager> m_manager;
    QList<ShortcutAction> m_received;
    bool m_allOnMainThread = true;
};
CORVEL_TEST(GlobalHotKeyTest);
#include "globalhotkeytest.moc"
