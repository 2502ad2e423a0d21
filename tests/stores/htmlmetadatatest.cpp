/*
 * Checks the two steps that lead from the bytes of a page to its title: HtmlMetadata::decode turns
 * bytes and a Content-Type value into text, and HtmlMetadata::title finds the title in such text.
 * A slot ending in _data fills a table, and Qt Test then runs the slot of the same name once per
 * row, which fetches its columns by name and compares. The two pairs share no state, so rows can
 * be added to either one freely.
 */
#include "stores/htmlmetadata.h"

#include "testregistry.h"

#include <QTest>

class HtmlMetadataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void title_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<std::optional<QString>>("expected");
        // Values streamed into a row must have exactly the column's type, so a bare std::nullopt
        // or string literal would not do. These two helpers give std::optional<QString>, and
        // fromUtf8 keeps the non-ASCII expectations intact.
        auto none = std::optional<QString>();
        auto some = [](const char *text) { return std::optional(QString::fromUtf8(text)); };

        QTest::addRow("title element")
            << QStringLiteral("<html><head><title>Hello</title></head>") << some("Hello");
        QTest::addRow("upper-case tags, attributes on title")
            << QStringLiteral("<HEAD><TITLE lang=en>Hello</TITLE>") << some("Hello");
        // The plain title comes first in the text, so a search that stopped at the first hit would
        // give "Plain".
        QTest::addRow("og:title wins, wherever it is")
            << QStringLiteral("<title>Plain</title><meta property=\"og:title\" content=\"Graph\">")
            << some("Graph");
        QTest::addRow("og:title, content first, single quotes") << QStringLiteral(
            "<meta content='Tom &amp; Jerry' property='og:title'/><title>x</title>")
                                                                << some("Tom & Jerry");
        QTest::addRow("og:title, unquoted, name attribute")
            << QStringLiteral("<meta name=og:title content=Graph>") << some("Graph");
        // Two spaces count as empty: the content is trimmed before it is judged.
        QTest::addRow("empty og:title falls back to the title")
            << QStringLiteral("<meta property=\"og:title\" content=\"  \"><title>Plain</title>")
            << some("Plain");
        QTest::addRow("other meta properties ignored")
            << QStringLiteral("<meta property=\"og:description\" content=\"D\"><title>T</title>")
            << some("T");
        // The no-break space from &nbsp; is dropped at the end like ordinary white space, so
        // trimming has to see the decoded text.
        QTest::addRow("white space collapsed and trimmed")
            << QStringLiteral("<title>\n   Many \t\r\n  spaces&nbsp; </title>")
            << some("Many spaces");
        // Covers named, decimal and hexadecimal references, the latter with either case of x: 8211
        // is U+2013, the en dash, and 4E2D is 中.
        QTest::addRow("entities") << QStringLiteral(
            "<title>&lt;b&gt; &quot;q&quot; &#39;s&#x27; &#8211; &#X4E2D; &eacute;</title>")
                                  << some("<b> \"q\" 's' – 中 é");
        QTest::addRow("unknown entity kept")
            << QStringLiteral("<title>A &bogus; B &amp</title>") << some("A &bogus; B &amp");
        // Zero, a lone surrogate and a number too large for 32 bits each become one U+FFFD, so
        // parsing must survive overflow.
        QTest::addRow("invalid code points replaced")
            << QStringLiteral("<title>&#0;&#xD800;&#99999999999;</title>")
            << some("\uFFFD\uFFFD\uFFFD");
        // 147 and 148 are control codes in Unicode, but bytes 0x93 and 0x94 of windows-1252 are
        // the curly quotes.
        QTest::addRow("windows-1252 numeric references")
            << QStringLiteral("<title>&#147;Hi&#148;</title>") << some("“Hi”");
        QTest::addRow("markup inside the title is text")
            << QStringLiteral("<title>a <b>bold</b> move</title>") << some("a <b>bold</b> move");
        QTest::addRow("no title") << QStringLiteral("<html><body>hello</body></html>") << none;
        QTest::addRow("empty title") << QStringLiteral("<title>  \n </title>") << none;
        QTest::addRow("title in a script ignored")
            << QStringLiteral("<script>var s = '<title>x</title>';</script><title>Real</title>")
            << some("Real");
        QTest::addRow("title in a comment ignored")
            << QStringLiteral("<!-- <title>x</title> --><title>Real</title>") << some("Real");
        // An unclosed title gives nothing rather than half a title, while in the next row a title
        // already complete survives a later broken tag.
        QTest::addRow("title cut off before its end") << QStringLiteral("<title>Half a ti") << none;
        QTest::addRow("tag cut off")
            << QStringLiteral("<title>T</title><meta property=\"og:ti") << some("T");
        QTest::addRow("first title counts")
            << QStringLiteral("<title>First</title><svg><title>Icon</title></svg>")
            << some("First");
    }

    void title()
    {
        QFETCH(QString, html);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(HtmlMetadata::title(html), expected);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");
        QTest::addRow("UTF-8 by default")
            << QByteArray("caf\xc3\xa9") << QByteArray("text/html") << QStringLiteral("café");
        // The lone byte E9 is not valid UTF-8, so this passes only if the header's charset is
        // used.
        QTest::addRow("header charset")
            << QByteArray("caf\xe9") << QByteArray("text/html; charset=ISO-8859-1")
            << QStringLiteral("café");
        // Bytes 93 and 94 are quotes in windows-1252 only. The quoted charset value must be
        // unwrapped too.
        QTest::addRow("Latin-1 label means windows-1252")
            << QByteArray("\x93q\x94") << QByteArray("text/html;charset=\"latin1\"")
            << QStringLiteral("“q”");
        QTest::addRow("meta charset")
            << QByteArray("<meta charset=\"gbk\"><p>\xc4\xe3\xba\xc3") << QByteArray("text/html")
            << QStringLiteral("<meta charset=\"gbk\"><p>你好");
        QTest::addRow("meta http-equiv")
            << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                          "charset=Shift_JIS\">\x93\xfa")
            << QByteArray()
            << QStringLiteral(
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">日");
        QTest::addRow("header wins over meta")
            << QByteArray("<meta charset=gbk>caf\xc3\xa9") << QByteArray("text/html; charset=utf-8")
            << QStringLiteral("<meta charset=gbk>café");
        // The literal is split after \xbf because the letters c, a and f would otherwise be read
        // as more hex digits of the escape. The mark itself does not appear in the decoded text.
        QTest::addRow("byte-order mark wins over header")
            << QByteArray("\xef\xbb\xbf"
                          "caf\xc3\xa9")
            << QByteArray("text/html; charset=iso-8859-1") << QStringLiteral("café");
        QTest::addRow("unknown charset read as UTF-8")
            << QByteArray("caf\xc3\xa9") << QByteArray("text/html; charset=x-unheard-of")
            << QStringLiteral("café");
        // A meta element found by reading single bytes cannot stand in UTF-16 text, so its claim
        // is disregarded.
        QTest::addRow("meta claiming UTF-16 read as UTF-8")
            << QByteArray("<meta charset=utf-16>caf\xc3\xa9") << QByteArray()
            << QStringLiteral("<meta charset=utf-16>café");
    }

    void decode()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        QCOMPARE(HtmlMetadata::decode(body, contentType), expected);
    }
};

CORVEL_TEST(HtmlMetadataTest);
#include "htmlmetadatatest.moc"
