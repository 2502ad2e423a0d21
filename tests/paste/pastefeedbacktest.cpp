/*
 * Checks how a PasteResult is turned into feedback: its text form, the notice for the user, the
 * sound and the log line. One table, mapping_data(), feeds both the test of the single functions
 * and the test of PasteFeedback::handle(), so the two cannot drift apart. Log output is caught by
 * a MessageRecorder, which puts a handler in place that appends to a list shared by the whole
 * file.
 */
#include "paste/pastefeedback.h"

#include "testregistry.h"

#include <QTest>

namespace {

struct LoggedMessage
{
    QtMsgType type;
    QString category;
    QString text;
};

// At namespace scope because a Qt message handler is a plain function pointer and has no place for
// a context object.
QList<LoggedMessage> loggedMessages;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    loggedMessages.append({type, QString::fromUtf8(context.category), text});
}

// Restores the previous handler also when a check fails half-way.
class MessageRecorder final
{
public:
    // The handler is swapped before the list is cleared, so each recorder starts with an empty
    // list. The destructor leaves the list alone, which lets a test read it after the recorder is
    // gone.
    MessageRecorder()
        : m_previous(qInstallMessageHandler(recordMessage))
    {
        loggedMessages.clear();
    }
    ~MessageRecorder() { qInstallMessageHandler(m_previous); }
    // A copy would put the previous handler back a second time, possibly while another recorder is
    // active.
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

private:
    QtMessageHandler m_previous;
};

using R = PasteFallbackReason;

} // namespace

class PasteFeedbackTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The sound column holds the expectation with sound enabled: true for pasted and copied, false
    // for the fallbacks and for unavailable. An empty optional as notice means that nothing is
    // shown.
    void mapping_data()
    {
        QTest::addColumn<PasteResult>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("notice");
        QTest::addColumn<bool>("sound");

        QTest::addRow("pasted") << PasteResult::pasted() << "pasted" << std::optional<QString>()
                                << true;
        QTest::addRow("copied") << PasteResult::copied() << "copied"
                                << std::optional<QString>(QStringLiteral("已复制到剪贴板")) << true;
        QTest::addRow("no permission")
            << PasteResult::copiedOnly(R::accessibilityPermissionMissing)
            << "copiedOnly(accessibilityPermissionMissing)"
            << std::optional<QString>(QStringLiteral("需要辅助功能权限；内容已复制到剪贴板"))
            << false;
        QTest::addRow("target gone")
            << PasteResult::copiedOnly(R::targetUnavailable) << "copiedOnly(targetUnavailable)"
            << std::optional<QString>(QStringLiteral("原应用已退出；内容已复制到剪贴板")) << false;
        QTest::addRow("activation failed")
            << PasteResult::copiedOnly(R::activationFailed) << "copiedOnly(activationFailed)"
            << std::optional<QString>(QStringLiteral("无法恢复原应用；内容已复制到剪贴板"))
            << false;
        QTest::addRow("key event failed")
            << PasteResult::copiedOnly(R::keyEventFailed) << "copiedOnly(keyEventFailed)"
            << std::optional<QString>(QStringLiteral("无法发送粘贴按键；内容已复制到剪贴板"))
            << false;
        QTest::addRow("unavailable")
            << PasteResult::unavailable() << "unavailable"
            << std::optional<QString>(QStringLiteral("内容不可用，未更改剪贴板")) << false;
    }

    void mapping()
    {
        QFETCH(PasteResult, result);
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, notice);
        QFETCH(bool, sound);

        QCOMPARE(result.toString(), text);
        QCOMPARE(userNotice(result), notice);
        QCOMPARE(playsSound(result, true), sound);
        // With the setting off, no row may play a sound, whatever its sound column says.
        QVERIFY(!playsSound(result, false));
    }

    void handleLogsPlaysAndReturnsTheNotice_data() { mapping_data(); }

    void handleLogsPlaysAndReturnsTheNotice()
    {
        QFETCH(PasteResult, result);
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, notice);
        QFETCH(bool, sound);

        // A "copied" result has to play once in the first pass and not at all in the second, while
        // the notice and the log line stay the same.
        for (const bool soundEnabled : {true, false}) {
            int played = 0;
            const PasteFeedback feedback([&] { ++played; });
            std::optional<QString> shown;
            {
                // The block ends the recording before the checks, so their own output goes to the
                // previous handler.
                const MessageRecorder recorder;
                shown = feedback.handle(result, soundEnabled);
            }
            QCOMPARE(shown, notice);
            QCOMPARE(played, sound && soundEnabled ? 1 : 0);
            // Exactly one message per handled result, also when no sound is played.
            QCOMPARE(loggedMessages.size(), 1);
            QCOMPARE(loggedMessages[0].type, QtInfoMsg);
            QCOMPARE(loggedMessages[0].category, QStringLiteral("corvel.paste"));
            QCOMPARE(loggedMessages[0].text, QStringLiteral("Paste result: ") + text);
        }
    }

    void resultsCompareByCaseAndReason()
    {
        QCOMPARE(PasteResult::copiedOnly(R::activationFailed),
            PasteResult::copiedOnly(R::activationFailed));
        // Two fallbacks with different reasons are different results, although both left the
        // content copied.
        QVERIFY(PasteResult::copiedOnly(R::activationFailed)
            != PasteResult::copiedOnly(R::keyEventFailed));
        QVERIFY(PasteResult::copied() != PasteResult::copiedOnly(R::keyEventFailed));
        QVERIFY(PasteResult::pasted().reason() == std::nullopt);
    }
};

CORVEL_TEST(PasteFeedbackTest);
#include "pastefeedbacktest.moc"
