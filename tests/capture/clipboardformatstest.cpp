#include "capture/clipboardformats.h"

#include "testregistry.h"

#include <QTest>

Q_DECLARE_METATYPE(ClipboardContent)
Q_DECLARE_METATYPE(PasteboardSnapshot)

// The mapping from what owners deliver to a snapshot, for deliveries that real
// owners rarely produce on demand.
class ClipboardFormatsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void snapshot_data()
    {
        QTest::addColumn<ClipboardContent>("content");
        QTest::addColumn<PasteboardSnapshot>("expected");
        const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
        const auto snapshot = [](QSet<QString> types) {
            PasteboardSnapshot result;
            result.declaredTypes = std::move(types);
            return result;
        };

        QTest::addRow("nothing offered") << ClipboardContent {} << PasteboardSnapshot {};
        {
            ClipboardContent content;
            content.offeredTargets = {"TARGETS", "x-kde-passwordManagerHint", "UTF8_STRING"};
            content.unreadTargets = {"x-kde-passwordManagerHint"};
            content.formats = {{"UTF8_STRING", "hunter2"}};
            PasteboardSnapshot expected
                = snapshot({"x-kde-passwordManagerHint", "UTF8_STRING", concealed});
            expected.text = QStringLiteral("hunter2");
            QTest::addRow("an unreadable hint counts as a secret") << content << expected;
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"x-kde-passwordManagerHint"};
            content.formats = {{"x-kde-passwordManagerHint", "secret\n"}};
            QTest::addRow("hint with a line break")
                << content << snapshot({"x-kde-passwordManagerHint", concealed});
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"UTF8_STRING"};
            content.formats = {{"UTF8_STRING", QByteArray("abc\0", 4)}};
            PasteboardSnapshot expected = snapshot({"UTF8_STRING"});
            expected.text = QStringLiteral("abc");
            QTest::addRow("text with a C terminator") << content << expected;
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"UTF8_STRING", "STRING"};
            content.unreadTargets = {"UTF8_STRING"};
            content.formats = {{"STRING", "\xe9t\xe9"}};
            PasteboardSnapshot expected = snapshot({"UTF8_STRING", "STRING"});
            expected.text = QStringLiteral("été");
            QTest::addRow("Latin-1 when UTF-8 was refused") << content << expected;
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"text/x-moz-url"};
            const QString link = QStringLiteral("https://example.org/a\r\nTitle");
            QByteArray bytes("\xff\xfe");
            for (const QChar c : link)
                bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
            content.formats = {{"text/x-moz-url", bytes}};
            PasteboardSnapshot expected = snapshot({"text/x-moz-url"});
            expected.urlString = QStringLiteral("https://example.org/a");
            QTest::addRow("browser link with a byte-order mark") << content << expected;
        }
        {
            ClipboardContent content;
            content.offeredTargets = {"text/uri-list", "x-special/gnome-copied-files"};
            content.formats = {{"text/uri-list", QByteArray("\r\n# nothing\r\n\0", 14)},
                {"x-special/gnome-copied-files", "cut\nfile:///tmp/moved"}};
            PasteboardSnapshot expected
                = snapshot({"text/uri-list", "x-special/gnome-copied-files"});
            expected.fileURLs = {QUrl("file:///tmp/moved")};
            QTest::addRow("GNOME files when the URI list has none") << content << expected;
        }
    }

    void snapshot()
    {
        QFETCH(ClipboardContent, content);
        QFETCH(PasteboardSnapshot, expected);
        QCOMPARE(ClipboardFormats::snapshot(content), expected);
    }
};
CORVEL_TEST(ClipboardFormatsTest);
#include "clipboardformatstest.moc"
