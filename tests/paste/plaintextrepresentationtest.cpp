/*
 * Checks the text that stands in for a payload when it is pasted as plain text, with one table row
 * per form and a single comparison.
 */
#include "paste/plaintextrepresentation.h"

#include "testregistry.h"

#include <QTest>

class PlainTextRepresentationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void representation_data()
    {
        QTest::addColumn<ClipboardPayload>("payload");
        QTest::addColumn<QString>("text");

        // Line endings are not normalised: CR LF, a lone CR and the final LF all stay.
        QTest::addRow("text with CR and LF unchanged")
            << ClipboardPayload::text(QStringLiteral("a\r\nb\rc\n")) << "a\r\nb\rc\n";
        // The lower-case escapes %7e and %2f must come through without being decoded or
        // re-spelled.
        QTest::addRow("link exactly as written") << ClipboardPayload::url(
            WebLink::fromString(QStringLiteral("https://example.org/%7ea%2fb?q=1#f")).value())
                                                 << "https://example.org/%7ea%2fb?q=1#f";
        // Only the size enters the text; the stored path "x" does not.
        QTest::addRow("image size") << ClipboardPayload::image({1280, 720, QStringLiteral("x")})
                                    << QStringLiteral("图片 1280 × 720");
        QTest::addRow("image without a stored file")
            << ClipboardPayload::image({800, 600, {}}) << QStringLiteral("图片 800 × 600");
        // Paths are joined by line feeds. The display name "x" and the bookmark bytes of the
        // second file leave no trace.
        QTest::addRow("three paths, no trailing line feed")
            << ClipboardPayload::files({{QStringLiteral("/a/1.txt"), QStringLiteral("1.txt"), {}},
                   {QStringLiteral("/b/two words"), QStringLiteral("x"), QByteArray("bm")},
                   {QStringLiteral("/c"), QStringLiteral("c"), {}}})
            << "/a/1.txt\n/b/two words\n/c";
        QTest::addRow("no files") << ClipboardPayload::files({}) << "";
    }

    void representation()
    {
        QFETCH(ClipboardPayload, payload);
        QFETCH(QString, text);
        QCOMPARE(plainTextRepresentation(payload), text);
    }
};

CORVEL_TEST(PlainTextRepresentationTest);
#include "plaintextrepresentationtest.moc"
