#include "capture/clipboardparser.h"

#include "capture/clipboardformats.h"
#include "testimages.h"
#include "testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const ClipboardSource editor {u"org.gnome.TextEditor"_s, u"文本编辑器"_s};
const QSet<QString> offered {u"UTF8_STRING"_s, u"text/uri-list"_s, u"image/png"_s};
// Not a decodable image; the parser trusts the size the reader reported.
const QByteArray pngBytes("\x89PNG\r\n\x1a\nfake", 12);

PasteboardSnapshot snapshotOf(QList<QUrl> fileURLs, std::optional<QByteArray> imageData,
    std::optional<PixelSize> imageSize, std::optional<QString> urlString,
    std::optional<QString> text)
{
    return PasteboardSnapshot {std::move(fileURLs), std::move(imageData), imageSize,
        std::move(urlString), std::move(text), offered, editor};
}

std::optional<ParsedClipboard> captured(
    ClipboardPayload payload, std::optional<QByteArray> imageData = std::nullopt)
{
    return ParsedClipboard {std::move(payload), editor, offered, std::move(imageData)};
}

using Formats = QHash<QByteArray, QByteArray>;

// What real owners offered (listed with `xclip -t TARGETS` under Debian 12) when the
// user copied: Calc's cells, a browser's "copy image", GIMP's and Draw's copies, a
// Qt program's image (as screenshot tools put theirs) and PCManFM's files.
const QList<QByteArray> calcCells {
    "text/plain;charset=utf-8",
    "text/plain;charset=UTF-8",
    "UTF-8",
    "UTF8_STRING",
    "COMPOUND_TEXT",
    "STRING",
    "application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\"",
    "application/x-openoffice-objectdescriptor-xml;windows_formatname=\"Star Object Descriptor "
    "(XML)\";classname=\"47BBB4CB-CE4C-4E80-a591-42d9ae74950f\";typename=\"LibreOffice 7.4 "
    "Spreadsheet\";displayname=\"file:///tmp/"
    "cells.ods\";viewaspect=\"1\";width=\"3395\";height=\"1356\";posx=\"0\";posy=\"0\"",
    "application/x-openoffice-gdimetafile;windows_formatname=\"GDIMetaFile\"",
    "application/x-openoffice-emf;windows_formatname=\"Image EMF\"",
    "application/x-openoffice-wmf;windows_formatname=\"Image WMF\"",
    "image/png",
    "application/x-openoffice-bitmap;windows_formatname=\"Bitmap\"",
    "PIXMAP",
    "image/bmp",
    "text/html",
    "application/x-openoffice-sylk;windows_formatname=\"Sylk\"",
    "application/x-openoffice-link;windows_formatname=\"Link\"",
    "application/x-openoffice-dif;windows_formatname=\"DIF\"",
    "application/x-libreoffice-tsvc",
    "text/rtf",
    "text/richtext",
    "MULTIPLE",
};
const QList<QByteArray> drawShapes {
    "application/x-openoffice-objectdescriptor-xml;windows_formatname=\"Star Object Descriptor "
    "(XML)\";classname=\"4BAB8970-8A3B-45B3-991c-cbeeac6bd5e3\";typename=\"LibreOffice 7.4 "
    "Drawing\";displayname=\"file:///tmp/"
    "shape.odg\";viewaspect=\"1\";width=\"10610\";height=\"7964\";posx=\"0\";posy=\"0\"",
    "application/x-openoffice-drawing;windows_formatname=\"Drawing Format\"",
    "application/x-openoffice-svxb;windows_formatname=\"SVXB (StarView Bitmap/Animation)\"",
    "image/png",
    "application/x-openoffice-bitmap;windows_formatname=\"Bitmap\"",
    "PIXMAP",
    "image/bmp",
    "application/x-openoffice-gdimetafile;windows_formatname=\"GDIMetaFile\"",
    "application/x-openoffice-emf;windows_formatname=\"Image EMF\"",
    "application/x-openoffice-wmf;windows_formatname=\"Image WMF\"",
    "MULTIPLE",
};
const QList<QByteArray> firefoxImage {
    "TIMESTAMP",
    "TARGETS",
    "MULTIPLE",
    "SAVE_TARGETS",
    "text/html",
    "text/_moz_htmlinfo",
    "text/_moz_htmlcontext",
    "image/png",
    "image/jpeg",
    "image/bmp",
    "image/x-bmp",
    "image/x-MS-bmp",
    "image/x-icon",
    "image/x-ico",
    "image/x-win-bitmap",
    "image/vnd.microsoft.icon",
    "application/ico",
    "image/ico",
    "image/icon",
    "text/ico",
    "image/tiff",
};
const QList<QByteArray> chromiumImage {
    "TIMESTAMP",
    "TARGETS",
    "SAVE_TARGETS",
    "MULTIPLE",
    "image/png",
    "chromium/x-internal-source-rfh-token",
    "chromium/x-source-url",
    "text/html",
};
const QList<QByteArray> gimpImage {
    "TIMESTAMP",
    "TARGETS",
    "MULTIPLE",
    "SAVE_TARGETS",
    "image/png",
    "image/bmp",
    "image/x-bmp",
    "image/x-MS-bmp",
    "image/x-icon",
    "image/x-ico",
    "image/x-win-bitmap",
    "image/vnd.microsoft.icon",
    "application/ico",
    "image/ico",
    "image/icon",
    "text/ico",
    "image/tiff",
    "image/jpeg",
};
const QList<QByteArray> qtImage {
    "application/x-qt-image",
    "image/png",
    "image/bmp",
    "image/cur",
    "image/icns",
    "image/ico",
    "image/jpeg",
    "image/jpg",
    "image/pbm",
    "BITMAP",
    "image/pgm",
    "image/ppm",
    "PIXMAP",
    "image/tif",
    "image/tiff",
    "image/wbmp",
    "image/webp",
    "image/xbm",
    "image/xpm",
    "TARGETS",
    "MULTIPLE",
    "TIMESTAMP",
    "SAVE_TARGETS",
};
const QList<QByteArray> pcmanfmFiles {
    "TIMESTAMP",
    "TARGETS",
    "MULTIPLE",
    "text/uri-list",
    "x-special/gnome-copied-files",
    "application/x-kde-cutselection",
};

} // namespace

class ClipboardParserTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void precedence_data()
    {
        QTest::addColumn<PasteboardSnapshot>("snapshot");
        QTest::addColumn<std::optional<ParsedClipboard>>("expected");

        const QList<QUrl> fileURLs {
            QUrl(u"file:///home/u/b.txt"_s), QUrl(u"file:///home/u/a.png"_s)};
        const PixelSize size {640, 480};
        const QString link = u"https://example.com/page"_s;
        const std::optional<ParsedClipboard> nothing;

        QTest::addRow("files beat image, link and text")
            << snapshotOf(fileURLs, pngBytes, size, link, u"words"_s)
            << captured(ClipboardPayload::files(
                   {{u"/home/u/b.txt"_s, u"b.txt"_s, {}}, {u"/home/u/a.png"_s, u"a.png"_s, {}}}));
        QTest::addRow("image beats link and text") << snapshotOf({}, pngBytes, size, link,
            u"words"_s) << captured(ClipboardPayload::image({640, 480, {}}), pngBytes);
        QTest::addRow("undecodable image falls through to the link")
            << snapshotOf({}, pngBytes, std::nullopt, link, u"words"_s)
            << captured(ClipboardPayload::url(WebLink::fromString(link).value()));
        QTest::addRow("size without bytes is no image") << snapshotOf({}, std::nullopt, size,
            std::nullopt, u"words"_s) << captured(ClipboardPayload::text(u"words"_s));
        QTest::addRow("link beats text")
            << snapshotOf({}, {}, {}, u" HTTPS://Example.com/A "_s, u"words"_s)
            << captured(
                   ClipboardPayload::url(WebLink::fromString(u"https://example.com/A"_s).value()));
        QTest::addRow("link kept as written")
            << snapshotOf({}, {}, {}, u"HTTP://Example.com:080/%7eA?q=%2f"_s, u"words"_s)
            << captured(ClipboardPayload::url(
                   WebLink::fromString(u"http://example.com:080/%7eA?q=%2f"_s).value()));
        QTest::addRow("ftp link falls through to the text")
            << snapshotOf({}, {}, {}, u"ftp://example.com/f"_s, u"ftp://example.com/f"_s)
            << captured(ClipboardPayload::text(u"ftp://example.com/f"_s));
        QTest::addRow("mailto link falls through to the text")
            << snapshotOf({}, {}, {}, u"mailto:a@example.com"_s, u"a@example.com"_s)
            << captured(ClipboardPayload::text(u"a@example.com"_s));
        QTest::addRow("refused link without text records nothing")
            << snapshotOf({}, {}, {}, u"https://example.com/a b"_s, std::nullopt) << nothing;
        QTest::addRow("web address in the text stays text")
            << snapshotOf({}, {}, {}, std::nullopt, u"https://example.com/"_s)
            << captured(ClipboardPayload::text(u"https://example.com/"_s));
        QTest::addRow("three spaces are text") << snapshotOf({}, {}, {}, std::nullopt, u"   "_s)
                                               << captured(ClipboardPayload::text(u"   "_s));
        QTest::addRow("text kept as read") << snapshotOf({}, {}, {}, std::nullopt, u"  a\r\nb\r "_s)
                                           << captured(ClipboardPayload::text(u"  a\r\nb\r "_s));
        QTest::addRow("empty text records nothing")
            << snapshotOf({}, {}, {}, std::nullopt, u""_s) << nothing;
        QTest::addRow("empty snapshot records nothing")
            << snapshotOf({}, {}, {}, std::nullopt, std::nullopt) << nothing;
    }

    void precedence()
    {
        QFETCH(PasteboardSnapshot, snapshot);
        QFETCH(std::optional<ParsedClipboard>, expected);
        const std::optional<ParsedClipboard> parsed = ClipboardParser().parse(snapshot);
        QCOMPARE(parsed.has_value(), expected.has_value());
        if (!parsed)
            return;
        QCOMPARE(parsed->payload.kind(), expected->payload.kind());
        QVERIFY(parsed->payload == expected->payload);
        QCOMPARE(parsed->imageData, expected->imageData);
        QCOMPARE(parsed->source, editor);
        QCOMPARE(parsed->declaredTypes, offered);
    }

    // What is recorded of a real owner's copy, from the formats it offered and those
    // the reader took. Text offered with a document's format is the item, before the
    // picture of it that the office suite adds; images without text stay images.
    void ownersCopies_data()
    {
        QTest::addColumn<QList<QByteArray>>("offered");
        QTest::addColumn<Formats>("read");
        QTest::addColumn<ClipboardPayload>("expected");

        const QByteArray png = encodedImage(QImage(40, 30, QImage::Format_RGB32), "PNG");
        const ClipboardPayload picture = ClipboardPayload::image({40, 30, {}});
        const QByteArray cells = "Name\tQty\tPrice\nApple\t3\t1.5\nPear\t5\t2.25\n";

        QTest::addRow("Calc cells: the text")
            << calcCells << Formats {{"UTF8_STRING", cells}, {"image/png", png}}
            << ClipboardPayload::text(QString::fromUtf8(cells));
        QTest::addRow("Calc cell holding a link: the link")
            << calcCells
            << Formats {{"UTF8_STRING", "https://example.com/Report\n"}, {"image/png", png}}
            << ClipboardPayload::url(*WebLink::fromString(u"https://example.com/Report"_s));
        QTest::addRow("Calc empty cells, blank text: the picture")
            << calcCells << Formats {{"UTF8_STRING", "\t\n\t\n"}, {"image/png", png}} << picture;
        QTest::addRow("Firefox, Copy Image: the image")
            << firefoxImage << Formats {{"image/png", png}} << picture;
        QTest::addRow("Chromium, Copy image: the image")
            << chromiumImage << Formats {{"image/png", png}} << picture;
        QTest::addRow("GIMP: the image") << gimpImage << Formats {{"image/png", png}} << picture;
        QTest::addRow("Draw shapes: the image")
            << drawShapes << Formats {{"image/png", png}} << picture;
        QTest::addRow("a Qt program's image, as screenshot tools copy: the image")
            << qtImage << Formats {{"image/png", png}} << picture;
        QTest::addRow("PCManFM: the files")
            << pcmanfmFiles
            << Formats {{"text/uri-list",
                   QByteArray("file:///tmp/f/note.txt\r\nfile:///tmp/f/pic.png\0", 46)}}
            << ClipboardPayload::files({{u"/tmp/f/note.txt"_s, u"note.txt"_s, {}},
                   {u"/tmp/f/pic.png"_s, u"pic.png"_s, {}}});
        // Seen from no owner here, but the order holds: files before everything.
        QTest::addRow("files with a document's text: the files")
            << (pcmanfmFiles + QList<QByteArray> {"UTF8_STRING", "text/html"})
            << Formats {{"text/uri-list", "file:///tmp/f/note.txt\r\n"}, {"UTF8_STRING", "note"}}
            << ClipboardPayload::files({{u"/tmp/f/note.txt"_s, u"note.txt"_s, {}}});
    }

    void ownersCopies()
    {
        QFETCH(QList<QByteArray>, offered);
        QFETCH(Formats, read);
        QFETCH(ClipboardPayload, expected);
        const PasteboardSnapshot snapshot = ClipboardFormats::snapshot({offered, read, {}});
        const std::optional<ParsedClipboard> parsed = ClipboardParser().parse(snapshot);
        QVERIFY(parsed);
        QCOMPARE(parsed->payload.kind(), expected.kind());
        QVERIFY(parsed->payload == expected);
        // Only an image keeps its bytes.
        QCOMPARE(parsed->imageData.has_value(), expected.kind() == ClipboardPayload::Kind::image);
    }

    void documentFormats_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("document");
        QTest::addRow("HTML") << u"text/html"_s << true;
        QTest::addRow("HTML with a charset") << u"text/html;charset=utf-8"_s << true;
        QTest::addRow("RTF") << u"text/rtf"_s << true;
        QTest::addRow("richtext") << u"text/richtext"_s << true;
        QTest::addRow("office, with parameters")
            << u"application/x-openoffice-drawing;windows_formatname=\"Drawing Format\""_s << true;
        QTest::addRow("OpenDocument")
            << u"application/vnd.oasis.opendocument.spreadsheet"_s << true;
        QTest::addRow("upper case") << u"Text/HTML"_s << true;
        QTest::addRow("plain text") << u"text/plain;charset=utf-8"_s << false;
        QTest::addRow("X11 text") << u"UTF8_STRING"_s << false;
        QTest::addRow("image") << u"image/png"_s << false;
        QTest::addRow("browser's HTML context") << u"text/_moz_htmlcontext"_s << false;
        QTest::addRow("another suite's own") << u"application/x-libreoffice-tsvc"_s << false;
    }

    void documentFormats()
    {
        QFETCH(QString, type);
        QFETCH(bool, document);
        QCOMPARE(ClipboardFormats::isDocumentFormat(type), document);
    }

    void fileReferences_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("displayName");

        QTest::addRow("file") << u"file:///home/u/a.png"_s << u"/home/u/a.png"_s << u"a.png"_s;
        QTest::addRow("folder") << u"file:///home/u/Documents/"_s << u"/home/u/Documents"_s
                                << u"Documents"_s;
        QTest::addRow("escaped name") << u"file:///home/u/My%20File%E2%82%AC.txt"_s
                                      << u"/home/u/My File€.txt"_s << u"My File€.txt"_s;
        QTest::addRow("root") << u"file:///"_s << u"/"_s << u"/"_s;
        QTest::addRow("folder, two slashes")
            << u"file:///home/u/Documents//"_s << u"/home/u/Documents"_s << u"Documents"_s;
        QTest::addRow("escaped slash") << u"file:///home/u/a%2Fb"_s << u"/home/u/a/b"_s << u"b"_s;
        QTest::addRow("escaped trailing slash")
            << u"file:///home/u/a%2F"_s << u"/home/u/a/"_s << u"/home/u/a/"_s;
        QTest::addRow("on another host")
            << u"file://server/share/a.txt"_s << u"//server/share/a.txt"_s << u"a.txt"_s;
    }

    void fileReferences()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QFETCH(QString, displayName);
        const auto parsed = ClipboardParser().parse(snapshotOf({QUrl(url)}, {}, {}, {}, {}));
        QVERIFY(parsed);
        const QList<FileReference> expected {{path, displayName, std::nullopt}};
        QCOMPARE(*parsed->payload.filesValue(), expected);
    }

    void normalizedWebURL_data()
    {
        QTest::addColumn<QString>("text");
        // Empty when the text is refused.
        QTest::addColumn<QString>("expected");

        const auto row = [](const char *name, const QString &text, const QString &expected) {
            QTest::addRow("%s", name) << text << expected;
        };
        row("spaces, scheme and host case", u"  HTTPS://Example.COM/Path/To?Query=Mixed#Frag \n"_s,
            u"https://example.com/Path/To?Query=Mixed#Frag"_s);
        row("unicode white space", u"\u3000\u00a0\thttp://a.example/\u2028"_s,
            u"http://a.example/"_s);
        row("no path", u"HtTp://A.EXAMPLE"_s, u"http://a.example"_s);
        row("upper-case escapes kept", u"http://a.example/a%2Fb%20c?d=%2F%20#%3F"_s,
            u"http://a.example/a%2Fb%20c?d=%2F%20#%3F"_s);
        row("dot segments kept", u"http://a.example/a/../b/./c"_s,
            u"http://a.example/a/../b/./c"_s);
        row("empty query and fragment kept", u"http://a.example/x?#"_s, u"http://a.example/x?#"_s);
        row("query punctuation kept", u"http://a.example/?a+b=c;d&e=f,g"_s,
            u"http://a.example/?a+b=c;d&e=f,g"_s);
        row("port kept", u"https://a.example:8443/x"_s, u"https://a.example:8443/x"_s);
        row("user info kept", u"https://User:PaSS@Ex.Example/P"_s,
            u"https://User:PaSS@ex.example/P"_s);
        row("IPv6 host with port", u"http://[FE80::1]:8080/X"_s, u"http://[fe80::1]:8080/X"_s);
        row("IPv4 host", u"http://192.168.0.1/"_s, u"http://192.168.0.1/"_s);
        row("international host", u"http://Bücher.Example/x"_s, u"http://bücher.example/x"_s);
        row("user info with colon and port", u"HTTP://u:P@A.Example:08080/"_s,
            u"http://u:P@a.example:08080/"_s);
        row("IPv6 host with user info", u"http://U@[FE80::A]/"_s, u"http://U@[fe80::a]/"_s);

        // Spellings QUrl would rewrite as it parses stay as written.
        row("escaped tilde", u"http://a.example/%7euser"_s, u"http://a.example/%7euser"_s);
        row("lower-case escape in path", u"http://a.example/a%2fb"_s, u"http://a.example/a%2fb"_s);
        row("lower-case escape in query", u"http://a.example/?q=%2f"_s,
            u"http://a.example/?q=%2f"_s);
        row("escaped letter in user info", u"http://%41@a.example/"_s, u"http://%41@a.example/"_s);
        row("port with leading zero", u"http://a.example:080/"_s, u"http://a.example:080/"_s);
        row("empty port", u"http://a.example:/"_s, u"http://a.example:/"_s);
        row("unescaped non-ASCII path", u"http://a.example/über"_s, u"http://a.example/über"_s);

        // Not links at all.
        row("unescaped space in path", u"http://a.example/a b"_s, {});
        row("unescaped space in query", u"http://a.example/?q=a b"_s, {});
        row("broken escape", u"http://a.example/%zz"_s, {});

        row("ftp", u"ftp://a.example/file"_s, {});
        row("mailto", u"mailto:someone@a.example"_s, {});
        row("file", u"file:///etc/hosts"_s, {});
        row("javascript", u"javascript:alert(1)"_s, {});
        row("no scheme", u"www.a.example/x"_s, {});
        row("scheme-relative", u"//a.example/x"_s, {});
        row("no host", u"http:///path"_s, {});
        row("nothing after the scheme", u"https://"_s, {});
        row("no authority", u"http:a.example"_s, {});
        row("user info without host", u"http://user@/x"_s, {});
        row("empty", u""_s, {});
        row("only white space", u" \t\n"_s, {});
    }

    void normalizedWebURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<WebLink> link = ClipboardParser::normalizedWebURL(text);
        QCOMPARE(link ? link->string() : QString(), expected);
    }

    void payloadFingerprint_data()
    {
        QTest::addColumn<ClipboardPayload>("payload");
        QTest::addColumn<QString>("fingerprint");

        // SHA-256 of the canonical texts, computed outside this code.
        const QString abc = u"913e2cec540f72fbae8c1ce3c2e393214917f26b602bd937e7b0d1afa11fce12"_s;
        const QString aLineB
            = u"4930252210319b32b80fc460afbf2d8bd33efa58de16f861fc6cff5a4f402c20"_s;
        QTest::addRow("abc") << ClipboardPayload::text(u"abc"_s) << abc;
        QTest::addRow("LF") << ClipboardPayload::text(u"a\nb"_s) << aLineB;
        QTest::addRow("CR LF") << ClipboardPayload::text(u"a\r\nb"_s) << aLineB;
        QTest::addRow("CR") << ClipboardPayload::text(u"a\rb"_s) << aLineB;
        QTest::addRow("empty text") << ClipboardPayload::text(
            u""_s) << u"619be496336510a6ba6d293cf53b436b7eb7c09dd209989264c663420e7dbcde"_s;
        QTest::addRow("link")
            << ClipboardPayload::url(WebLink::fromString(u"https://example.com/a?b=C"_s).value())
            << u"6c656eb717071273c1384469b1961937afb32f1e10776fb90ecc187b7b02ed12"_s;
        QTest::addRow("link as written")
            << ClipboardPayload::url(
                   WebLink::fromString(u"https://example.com/%7ea?b=%2f"_s).value())
            << u"b49ff7cdc0cd469df1115df3e15f5b2f10dcae9073d1a205936b41921002ae69"_s;
        QTest::addRow("image")
            << ClipboardPayload::image({-640, 480, u"Images/x.png"_s})
            << u"37d06ef511edfd53130619505efc660606e602d82949f03369784b6ea01c5863"_s;
        // Display names and bookmarks do not count: only the paths, in order.
        QTest::addRow("files")
            << ClipboardPayload::files({{u"/home/u/a.png"_s, u"shown"_s, QByteArray("bm")},
                   {u"/home/u/b.txt"_s, u"other"_s, std::nullopt}})
            << u"4c2c1e654fdc7e97f93ecda758a5809809c5ffb99494aa79621fad51042a267a"_s;
        QTest::addRow("no files") << ClipboardPayload::files(
            {}) << u"a2df60d00da1638390dae83167367c3c5001f64127d23d512ae832c68a833f24"_s;
    }

    void payloadFingerprint()
    {
        QFETCH(ClipboardPayload, payload);
        QFETCH(QString, fingerprint);
        QCOMPARE(ClipboardParser::payloadFingerprint(payload), fingerprint);
    }

    void fingerprintsThatDiffer_data()
    {
        QTest::addColumn<ClipboardPayload>("left");
        QTest::addColumn<ClipboardPayload>("right");

        const auto text = [](const QString &value) { return ClipboardPayload::text(value); };
        const auto files = [](const QStringList &paths) {
            QList<FileReference> list;
            for (const QString &path : paths)
                list.append({path, path, std::nullopt});
            return ClipboardPayload::files(list);
        };
        const auto link = [](const QString &value) {
            return ClipboardPayload::url(WebLink::fromString(value).value());
        };
        QTest::addRow("text and link of the same characters")
            << text(u"https://example.com/"_s)
            << ClipboardPayload::url(WebLink::fromString(u"https://example.com/"_s).value());
        QTest::addRow("escaped and plain tilde")
            << link(u"https://example.com/%7ea"_s) << link(u"https://example.com/~a"_s);
        QTest::addRow("escape case")
            << link(u"https://example.com/%2f"_s) << link(u"https://example.com/%2F"_s);
        QTest::addRow("file order") << files({u"/a"_s, u"/b"_s}) << files({u"/b"_s, u"/a"_s});
        QTest::addRow("file boundaries") << files({u"/a"_s, u"/b"_s}) << files({u"/a/b"_s});
        QTest::addRow("empty text and no files") << text(u""_s) << files({});
        QTest::addRow("letter case") << text(u"abc"_s) << text(u"ABC"_s);
        QTest::addRow("normal form") << text(u"caf\u00e9"_s) << text(u"cafe\u0301"_s);
        QTest::addRow("surrounding space") << text(u"abc"_s) << text(u" abc"_s);
        QTest::addRow("LF CR is two line breaks") << text(u"a\n\rb"_s) << text(u"a\nb"_s);
        QTest::addRow("image size and path")
            << ClipboardPayload::image({1, 23, u"x"_s}) << ClipboardPayload::image({12, 3, u"x"_s});
    }

    void fingerprintsThatDiffer()
    {
        QFETCH(ClipboardPayload, left);
        QFETCH(ClipboardPayload, right);
        QCOMPARE_NE(
            ClipboardParser::payloadFingerprint(left), ClipboardParser::payloadFingerprint(right));
    }

    void captureFingerprintOfImageIsItsBytes()
    {
        const ClipboardParser parser;
        const auto image = parser.parse(snapshotOf({}, pngBytes, PixelSize {2, 2}, {}, {}));
        QVERIFY(image);
        QCOMPARE(ClipboardParser::fingerprint(*image),
            u"68ee4598e64cd28eed508c333dfb14c745677f41e2b012e6256c9b138b304270"_s);

        // Same size, other bytes: another image.
        const auto other = parser.parse(
            snapshotOf({}, pngBytes + QByteArray(1, '\0'), PixelSize {2, 2}, {}, {}));
        QVERIFY(other);
        QCOMPARE_NE(ClipboardParser::fingerprint(*other), ClipboardParser::fingerprint(*image));

        const auto text = parser.parse(snapshotOf({}, {}, {}, {}, u"a\r\nb"_s));
        QVERIFY(text);
        QCOMPARE(ClipboardParser::fingerprint(*text),
            ClipboardParser::payloadFingerprint(ClipboardPayload::text(u"a\nb"_s)));
    }
};
CORVEL_TEST(ClipboardParserTest);
#include "clipboardparsertest.moc"
