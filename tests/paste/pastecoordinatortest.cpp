/*
 * Checks which steps PasteCoordinator takes, in which order, and which result it reports. The
 * recording pasteboard, accessibility and target, together with the callbacks in Fixture, append
 * to one shared list of calls, so the order across all of them can be compared with expected
 * lists. Most tests set up the fakes, run a paste through pasteAndWait and compare result and
 * calls. The two tests about late answers call paste() directly to look at the state while a
 * target has yet to answer.
 */
#include "paste/pastecoordinator.h"

#include "model/fingerprint.h"
#include "pasteresultprinting.h"
#include "recordingpasteplatform.h"
#include "testregistry.h"
#include "waitforanswer.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What the paste finds as its target: none is passed as a null pointer, terminated reports that it
// is gone, and refusing is still there but does not let itself be activated.
enum class Target { none, running, terminated, refusing };

// Fixture passes this as the clock, which makes the suppression time predictable: 12:00:00 plus
// two seconds gives the 12:00:02.000Z in the expected steps.
const QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
// Must stay above fullPaste, which uses it during its own initialisation; constants in one source
// file are initialised from top to bottom.
const QString fingerprint = QString(64, QLatin1Char('a'));

// The steps of a paste that gets as far as posting the key.
const QStringList fullPaste {
    QStringLiteral("suppress(%1, 2024-05-01T12:00:02.000Z)").arg(fingerprint),
    QStringLiteral("write(0)"),
    QStringLiteral("closeOverlay"),
    QStringLiteral("isTrusted"),
    QStringLiteral("isTerminated"),
    QStringLiteral("activate"),
    QStringLiteral("postPasteShortcut"),
};

// A paste that stops early leaves a beginning of the full list: firstSteps(3) is suppress, write
// and closeOverlay. The count may be at most the length of fullPaste.
QStringList firstSteps(qsizetype count)
{
    return fullPaste.first(count);
}

struct Fixture
{
    // Stands first because members are constructed in order of declaration and the recorders below
    // receive this list. The coordinator comes last, since it needs the recorders.
    QStringList calls;
    RecordingPasteboard pasteboard {calls};
    RecordingAccessibility accessibility {calls};
    RecordingTarget target {calls};
    PasteCoordinator coordinator {pasteboard, accessibility,
        [this] { calls.append(QStringLiteral("closeOverlay")); },
        [this](const QString &fingerprint, const QDateTime &until, const QStringList &written) {
            // The third part appears only when further fingerprints are passed, so a paste with
            // nothing extra to ignore is recorded as "suppress(fingerprint, time)".
            calls.append(
                QStringLiteral("suppress(%1, %2%3)")
                    .arg(fingerprint, until.toString(Qt::ISODateWithMs),
                        written.isEmpty() ? QString() : QStringLiteral(", ") + written.join(u' ')));
        },
        [] { return now; }};

    ClipboardItem item(ClipboardPayload payload = ClipboardPayload::text(QStringLiteral("x")))
    {
        ClipboardItem item;
        item.id = QUuid::createUuid();
        item.payload = std::move(payload);
        // The same value whatever the payload, so expected steps can be written in advance. A test
        // that needs the fingerprint to match the content must set it itself.
        item.fingerprint = fingerprint;
        return item;
    }
};

} // namespace

class PasteCoordinatorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The first five columns set up the fakes and the call, the last two hold what is expected.
    // The number given to firstSteps tells how far each paste gets.
    void stepsAndResult_data()
    {
        QTest::addColumn<bool>("writes");
        QTest::addColumn<bool>("copyOnly");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<Target>("target");
        QTest::addColumn<bool>("keyPosted");
        QTest::addColumn<PasteResult>("result");
        QTest::addColumn<QStringList>("steps");

        using R = PasteFallbackReason;
        QTest::addRow("pasted") << true << false << true << Target::running << true
                                << PasteResult::pasted() << fullPaste;
        QTest::addRow("copy only: no trust check, no activation")
            << true << true << true << Target::running << true << PasteResult::copied()
            << firstSteps(3);
        // Permission and target are both absent, yet the result is the same as above, because
        // copy-only ends before either is consulted.
        QTest::addRow("copy only without permission or target")
            << true << true << false << Target::none << false << PasteResult::copied()
            << firstSteps(3);
        // Suppression is recorded before the write, so it appears even though the write fails;
        // closeOverlay does not.
        QTest::addRow("unavailable: the overlay stays open")
            << false << false << true << Target::running << true << PasteResult::unavailable()
            << firstSteps(2);
        QTest::addRow("unavailable in copy-only mode")
            << false << true << true << Target::running << true << PasteResult::unavailable()
            << firstSteps(2);
        // The request follows the failed trust check as a fifth step, after the item was written
        // and the overlay closed.
        QTest::addRow("no permission: prompt once")
            << true << false << false << Target::running << true
            << PasteResult::copiedOnly(R::accessibilityPermissionMissing)
            << firstSteps(4) + QStringList {QStringLiteral("requestPermission")};
        // The trust check comes before the look at the target, hence four steps even without one.
        QTest::addRow("no target captured")
            << true << false << true << Target::none << true
            << PasteResult::copiedOnly(R::targetUnavailable) << firstSteps(4);
        // Five steps: the target is asked whether it has ended and is then not activated.
        QTest::addRow("target gone")
            << true << false << true << Target::terminated << true
            << PasteResult::copiedOnly(R::targetUnavailable) << firstSteps(5);
        // Six steps: activation is tried, but no key is posted after it is refused.
        QTest::addRow("activation fails")
            << true << false << true << Target::refusing << true
            << PasteResult::copiedOnly(R::activationFailed) << firstSteps(6);
        // The steps equal those of a successful paste, as the key is attempted; only the result
        // tells them apart.
        QTest::addRow("key event fails") << true << false << true << Target::running << false
                                         << PasteResult::copiedOnly(R::keyEventFailed) << fullPaste;
    }

    void stepsAndResult()
    {
        QFETCH(bool, writes);
        QFETCH(bool, copyOnly);
        QFETCH(bool, trusted);
        QFETCH(Target, target);
        QFETCH(bool, keyPosted);
        QFETCH(PasteResult, result);
        QFETCH(QStringList, steps);

        Fixture fixture;
        fixture.pasteboard.succeeds = writes;
        fixture.accessibility.trusted = trusted;
        fixture.accessibility.posts = keyPosted;
        fixture.target.terminated = target == Target::terminated;
        // Only refusing turns activation off. For none the value has no effect, as the call below
        // passes a null pointer instead of this target.
        fixture.target.activates = target != Target::refusing;

        QCOMPARE(pasteAndWait(fixture.coordinator, fixture.item(), false, copyOnly,
                     target == Target::none ? nullptr : &fixture.target),
            result);
        QCOMPARE(fixture.calls, steps);
    }

    // The plain text written reads back as a text item of its own: both are ignored,
    // so that pasting an item never adds its plain form to the history.
    void plainTextIsPassedToTheWriterAndBothFormsSuppressed()
    {
        Fixture fixture;
        const ClipboardItem image = fixture.item(ClipboardPayload::image({800, 600, {}}));
        // An image has no text of its own; its plain form is this label with the dimensions, and
        // the fingerprint is computed from that label as for any text item.
        const QString plainForm
            = payloadFingerprint(ClipboardPayload::text(QStringLiteral("图片 800 × 600")));

        QCOMPARE(
            pasteAndWait(fixture.coordinator, image, true, true, nullptr), PasteResult::copied());
        // Both fingerprints go into a single suppress call, recorded ahead of the write.
        QCOMPARE(fixture.calls,
            (QStringList {QStringLiteral("suppress(%1, 2024-05-01T12:00:02.000Z, %2)")
                              .arg(fingerprint, plainForm),
                QStringLiteral("write(2, plain)"), fullPaste[2]}));
    }

    void aFormThatReadsBackAsTheItemIsSuppressedOnce()
    {
        Fixture fixture;
        const ClipboardItem text = fixture.item(ClipboardPayload::text(QStringLiteral("same")));
        ClipboardItem same = text;
        // The item gets the fingerprint computed from its own text. The plain form then has the
        // same one, and with the fixed value of the fixture the two would differ.
        same.fingerprint = payloadFingerprint(text.payload);

        QCOMPARE(
            pasteAndWait(fixture.coordinator, same, true, true, nullptr), PasteResult::copied());
        // No third part: the duplicate fingerprint was left out rather than listed twice.
        QCOMPARE(fixture.calls.first(),
            QStringLiteral("suppress(%1, 2024-05-01T12:00:02.000Z)").arg(same.fingerprint));
    }

    void permissionIsRequestedOnlyOnce()
    {
        Fixture fixture;
        fixture.accessibility.trusted = false;
        const PasteResult missing
            = PasteResult::copiedOnly(PasteFallbackReason::accessibilityPermissionMissing);

        QCOMPARE(pasteAndWait(fixture.coordinator, fixture.item(), false, false, &fixture.target),
            missing);
        QVERIFY(fixture.coordinator.hasRequestedAccessibilityPermission());
        // The second paste is still refused for the same reason but must not ask again, so the
        // count below stays at 1.
        QCOMPARE(pasteAndWait(fixture.coordinator, fixture.item(), false, false, &fixture.target),
            missing);
        QCOMPARE(fixture.calls.count(QStringLiteral("requestPermission")), 1);

        // Granted later in the same run: pasting works without a further prompt.
        fixture.accessibility.trusted = true;
        QCOMPARE(pasteAndWait(fixture.coordinator, fixture.item(), false, false, &fixture.target),
            PasteResult::pasted());
        QCOMPARE(fixture.calls.count(QStringLiteral("requestPermission")), 1);
    }

    // The target answers from the event loop: the paste key waits for it, nothing else
    // does, and the answer of a paste that a newer one replaced posts nothing.
    void aLateTargetIsWaitedForWithoutBlocking()
    {
        Fixture fixture;
        // The answer comes 300 ms later, which leaves time to look at the state in between.
        fixture.target.answerAfter = std::chrono::milliseconds(300);
        std::optional<PasteResult> result;
        fixture.coordinator.paste(fixture.item(), false, false, &fixture.target,
            [&result](const PasteResult &finished) { result = finished; });
        // paste() has already returned, with no result and six steps recorded, the last being
        // activate. The key follows only after the event loop has run.
        QVERIFY(!result);
        QCOMPARE(fixture.calls, firstSteps(6));
        // Keeps processing events until the values match or the time limit of the macro is
        // reached, so the delayed answer can arrive.
        QTRY_COMPARE(result, std::optional(PasteResult::pasted()));
        QCOMPARE(fixture.calls, fullPaste);
    }

    void aNewerPasteEndsTheOneStillWaiting()
    {
        Fixture fixture;
        // Records into the list of the fixture, so calls from both targets would show up together.
        RecordingTarget slow(fixture.calls);
        slow.answerAfter = std::chrono::milliseconds(100);
        QList<PasteResult> results;
        fixture.coordinator.paste(fixture.item(), false, false, &slow,
            [&results](const PasteResult &finished) { results.append(finished); });
        // Drops the steps of the first paste, so the count at the end covers only what happens
        // from here on.
        fixture.calls.clear();

        QCOMPARE(pasteAndWait(fixture.coordinator, fixture.item(), false, false, &fixture.target),
            PasteResult::pasted());
        // The replaced paste is not dropped silently: its callback reports that the content was
        // copied but activation failed.
        QCOMPARE(results, QList {PasteResult::copiedOnly(PasteFallbackReason::activationFailed)});
        // Waits past the 100 ms of the slow target. Its late answer must neither call the callback
        // a second time nor post another key.
        QTest::qWait(200);
        QCOMPARE(results.size(), 1);
        QCOMPARE(fixture.calls.count(QStringLiteral("postPasteShortcut")), 1);
    }

    // Terminals paste with keys of their own; Shift+Insert pastes PRIMARY, which gets the
    // same content right before the key.
    void terminalsGetTheirChord_data()
    {
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<QStringList>("userTerminals");
        QTest::addColumn<QStringList>("lastSteps");
        // With no terminal recognised, the recorded shortcut carries no chord in parentheses.
        QTest::addRow("an editor") << QStringList {u"mousepad"_s, u"Mousepad"_s} << QStringList()
                                   << QStringList {u"activate"_s, u"postPasteShortcut"_s};
        QTest::addRow("xfce4-terminal")
            << QStringList {u"xfce4-terminal"_s, u"Xfce4-terminal"_s} << QStringList()
            << QStringList {u"activate"_s, u"postPasteShortcut(Ctrl+Shift+V)"_s};
        QTest::addRow("urxvt") << QStringList {u"urxvt"_s, u"URxvt"_s} << QStringList()
                               << QStringList {u"activate"_s, u"postPasteShortcut(Ctrl+Alt+V)"_s};
        // PRIMARY is written after activation and directly before the key, and only for the
        // Shift+Insert chord.
        QTest::addRow("xterm") << QStringList {u"xterm"_s, u"XTerm"_s} << QStringList()
                               << QStringList {u"activate"_s, u"writePrimary(0)"_s,
                                      u"postPasteShortcut(Shift+Insert)"_s};
        // A single name in reverse domain form must be recognised as well as the pairs above.
        QTest::addRow("a Wayland app_id")
            << QStringList {u"org.kde.konsole"_s} << QStringList()
            << QStringList {u"activate"_s, u"postPasteShortcut(Ctrl+Shift+V)"_s};
        // The user wrote "ETERM" while the target reports "eterm" and "Eterm", so case must not
        // matter. A terminal known only from this list gets Shift+Insert.
        QTest::addRow("a terminal the user names")
            << QStringList {u"eterm"_s, u"Eterm"_s} << QStringList {u"ETERM"_s}
            << QStringList {
                   u"activate"_s, u"writePrimary(0)"_s, u"postPasteShortcut(Shift+Insert)"_s};
    }

    void terminalsGetTheirChord()
    {
        QFETCH(QStringList, classes);
        QFETCH(QStringList, userTerminals);
        QFETCH(QStringList, lastSteps);
        Fixture fixture;
        fixture.target.classes = classes;
        fixture.coordinator.setTerminalClasses(userTerminals);
        QCOMPARE(pasteAndWait(fixture.coordinator, fixture.item(), false, false, &fixture.target),
            PasteResult::pasted());
        // Compares just the tail, as the earlier steps are the same for each row. For xterm, eight
        // calls minus three expected ones start the comparison at index 5, which is activate.
        QCOMPARE(fixture.calls.mid(fixture.calls.size() - lastSteps.size()), lastSteps);
    }

    void absentCallbacksAreSkipped()
    {
        QStringList calls;
        RecordingPasteboard pasteboard(calls);
        RecordingAccessibility accessibility(calls);
        // Both callbacks are empty functions. Calling an empty std::function throws, so the
        // coordinator has to test each before use.
        PasteCoordinator coordinator(pasteboard, accessibility, {}, {});

        QCOMPARE(pasteAndWait(coordinator, Fixture().item(), false, true, nullptr),
            PasteResult::copied());
        // Only the write remains of the three steps a copy-only paste normally records.
        QCOMPARE(calls, QStringList {QStringLiteral("write(0)")});
    }
};

CORVEL_TEST(PasteCoordinatorTest);
#include "pastecoordinatortest.moc"
