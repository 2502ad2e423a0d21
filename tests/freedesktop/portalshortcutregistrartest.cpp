/*
 * Runs the registrar on the real session bus against a fake portal owned by the test, so that both
 * ends can be checked: the calls the portal received, and the answers, trigger descriptions and
 * presses that come out. init() starts a new fake before each test, and portal() points a
 * registrar at its service name. A test sets the fake's behaviour, makes a registrar, alone or
 * under a ShortcutManager, and lets the event loop carry the D-Bus traffic while it waits. A press
 * goes from activate() on the fake over the bus to the registrar, and through the manager into the
 * list of actions the test compares.
 */
#include "platform/freedesktop/portalshortcutregistrar.h"

#include "fakeportal.h"
#include "platform/freedesktop/desktopkeybindings.h"
#include "platform/freedesktop/portalshortcutsoffer.h"
#include "shortcuts/shortcutmanager.h"
#include "testregistry.h"
#include "waitforanswer.h"

#include <QMutex>
#include <QTest>
#include <QUuid>

namespace {

using M = ShortcutModifiers;

// The modifier names differ from the portal's: control comes out as LOGO, command as CTRL and
// option as ALT. So this one is expected as SHIFT+LOGO+v and ctrlAltK as CTRL+ALT+k. It must equal
// the manager's default, since several tests expect it without ever registering it themselves.
const Shortcut superShiftV {9, M {M::control, M::shift}};
const Shortcut ctrlAltK {40, M {M::command, M::option}};
const Shortcut ctrlShiftJ {38, M {M::command, M::shift}};

// The registrar's warnings, as a user's log would show them.
class WarningLog
{
public:
    // The object is published in s_log before the handler is installed, because the handler
    // dereferences s_log on every message.
    WarningLog()
    {
        s_log = this;
        // Qt takes a plain function pointer here, so the lambda can capture nothing and finds the
        // log through s_log.
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                // Only warnings of this one category count; other messages pass through
                // unrecorded, so noise from Qt cannot disturb a test that counts warnings.
                if (type == QtWarningMsg && qstrcmp(context.category, "corvel.shortcuts") == 0) {
                    const QMutexLocker lock(&s_log->m_mutex);
                    s_log->m_warnings.append(message);
                }
                // Every message still reaches the handler that was there before, so the test's
                // normal output is kept. The lock ended with the block above and is not held
                // during this call.
                s_log->m_previous(type, context, message);
            });
    }
    // The old handler goes back first: with s_log cleared while the lambda was still installed,
    // the next message would dereference null.
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_log = nullptr;
    }
    // s_log and the installed handler refer to this one address, so a copy would restore the
    // handler a second time when destroyed.
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    // Returns a copy made under the lock, since Qt calls the message handler on whichever thread
    // logs.
    [[nodiscard]] QStringList warnings() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_warnings;
    }

private:
    // Holds one log, so two must not exist at a time: the second would take over the first one's
    // messages and leave null behind.
    static inline WarningLog *s_log = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_warnings;
};

// Stands for the grab or the desktop's own binding: accepts every combination at once
// and notes what it was asked.
class NotingRegistrar final : public ShortcutRegistering
{
public:
    // The list belongs to the caller and must outlive the registrar. Keeping it outside lets a
    // test read the calls without reaching into the object.
    explicit NotingRegistrar(QStringList &calls)
        : m_calls(calls)
    { }
    // Answers before it returns, unlike the portal, whose answer comes over the bus. The callback
    // may be empty, hence the check.
    void registerShortcut(const Shortcut &shortcut, ShortcutAction, Registered registered) override
    {
        m_calls.append(u'+' + displayString(shortcut));
        if (registered)
            registered(true);
    }
    void unregisterShortcut(const Shortcut &shortcut) override
    {
        m_calls.append(u'-' + displayString(shortcut));
    }
    // Emits the identifier that belongs to showHistory, so that a manager listening to this
    // registrar sees a press of that hot key.
    void press() { Q_EMIT pressed(hotKeyIdentifier(ShortcutAction::showHistory).id); }

private:
    QStringList &m_calls;
};

} // namespace

// Lets the enum serve as a QTest data column. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(FakePortal::Binding)

// The registrar against a portal of the test's own on the real session bus.
class PortalShortcutRegistrarTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortal> m_portal;

    // Changes only the service name and the first retry; the session token stays the default one,
    // which tests compare with a default-constructed Portal. The short retry keeps the tests of
    // lost sessions quick, and the times in aRefusingPortalIsAskedLessOften() are worked out from
    // its 50 ms. Needs a live m_portal.
    [[nodiscard]] PortalShortcutRegistrar::Portal portal() const
    {
        PortalShortcutRegistrar::Portal portal;
        portal.service = m_portal->service();
        portal.firstRetry = std::chrono::milliseconds(50);
        return portal;
    }

    // Registers and waits for the portal's answer.
    [[nodiscard]] static std::optional<bool> registerAndWait(
        PortalShortcutRegistrar &registrar, const Shortcut &shortcut)
    {
        // Stays empty when no answer comes within five seconds, so a caller can tell silence from
        // a refusal, which is false.
        std::optional<bool> answer;
        registrar.registerShortcut(shortcut, ShortcutAction::showHistory,
            [&answer](bool registered) { answer = registered; });
        // The caller checks the answer.
        (void)QTest::qWaitFor([&answer] { return answer.has_value(); }, 5000);
        return answer;
    }

    // A manager over the registrar, its default hot key bound by the portal.
    struct Bound
    {
        // Constructing the manager already registers the default hot key, so the fake must be set
        // up before a Bound is made.
        explicit Bound(const PortalShortcutRegistrar::Portal &portal)
            : registrar(QDBusConnection::sessionBus(), portal)
            , manager(registrar)
        {
            // The lambda holds this, so a Bound must stay where it was constructed. It is set in
            // the body, when actions already exists.
            manager.setOnAction([this](ShortcutAction action) { actions.append(action); });
        }

        // Waits for the portal's answer and notes the session.
        [[nodiscard]] bool isBound(const FakePortal &fake)
        {
            // Both ends must agree: the fake may have opened the session while its answer is still
            // on the way to the registrar, and only the trigger description shows that the answer
            // has arrived.
            if (!QTest::qWaitFor(
                    [&] {
                        return fake.openSessions().size() == 1
                            && !registrar.triggerDescription(ShortcutAction::showHistory).isEmpty();
                    },
                    5000))
                return false;
            session = *fake.openSessions().cbegin();
            return true;
        }

        // Declared before the manager, which refers to it: it is constructed first and destroyed
        // last.
        PortalShortcutRegistrar registrar;
        ShortcutManager manager;
        QList<ShortcutAction> actions;
        QString session;
    };

    // The first argument of CreateSession is its map of options. A missing token gives an empty
    // string, which then fails the comparison in the tests.
    [[nodiscard]] static QString sessionToken(const FakePortal::Call &create)
    {
        return FakePortal::mapOf(create.arguments.value(0))
            .value(QStringLiteral("session_handle_token"))
            .toString();
    }

private Q_SLOTS:
    // Runs before every data row as well, so no session, recorded call or changed setting carries
    // over from one row to the next.
    void init()
    {
        m_portal = std::make_unique<FakePortal>();
        if (!m_portal->start())
            QSKIP("no session bus to offer a portal on");
    }

    // Runs after the test function has returned, so registrars local to the test are destroyed
    // while the portal is still there to take their calls.
    void cleanup() { m_portal.reset(); }

    // Plasma 5.27 binds only what CreateSession names, with the user's choice as the
    // preferred trigger; the same session token every run finds the user's binding.
    void createSessionNamesTheShortcut_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<QString>("trigger");
        QTest::addRow("the default") << superShiftV << QStringLiteral("SHIFT+LOGO+v");
        QTest::addRow("a recorded one") << ctrlAltK << QStringLiteral("CTRL+ALT+k");
    }

    void createSessionNamesTheShortcut()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(QString, trigger);

        QStringList tokens;
        // Each pass makes and destroys its own registrar and so stands for one run of the program;
        // only the fake lives through both.
        for (int run = 0; run < 2; ++run) {
            PortalShortcutRegistrar registrar(QDBusConnection::sessionBus(), portal());
            QCOMPARE(registerAndWait(registrar, shortcut), std::optional(true));
            const std::optional<FakePortal::Call> create
                = m_portal->last(QStringLiteral("CreateSession"));
            QVERIFY(create);
            const QVariantMap options = FakePortal::mapOf(create->arguments.value(0));
            // The handle token names the single request, unlike the session token collected below,
            // which has to be the same in both runs.
            QVERIFY(!options.value(QStringLiteral("handle_token")).toString().isEmpty());
            tokens.append(sessionToken(*create));
            const QList<FakePortalShortcut> shortcuts
                = FakePortal::shortcutsOf(options.value(QStringLiteral("shortcuts")));
            QCOMPARE(shortcuts.size(), 1);
            QCOMPARE(shortcuts[0].id, QStringLiteral("showHistory"));
            QVERIFY(
                !shortcuts[0].properties.value(QStringLiteral("description")).toString().isEmpty());
            QCOMPARE(shortcuts[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
                trigger);
            // The description is what the portal reports as bound. It equals the preferred trigger
            // here because the fake grants what it is asked for.
            QCOMPARE(registrar.triggerDescription(ShortcutAction::showHistory), trigger);
        }
        // The registrar closes its session when it goes, as Corvel does when it quits.
        QTRY_VERIFY(m_portal->openSessions().isEmpty());
        // Equality between the runs shows that the token is not made up at random; the next check
        // ties it to the default in Portal.
        QCOMPARE(tokens[0], tokens[1]);
        QCOMPARE(tokens[0], PortalShortcutRegistrar::Portal().sessionToken);
        // The exact list also proves that no BindShortcuts was sent: a binding made at creation
        // needs none.
        QCOMPARE(m_portal->methods(),
            (QStringList {QStringLiteral("CreateSession"), QStringLiteral("CreateSession")}));
    }

    void answersAsThePortalDoes_data()
    {
        QTest::addColumn<FakePortal::Binding>("binding");
        // The response codes are those of portal requests: 0 is success, 1 means the user
        // cancelled, 2 that the request ended in some other way.
        QTest::addColumn<uint>("createResponse");
        QTest::addColumn<uint>("bindResponse");
        QTest::addColumn<bool>("answersBeforeReplying");
        QTest::addColumn<bool>("offersShortcuts");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QStringList>("methods");

        using B = FakePortal::Binding;
        const QStringList create {QStringLiteral("CreateSession")};
        const QStringList createAndBind {
            QStringLiteral("CreateSession"), QStringLiteral("BindShortcuts")};
        // BindShortcuts there would open the system settings at every start.
        QTest::addRow("bound at creation")
            << B::atCreation << 0u << 0u << false << true << true << create;
        QTest::addRow("bound on request")
            << B::onRequest << 0u << 0u << false << true << true << createAndBind;
        // The Response signal is sent ahead of the method's reply, so a registrar that began to
        // listen only after the reply would miss it.
        QTest::addRow("answered before the reply")
            << B::onRequest << 0u << 0u << true << true << true << createAndBind;
        // With no session there is nothing to bind to, so BindShortcuts must not follow.
        QTest::addRow("session refused")
            << B::atCreation << 2u << 0u << false << true << false << create;
        QTest::addRow("binding dismissed by the user")
            << B::onRequest << 0u << 1u << false << true << false << createAndBind;
        // The registrar does not consult the offer itself: it still calls CreateSession, and the
        // failure of that call has to come back as a failed registration instead of silence.
        QTest::addRow("no GlobalShortcuts") << B::atCreation << 0u << 0u << false << false << false
                                            << QStringList {QStringLiteral("CreateSession")};
    }

    void answersAsThePortalDoes()
    {
        QFETCH(FakePortal::Binding, binding);
        QFETCH(uint, createResponse);
        QFETCH(uint, bindResponse);
        QFETCH(bool, answersBeforeReplying);
        QFETCH(bool, offersShortcuts);
        QFETCH(bool, registered);
        QFETCH(QStringList, methods);

        // All of this is set before the manager exists, because the manager registers its default
        // as soon as it is constructed.
        m_portal->binding = binding;
        m_portal->createResponse = createResponse;
        m_portal->bindResponse = bindResponse;
        m_portal->answersBeforeReplying = answersBeforeReplying;
        m_portal->offersShortcuts = offersShortcuts;
        // Version 0 stands for a portal without GlobalShortcuts.
        QCOMPARE(PortalShortcutsOffer(QDBusConnection::sessionBus(), portal()).waitForVersion(),
            offersShortcuts ? 1u : 0u);

        PortalShortcutRegistrar registrar(QDBusConnection::sessionBus(), portal());
        ShortcutManager manager(registrar);
        QList<ShortcutAction> actions;
        manager.setOnAction([&actions](ShortcutAction action) { actions.append(action); });
        // The manager registers the default at once; a change is answered after it.
        QCOMPARE(updateAndWait(manager, ShortcutAction::showHistory, superShiftV).kind(),
            registered ? UpdateOutcome::Kind::accepted : UpdateOutcome::Kind::registrationFailed);
        // The default and the update name the same combination, and no row expects a method twice,
        // so both must be served by one attempt.
        QCOMPARE(m_portal->methods(), methods);

        // A refused row has no open session, so there would be no element to dereference below.
        if (registered) {
            const QString session = *m_portal->openSessions().cbegin();
            m_portal->activate(session, QStringLiteral("showHistory"));
            QTRY_COMPARE(actions, QList {ShortcutAction::showHistory});
        }
    }

    // At start the manager registers the default and then the stored shortcut: the
    // portal hears of the stored one only, in one request, since a rebinding would make
    // Plasma 5.27 open its shortcut settings at every start.
    void startUpBindsTheStoredShortcutAtOnce()
    {
        // The test does not return to the event loop between the manager's construction and the
        // stored shortcut. That is what lets the registrar drop the default before anything is
        // sent.
        PortalShortcutRegistrar registrar(QDBusConnection::sessionBus(), portal());
        ShortcutManager manager(registrar);
        applyStoredShortcuts(manager, {{ShortcutAction::showHistory, ctrlAltK}});
        // The manager reports the stored shortcut only once it is accepted, so the calls read
        // below belong to a finished exchange.
        QTRY_COMPARE(manager.shortcuts().value(ShortcutAction::showHistory), ctrlAltK);
        QCOMPARE(m_portal->methods(), QStringList {QStringLiteral("CreateSession")});
        const QList<FakePortalShortcut> shortcuts = FakePortal::shortcutsOf(
            FakePortal::mapOf(m_portal->last(QStringLiteral("CreateSession"))->arguments.value(0))
                .value(QStringLiteral("shortcuts")));
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
            QStringLiteral("CTRL+ALT+k"));
        // Releasing the superseded default leaves the binding alone.
        QTest::qWait(100);
        // The same list as before the wait: a release passed on to the portal would show up as a
        // further call, or as a closed session in the next check.
        QCOMPARE(m_portal->methods(), QStringList {QStringLiteral("CreateSession")});
        QCOMPARE(m_portal->openSessions().size(), 1);
    }

    // Only the session's own shortcuts are presses; the answer comes from the event loop.
    void activationsBecomePresses()
    {
        Bound bound(portal());
        QVERIFY(bound.isBound(*m_portal));
        const QString &session = bound.session;
        const QList<ShortcutAction> &actions = bound.actions;

        // Three activations that must be dropped come first: another session's path, then two ids
        // this session never bound. The genuine one is sent last; the bus keeps one sender's
        // signals in order, so once it has arrived the others have been handled too.
        m_portal->activate(session + QStringLiteral("x"), QStringLiteral("showHistory"));
        m_portal->activate(session, QStringLiteral("nextPinboard"));
        m_portal->activate(session, QStringLiteral("unknown"));
        m_portal->activate(session, QStringLiteral("showHistory"));
        QTRY_COMPARE(actions, QList {ShortcutAction::showHistory});
        // QTRY_COMPARE stops at the first match, so this wait is there to catch a second press
        // that comes late.
        QTest::qWait(100);
        QCOMPARE(actions, QList {ShortcutAction::showHistory});
    }

    // While a shortcut is recorded the desktop must let the keys through: the session
    // is closed, and opened again with the same token afterwards.
    void suspensionClosesTheSession()
    {
        Bound bound(portal());
        QVERIFY(bound.isBound(*m_portal));
        const QString &session = bound.session;
        const QList<ShortcutAction> &actions = bound.actions;

        {
            // The suspension lasts as long as this object, so the closing brace of the block is
            // what resumes the hot keys.
            const ShortcutManager::Suspension suspension = bound.manager.suspendHotKeys();
            QTRY_VERIFY(m_portal->openSessions().isEmpty());
            QVERIFY(m_portal->last(QStringLiteral("Close")));
            // Close has to be called on the session's own object path, not on the portal's main
            // object.
            QCOMPARE(m_portal->last(QStringLiteral("Close"))->path, session);
            // Stands for an activation that crossed the Close on its way: the path is one the
            // registrar knew, but it must not count while suspended.
            m_portal->activate(session, QStringLiteral("showHistory"));
            QTest::qWait(100);
            QVERIFY(actions.isEmpty());
        }
        QTRY_COMPARE(m_portal->openSessions().size(), 1);
        // One creation at the start and one after the suspension; a third would mean that resuming
        // asked twice.
        QCOMPARE(m_portal->methods().count(QStringLiteral("CreateSession")), 2);
        // The path is the same as before because the same token was sent again.
        QCOMPARE(*m_portal->openSessions().cbegin(), session);
        m_portal->activate(session, QStringLiteral("showHistory"));
        QTRY_COMPARE(actions, QList {ShortcutAction::showHistory});
    }

    // A new choice goes to the portal as the new preferred trigger of the same shortcut.
    void aNewChoiceIsBoundAgain()
    {
        // With binding on request, the default and the new choice each go through BindShortcuts,
        // in the same session.
        m_portal->binding = FakePortal::Binding::onRequest;
        PortalShortcutRegistrar registrar(QDBusConnection::sessionBus(), portal());
        ShortcutManager manager(registrar);
        // The default must be bound before the change. Otherwise the two could merge into one
        // request, as they do at start-up, and no rebinding would be tested.
        QTRY_COMPARE(registrar.triggerDescription(ShortcutAction::showHistory),
            QStringLiteral("SHIFT+LOGO+v"));

        QCOMPARE(updateAndWait(manager, ShortcutAction::showHistory, ctrlAltK),
            UpdateOutcome::accepted());
        // Takes the latest call, since an earlier BindShortcuts carried the default. Its shortcuts
        // are the second argument; the session handle comes first.
        const std::optional<FakePortal::Call> bind
            = m_portal->last(QStringLiteral("BindShortcuts"));
        QVERIFY(bind);
        const QList<FakePortalShortcut> shortcuts
            = FakePortal::shortcutsOf(bind->arguments.value(1));
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
            QStringLiteral("CTRL+ALT+k"));
        QCOMPARE(registrar.triggerDescription(ShortcutAction::showHistory),
            QStringLiteral("CTRL+ALT+k"));
        // The change must reuse the open session instead of adding a second one.
        QCOMPARE(m_portal->openSessions().size(), 1);
        QCOMPARE(manager.shortcuts().value(ShortcutAction::showHistory), ctrlAltK);
    }

    // A session the desktop closes, or one a restarting portal forgot, is opened again
    // with the same token; until then it delivers nothing.
    void aLostSessionIsOpenedAgain_data()
    {
        QTest::addColumn<bool>("portalRestarts");
        QTest::addRow("closed by the desktop") << false;
        QTest::addRow("the portal restarted") << true;
    }

    void aLostSessionIsOpenedAgain()
    {
        QFETCH(bool, portalRestarts);

        Bound bound(portal());
        QVERIFY(bound.isBound(*m_portal));
        const QString session = bound.session;
        if (portalRestarts) {
            // The name is saved before the fake goes, because the new one has to appear under the
            // name the registrar was given.
            const QString service = m_portal->service();
            m_portal.reset();
            // Waits until the registrar has noticed the loss before a new portal appears, so the
            // two events cannot run into one.
            QTRY_VERIFY(bound.registrar.triggerDescription(ShortcutAction::showHistory).isEmpty());
            m_portal = std::make_unique<FakePortal>(QString(), service);
            QVERIFY(m_portal->start());
        } else {
            // Refused at first, so that the closed session stays closed a while.
            m_portal->setCreateResponse(2);
            m_portal->closeSession(session);
            QTRY_VERIFY(bound.registrar.triggerDescription(ShortcutAction::showHistory).isEmpty());
            // The path is still the right one, but the session behind it is closed, so this must
            // not become a press.
            m_portal->activate(session, QStringLiteral("showHistory"));
            // With a first wait of 50 ms that doubles, attempts at about 50 and 150 ms fall within
            // this time and are refused, so the session is still closed at the check.
            QTest::qWait(200);
            QVERIFY(bound.actions.isEmpty());
            m_portal->setCreateResponse(0);
        }
        // Compares the whole set: the same path must come back, and no second session may stand
        // beside it.
        QTRY_COMPARE(m_portal->openSessions(), QSet {session});
        QTRY_COMPARE(bound.registrar.triggerDescription(ShortcutAction::showHistory),
            QStringLiteral("SHIFT+LOGO+v"));
        QVERIFY(bound.actions.isEmpty());
        QCOMPARE(sessionToken(*m_portal->last(QStringLiteral("CreateSession"))),
            PortalShortcutRegistrar::Portal().sessionToken);
        m_portal->activate(session, QStringLiteral("showHistory"));
        QTRY_COMPARE(bound.actions, QList {ShortcutAction::showHistory});
    }

    // A portal that keeps refusing the lost session is asked less and less often, and
    // the log says so once; once it accepts again, the hot key works.
    void aRefusingPortalIsAskedLessOften()
    {
        // Declared before the registrar, so that it records from the start and is destroyed after
        // it.
        const WarningLog log;
        Bound bound(portal());
        QVERIFY(bound.isBound(*m_portal));
        m_portal->setCreateResponse(2);
        m_portal->closeSession(bound.session);

        // At 50, 150, 350 and 750 ms after the close with a doubling wait; a fixed one
        // would ask 20 times, no wait at all thousands of times.
        QTest::qWait(1000);
        // The first creation, which succeeded, is taken off, leaving only the attempts made after
        // the close.
        const qsizetype asked = m_portal->methods().count(QStringLiteral("CreateSession")) - 1;
        // Four attempts are expected: 50, then 50 + 100 = 150, 150 + 200 = 350 and 350 + 400 = 750
        // ms; the next would come at 1550. The range leaves room for a slow machine, yet stays far
        // below the 20 of a fixed wait.
        QVERIFY2(asked >= 2 && asked <= 5, qPrintable(QString::number(asked)));
        // Several refusals, one warning: repeated attempts must not fill the user's log.
        QCOMPARE(log.warnings().size(), 1);

        m_portal->setCreateResponse(0);
        // The wait has grown to about 800 ms by now, so acceptance shows only at the next attempt
        // and not at once.
        QTRY_COMPARE_WITH_TIMEOUT(m_portal->openSessions().size(), 1, 5000);
        m_portal->activate(*m_portal->openSessions().cbegin(), QStringLiteral("showHistory"));
        QTRY_COMPARE(bound.actions, QList {ShortcutAction::showHistory});
        QCOMPARE(log.warnings().size(), 1);
    }

    // When the combination the portal prefers is released, the one it falls back to is
    // the latest of those still held, whatever order the hash keeps.
    void theFallbackIsTheLatestHeld_data()
    {
        // Both orders are tested because a fallback picked by the hash's own order would be the
        // same in both rows, and so wrong in one of them.
        QTest::addColumn<Shortcut>("earlier");
        QTest::addColumn<Shortcut>("later");
        QTest::addRow("the default, then a recorded one") << superShiftV << ctrlAltK;
        QTest::addRow("a recorded one, then the default") << ctrlAltK << superShiftV;
    }

    void theFallbackIsTheLatestHeld()
    {
        QFETCH(Shortcut, earlier);
        QFETCH(Shortcut, later);

        // Used without a manager, so that the test itself can hold three combinations for one
        // action and release a chosen one.
        PortalShortcutRegistrar registrar(QDBusConnection::sessionBus(), portal());
        for (const Shortcut &shortcut : {earlier, later, ctrlShiftJ})
            registrar.registerShortcut(shortcut, ShortcutAction::showHistory, {});
        // The last one registered wins, so ctrlShiftJ is bound although two others are held for
        // the same action.
        QTRY_COMPARE(registrar.triggerDescription(ShortcutAction::showHistory),
            *DesktopKeyBindings::portalTrigger(ctrlShiftJ));
        registrar.unregisterShortcut(ctrlShiftJ);
        // The fake binds at creation by default, so no BindShortcuts was needed until now: the
        // first one seen is the result of the release.
        QTRY_VERIFY(m_portal->last(QStringLiteral("BindShortcuts")));
        const QList<FakePortalShortcut> shortcuts = FakePortal::shortcutsOf(
            m_portal->last(QStringLiteral("BindShortcuts"))->arguments.value(1));
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
            *DesktopKeyBindings::portalTrigger(later));
    }

    // A change the desktop refuses leaves the key in force bound: the session stays, and
    // nothing is asked again.
    void aRefusedChangeKeepsTheKeyInForce()
    {
        m_portal->binding = FakePortal::Binding::onRequest;
        Bound bound(portal());
        QVERIFY(bound.isBound(*m_portal));
        // Changed only after the default is bound, so the first binding succeeds and the next one
        // is dismissed.
        m_portal->bindResponse = 1;

        QCOMPARE(updateAndWait(bound.manager, ShortcutAction::showHistory, ctrlAltK),
            UpdateOutcome::registrationFailed());
        // Longer than the first retry of 50 ms, so a registrar that asked again after the refusal
        // would be seen doing so.
        QTest::qWait(200);
        // One creation, the binding of the default and the refused change. A fourth entry would
        // mean that the old key was bound again, although the portal never released it.
        QCOMPARE(m_portal->methods(),
            (QStringList {QStringLiteral("CreateSession"), QStringLiteral("BindShortcuts"),
                QStringLiteral("BindShortcuts")}));
        QCOMPARE(m_portal->openSessions(), QSet {bound.session});
        QCOMPARE(bound.registrar.triggerDescription(ShortcutAction::showHistory),
            QStringLiteral("SHIFT+LOGO+v"));
        m_portal->activate(bound.session, QStringLiteral("showHistory"));
        QTRY_COMPARE(bound.actions, QList {ShortcutAction::showHistory});
    }

    // Any client on the session bus may send a signal with the portal's interfaces and
    // our paths: only the portal's own are taken.
    void signalsFromAnotherClientAreIgnored()
    {
        Bound bound(portal());
        QVERIFY(bound.isBound(*m_portal));
        // The random name makes Qt open a separate connection with a unique bus name of its own;
        // sessionBus() would return the one the registrar is using.
        QDBusConnection other = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QUuid::createUuid().toString());
        QVERIFY(other.isConnected());

        QDBusMessage activated = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
        // Path, id, timestamp and options as the portal's own signal has them, so the sender is
        // all that tells the two apart.
        activated << QVariant::fromValue(QDBusObjectPath(bound.session))
                  << QStringLiteral("showHistory") << qulonglong(1) << QVariantMap();
        QVERIFY(other.send(activated));
        // A Closed that was believed would make the registrar drop the session and open a new one,
        // which the list of methods below would show.
        QVERIFY(other.send(QDBusMessage::createSignal(bound.session,
            QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"))));
        QTest::qWait(300);
        QVERIFY(bound.actions.isEmpty());
        QCOMPARE(m_portal->methods(), QStringList {QStringLiteral("CreateSession")});
        QCOMPARE(bound.registrar.triggerDescription(ShortcutAction::showHistory),
            QStringLiteral("SHIFT+LOGO+v"));
        QDBusConnection::disconnectFromBus(other.name());

        // The counter-check: the same activation from the portal itself gets through, so the
        // silence above did not come from a registrar that had stopped listening.
        m_portal->activate(bound.session, QStringLiteral("showHistory"));
        QTRY_COMPARE(bound.actions, QList {ShortcutAction::showHistory});
    }

    // Nor is an answer to our request from anyone but the portal, sent to us alone or
    // to all.
    void aForgedAnswerIsIgnored()
    {
        // The fake keeps its answer back until sendResponses(), which leaves the request pending
        // while the forged ones arrive.
        m_portal->holdsResponses = true;
        PortalShortcutRegistrar registrar(QDBusConnection::sessionBus(), portal());
        std::optional<bool> answer;
        registrar.registerShortcut(superShiftV, ShortcutAction::showHistory,
            [&answer](bool registered) { answer = registered; });
        QTRY_VERIFY(m_portal->last(QStringLiteral("CreateSession")));
        const QString token
            = FakePortal::mapOf(m_portal->last(QStringLiteral("CreateSession"))->arguments.value(0))
                  .value(QStringLiteral("handle_token"))
                  .toString();
        // The request's path follows from the caller's unique name and its token: the name :1.42
        // loses its colon and becomes 1_42, so with the token abc the path ends in
        // request/1_42/abc. Any client can work it out, hence the need to check the sender.
        QString sender = QDBusConnection::sessionBus().baseService().mid(1);
        sender.replace(u'.', u'_');
        const QString request
            = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

        QDBusConnection other = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QUuid::createUuid().toString());
        QVERIFY(other.isConnected());
        // The first round addresses the registrar's connection directly, the second broadcasts.
        // The bus delivers a targeted signal without consulting match rules, so a filter in the
        // match rule alone would not stop it.
        for (const QString &destination :
            {QDBusConnection::sessionBus().baseService(), QString()}) {
            QDBusMessage refusal = destination.isEmpty()
                ? QDBusMessage::createSignal(request,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"))
                : QDBusMessage::createTargetedSignal(destination, request,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            // Code 2 is a refusal: if it were believed, the answer would become false.
            refusal << 2u << QVariantMap();
            QVERIFY(other.send(refusal));
        }
        QTest::qWait(300);
        QDBusConnection::disconnectFromBus(other.name());
        // Tests that no answer has come at all; an answer of false would also fail here, since the
        // optional would hold a value.
        QVERIFY(!answer);

        // The genuine answer must still be accepted, so the forged ones may not have ended the
        // request either.
        m_portal->sendResponses();
        QTRY_COMPARE(answer, std::optional(true));
        QCOMPARE(registrar.triggerDescription(ShortcutAction::showHistory),
            QStringLiteral("SHIFT+LOGO+v"));
    }

    // Start-up asks the portal without waiting for it (one the bus starts on request may
    // take seconds): registrations wait for its answer, then go to the portal, or to the
    // fallback where it offers no GlobalShortcuts, in the order they were made.
    void registrationsWaitForThePortalsAnswer_data()
    {
        QTest::addColumn<bool>("offersShortcuts");
        QTest::addRow("the portal offers GlobalShortcuts") << true;
        QTest::addRow("the portal offers none") << false;
    }

    void registrationsWaitForThePortalsAnswer()
    {
        QFETCH(bool, offersShortcuts);
        m_portal->offersShortcuts = offersShortcuts;
        // Set before the offer is made, since the offer asks for the version without being told
        // to.
        m_portal->holdsVersion = true;

        PortalShortcutsOffer offer(QDBusConnection::sessionBus(), portal());
        QVERIFY(!offer.version());
        QStringList fallbackCalls;
        // Only looks at the object; the registrar owns it. It stays null until the factory has
        // run, so it is used in the branch without GlobalShortcuts alone.
        NotingRegistrar *fallback = nullptr;
        PortalOrFallbackRegistrar registrar(offer, [&] {
            auto made = std::make_unique<NotingRegistrar>(fallbackCalls);
            fallback = made.get();
            return made;
        });
        ShortcutManager manager(registrar);
        QList<ShortcutAction> actions;
        manager.setOnAction([&actions](ShortcutAction action) { actions.append(action); });
        // From here two registrations are waiting, the default's and the stored shortcut's.
        applyStoredShortcuts(manager, {{ShortcutAction::showHistory, ctrlAltK}});
        QTest::qWait(100);
        // The manager keeps reporting its default while the stored shortcut is unanswered. The
        // portal has been sent nothing, and no registrar has been chosen yet.
        QCOMPARE(manager.shortcuts().value(ShortcutAction::showHistory), superShiftV);
        QVERIFY(m_portal->methods().isEmpty());
        QVERIFY(!registrar.chosen());

        m_portal->answerVersion();
        QTRY_COMPARE(offer.version(), std::optional(offersShortcuts ? 1u : 0u));
        QTRY_COMPARE(manager.shortcuts().value(ShortcutAction::showHistory), ctrlAltK);
        if (offersShortcuts) {
            // Both waiting registrations reach the portal together and end in one request for the
            // later one, just as when the version is known from the start.
            QCOMPARE(m_portal->methods(), QStringList {QStringLiteral("CreateSession")});
            const QList<FakePortalShortcut> shortcuts
                = FakePortal::shortcutsOf(FakePortal::mapOf(
                    m_portal->last(QStringLiteral("CreateSession"))->arguments.value(0))
                                              .value(QStringLiteral("shortcuts")));
            QCOMPARE(shortcuts.size(), 1);
            QCOMPARE(shortcuts[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
                QStringLiteral("CTRL+ALT+k"));
            m_portal->activate(*m_portal->openSessions().cbegin(), QStringLiteral("showHistory"));
        } else {
            // The fallback hears every call in order. The default is released only after the
            // stored combination was accepted, so a refusal would have left the old key working.
            QCOMPARE(fallbackCalls,
                (QStringList {u'+' + displayString(superShiftV), u'+' + displayString(ctrlAltK),
                    u'-' + displayString(superShiftV)}));
            fallback->press();
        }
        // Whichever registrar was chosen, its presses must arrive through the outer one the
        // manager knows.
        QTRY_COMPARE(actions, QList {ShortcutAction::showHistory});
    }
};

CORVEL_TEST(PortalShortcutRegistrarTest);
#include "portalshortcutregistrartest.moc"
