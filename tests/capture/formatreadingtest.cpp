/*
 * Plays a clipboard owner against FormatReading without a real clipboard. A data row scripts what
 * is offered and how a request turns out; the loop takes requests from next(), answers with
 * received() or refuse(), and goes on until next() yields nothing. The names asked for, in order,
 * and the content gathered are then compared with the row. A second test looks at the time and
 * size limits that a request for text and one for an image carry.
 */
#include "capture/formatreading.h"

#include "testregistry.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// What a scripted owner does when a format is asked for: its bytes, or how it fails.
using Outcomes = QHash<QByteArray, QByteArray>;

} // namespace

// The order in which an owner's formats are asked for and the fallbacks, for owners
// that misbehave in every way a transfer can.
class FormatReadingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows vary the order of the offer as well as the failures, because asking must not follow
    // the owner's list: image/png offered before text/plain is still asked after it, and image/bmp
    // offered before image/png is asked once that was late.
    void asksInOrderWithFallbacks_data()
    {
        QTest::addColumn<QList<QByteArray>>("offered");
        // "refused", "late", "large" and "slow" fail that way; anything else is the data.
        QTest::addColumn<Outcomes>("outcomes");
        QTest::addColumn<QList<QByteArray>>("asked");
        QTest::addColumn<QList<QByteArray>>("read");

        // text/plain is offered but expected in neither list: once UTF8_STRING has been read, a
        // further text form is not asked for.
        QTest::addRow("the marker first, then the text")
            << QList<QByteArray> {"text/plain", "x-kde-passwordManagerHint", "UTF8_STRING"}
            << Outcomes {{"x-kde-passwordManagerHint", "secret"}, {"UTF8_STRING", "pw"}}
            << QList<QByteArray> {"x-kde-passwordManagerHint", "UTF8_STRING"}
            << QList<QByteArray> {"x-kde-passwordManagerHint", "UTF8_STRING"};
        QTest::addRow("a refused text falls back to the next form")
            << QList<QByteArray> {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}
            << Outcomes {{"UTF8_STRING", "refused"}, {"text/plain;charset=utf-8", "late"},
                   {"STRING", "latin"}}
            << QList<QByteArray> {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}
            << QList<QByteArray> {"STRING"};
        // The text before the images: an owner that stalls on its picture leaves its text.
        QTest::addRow("a late last form ends the reading")
            << QList<QByteArray> {"image/png", "text/plain"}
            << Outcomes {{"image/png", "late"}, {"text/plain", "text"}}
            << QList<QByteArray> {"text/plain", "image/png"} << QList<QByteArray> {"text/plain"};
        // Unlike the late text that still had STRING to fall back on, this one has no other form
        // left, so the reading ends and image/png goes unasked although its data is ready.
        QTest::addRow("a late text is not followed by the rest")
            << QList<QByteArray> {"image/png", "text/plain"}
            << Outcomes {{"image/png", "png"}, {"text/plain", "late"}}
            << QList<QByteArray> {"text/plain"} << QList<QByteArray> {};
        QTest::addRow("a late image falls back to another image format")
            << QList<QByteArray> {"image/bmp", "image/png", "text/plain"}
            << Outcomes {{"image/png", "late"}, {"image/bmp", "bmp"}, {"text/plain", "text"}}
            << QList<QByteArray> {"text/plain", "image/png", "image/bmp"}
            << QList<QByteArray> {"image/bmp", "text/plain"};
        // Unlike the offers above whose image is asked for after the text, this one holds
        // text/html, which is not requested itself either.
        QTest::addRow("a document's text leaves its picture unasked")
            << QList<QByteArray> {"image/png", "text/html", "UTF8_STRING"}
            << Outcomes {{"image/png", "png"}, {"UTF8_STRING", "A1\tB1"}}
            << QList<QByteArray> {"UTF8_STRING"} << QList<QByteArray> {"UTF8_STRING"};
        // Where a refusal moves on to the next form, too much data rules the other form out as
        // well: text/plain would have answered, yet it is not asked.
        QTest::addRow("a large text is read in no form")
            << QList<QByteArray> {"UTF8_STRING", "text/plain"}
            << Outcomes {{"UTF8_STRING", "large"}, {"text/plain", "small"}}
            << QList<QByteArray> {"UTF8_STRING"} << QList<QByteArray> {};
        QTest::addRow("a slow URI list still lets the text be read")
            << QList<QByteArray> {"text/uri-list", "text/plain"}
            << Outcomes {{"text/uri-list", "slow"}, {"text/plain", "text"}}
            << QList<QByteArray> {"text/uri-list", "text/plain"}
            << QList<QByteArray> {"text/plain"};
        // A refused URI list does not turn the other list into a fallback, so the reading ends
        // with nothing read.
        QTest::addRow("GNOME's file list is never read beside a URI list")
            << QList<QByteArray> {"x-special/gnome-copied-files", "text/uri-list"}
            << Outcomes {{"text/uri-list", "refused"}, {"x-special/gnome-copied-files", "cut"}}
            << QList<QByteArray> {"text/uri-list"} << QList<QByteArray> {};
        QTest::addRow("nothing wanted offered")
            << QList<QByteArray> {"text/html", "application/x-custom"} << Outcomes {}
            << QList<QByteArray> {} << QList<QByteArray> {};
    }

    void asksInOrderWithFallbacks()
    {
        QFETCH(QList<QByteArray>, offered);
        QFETCH(Outcomes, outcomes);
        QFETCH(QList<QByteArray>, asked);
        QFETCH(QList<QByteArray>, read);
        using namespace std::chrono_literals;
        using Refusal = FormatReading::Refusal;
        const QHash<QByteArray, Refusal> failures {{"refused", Refusal::refused},
            {"late", Refusal::notInTime}, {"large", Refusal::tooLarge}, {"slow", Refusal::tooSlow}};

        FormatReading reading(ClipboardFormats::wantedTargets(), offered, 1s);
        QList<QByteArray> gotAsked;
        while (const auto request = reading.next()) {
            // Stops a reading that keeps handing out requests; the longest rows here ask for
            // three.
            QVERIFY(gotAsked.size() < 20);
            gotAsked.append(request->name);
            const QByteArray outcome = outcomes.value(request->name);
            if (failures.contains(outcome)) {
                // An owner that misbehaves is named in the log; one that says no is not.
                if (outcome != "refused")
                    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The clipboard owner "));
                // The expected warning is registered before this call, and QTest fails the row if
                // it does not appear, so these failures must be logged.
                reading.refuse(failures.value(outcome));
            } else
                reading.received(outcome);
        }
        QCOMPARE(gotAsked, asked);
        QList<QByteArray> gotRead = reading.content().formats.keys();
        std::sort(gotRead.begin(), gotRead.end());
        std::sort(read.begin(), read.end());
        QCOMPARE(gotRead, read);
        QCOMPARE(reading.content().offeredTargets, offered);
        // A format asked for but not read must be listed as unread, and a read one must not: where
        // image/png is late and image/bmp is read, unreadTargets holds image/png and lacks
        // image/bmp.
        for (const QByteArray &name : asked)
            QCOMPARE(reading.content().unreadTargets.contains(name), !read.contains(name));
    }

    // With a base of 1 s the text request carries 1 s and the image request 5 s, each with the
    // byte limit of its kind. The text is answered first because the image is handed out after it.
    void imagesGetLongerToBegin()
    {
        using namespace std::chrono_literals;
        FormatReading reading(ClipboardFormats::wantedTargets(), {"image/png", "text/plain"}, 1s);
        QCOMPARE(reading.next(),
            (FormatReading::Request {"text/plain", 1s, ClipboardFormats::maximumTextBytes}));
        reading.received("text");
        QCOMPARE(reading.next(),
            (FormatReading::Request {"image/png", 5s, ClipboardFormats::maximumImageBytes}));
    }
};
CORVEL_TEST(FormatReadingTest);
#include "formatreadingtest.moc"
