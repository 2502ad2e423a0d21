/*
 * Checks how file lists, image metadata and clipboard sources are written to JSON and read back.
 * Two round trip tests compare values after writing and reading and look at the written JSON
 * itself. A table of good and bad texts then goes through readError, which sends each one to the
 * reader its row names and reduces the outcome to an error or nothing. The last test looks at the
 * values that lenient reading yields, which the table does not show.
 */
#include "model/clipboardsource.h"
#include "model/filereference.h"
#include "model/imagemetadata.h"
#include "testregistry.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Reads one JSON text as the named type; the error when it does not read.
std::optional<Error> readError(const QString &type, const QByteArray &json)
{
    // Text that is not a JSON object becomes an empty object here. The file list branch does not
    // use this value, because decodeList takes the raw text and so can be tested with broken JSON.
    const QJsonValue value = QJsonDocument::fromJson(json).object();
    // The readers return different result types, so a generic lambda brings them down to one
    // optional error.
    const auto errorOf = [](const auto &result) {
        return result ? std::nullopt : std::optional<Error>(result.error());
    };
    if (type == "file list"_L1)
        return errorOf(FileReference::decodeList(json));
    if (type == "image"_L1)
        return errorOf(ImageMetadata::fromJson(value));
    // Every type name other than the two above ends here, so a new kind of row needs its own
    // branch before this line.
    return errorOf(ClipboardSource::fromJson(value));
}

} // namespace

class ModelJsonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileListRoundTrip()
    {
        // Holds each value from 0 to 255 once, so the round trip covers zero bytes and bytes that
        // are not valid UTF-8.
        QByteArray everyByte;
        for (int byte = 0; byte < 256; ++byte)
            everyByte.append(char(byte));
        // The entries have no bookmark, a full one and an empty one. No bookmark and an empty
        // bookmark are different values and must still differ after decoding.
        const QList<FileReference> files {
            {u"/home/u/a.png"_s, u"a.png"_s, std::nullopt},
            {u"/home/用户/照片 1.PNG"_s, u"照片 1.PNG"_s, everyByte},
            {u"/home/u/empty"_s, u"empty"_s, QByteArray()},
        };
        const QByteArray json = FileReference::encodeList(files);
        QCOMPARE(FileReference::decodeList(json), files);

        // Equal values after a round trip would not show how absence is stored, so the JSON is
        // inspected too: no key for the absent bookmark, an empty string for the empty one.
        const QJsonArray written = QJsonDocument::fromJson(json).array();
        QVERIFY(!written.at(0).toObject().contains("bookmarkData"_L1));
        QCOMPARE(written.at(2).toObject().value("bookmarkData"_L1), QJsonValue(u""_s));
        QVERIFY(!json.contains('\n'));

        // Standard alphabet with padding: 0xfb 0xff is "+/8=", not the URL-safe "-_8".
        const FileReference marked {u"/m"_s, u"m"_s, QByteArray("\xfb\xff", 2)};
        // The 16 bits split into 111110, 111111 and 1111 filled up with two zeros. These are 62,
        // 63 and 60, which Base64 writes as +, / and 8, and one = completes the group of four.
        QCOMPARE(marked.toJson().value("bookmarkData"_L1), QJsonValue(u"+/8="_s));
    }

    void sourceWritesNoAbsentIdentifier()
    {
        const ClipboardSource unknown = ClipboardSource::unknown();
        // The whole object is compared, so a bundleIdentifier key would fail here even if its
        // value were null.
        QCOMPARE(unknown.toJson(), QJsonObject({{u"name"_s, u"未知应用"_s}}));
        QCOMPARE(ClipboardSource::fromJson(unknown.toJson()), unknown);

        const ClipboardSource known {u"org.gnome.TextEditor"_s, u"文本编辑器"_s};
        QCOMPARE(ClipboardSource::fromJson(known.toJson()), known);
        // A negative number and one too large for 32 bits must both survive. JSON numbers read as
        // doubles are exact for whole numbers up to 2^53, far above this one.
        const ImageMetadata image {-3, 4'000'000'000'000, u"Images/a.png"_s};
        QCOMPARE(ImageMetadata::fromJson(image.toJson()), image);
    }

    void readers_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");

        // The name goes through "%s" because addRow takes a printf format, in which a percent sign
        // in a name would be read as a conversion.
        const auto row = [](const char *name, const char *type, const char *json, bool valid) {
            QTest::addRow("%s", name) << QString::fromUtf8(type) << QByteArray(json) << valid;
        };
        row("file list", "file list", R"([{"path":"/a","displayName":"a"}])", true);
        // Unknown keys are accepted for all three types, so data with additional keys still reads.
        row("file unknown key", "file list", R"([{"path":"/a","displayName":"a","tags":["x"]}])",
            true);
        row("file bookmark null", "file list",
            R"([{"path":"/a","displayName":"a","bookmarkData":null}])", true);
        row("empty file list", "file list", "[]", true);
        // The first element is good and the second is not: one bad element fails the whole list
        // instead of being dropped.
        row("file lacks displayName", "file list",
            R"([{"path":"/a","displayName":"a"},{"path":"/b"}])", false);
        row("file lacks path", "file list", R"([{"displayName":"a"}])", false);
        row("file path is a number", "file list", R"([{"path":1,"displayName":"a"}])", false);
        row("file displayName null", "file list", R"([{"path":"/a","displayName":null}])", false);
        row("bookmark is a number", "file list",
            R"([{"path":"/a","displayName":"a","bookmarkData":12}])", false);
        row("bookmark URL-safe alphabet", "file list",
            R"([{"path":"/a","displayName":"a","bookmarkData":"-_8="}])", false);
        row("bookmark without padding", "file list",
            R"([{"path":"/a","displayName":"a","bookmarkData":"+/8"}])", false);
        // In a raw string the \n stays as two characters, which the JSON parser turns into a real
        // line break inside the Base64 text.
        row("bookmark with line break", "file list",
            R"([{"path":"/a","displayName":"a","bookmarkData":"+/\n8="}])", false);
        // Each QQ== is valid Base64 alone, but padding may only end the text, so the two joined
        // must fail.
        row("bookmark data after padding", "file list",
            R"([{"path":"/a","displayName":"a","bookmarkData":"QQ==QQ=="}])", false);
        row("bookmark not Base64", "file list",
            R"([{"path":"/a","displayName":"a","bookmarkData":"no base64!"}])", false);
        row("file list element not an object", "file list", R"(["/a"])", false);
        row("file list is an object", "file list", R"({"path":"/a","displayName":"a"})", false);
        row("file list not JSON", "file list", "[{\"path\":", false);
        // Empty text is not an empty list: "[]" is accepted above and this is refused.
        row("file list empty text", "file list", "", false);

        row("image", "image", R"({"width":640,"height":480,"relativePath":""})", true);
        row("image unknown key", "image",
            R"({"width":640,"height":480,"relativePath":"a","format":"png"})", true);
        row("image width as text", "image", R"({"width":"640","height":480,"relativePath":""})",
            false);
        row("image fractional height", "image", R"({"width":640,"height":480.5,"relativePath":""})",
            false);
        // A valid JSON number without a fraction, yet far beyond a 64-bit integer, so it has to be
        // refused before any conversion.
        row("image width out of range", "image",
            R"({"width":1e300,"height":480,"relativePath":""})", false);
        row("image lacks height", "image", R"({"width":640,"relativePath":""})", false);
        // The path may be an empty string, as in the first image row, but not null.
        row("image relativePath null", "image", R"({"width":640,"height":480,"relativePath":null})",
            false);

        row("source", "source", R"({"bundleIdentifier":"org.a.B","name":"B"})", true);
        row("source without identifier", "source", R"({"name":"未知应用"})", true);
        // The identifier may be missing or null, while a value of another type is an error. The
        // name has no such freedom: both missing and null fail.
        row("source identifier null", "source", R"({"bundleIdentifier":null,"name":"B"})", true);
        row("source unknown key", "source", R"({"name":"B","pid":12})", true);
        row("source identifier a number", "source", R"({"bundleIdentifier":1,"name":"B"})", false);
        row("source lacks name", "source", R"({"bundleIdentifier":"org.a.B"})", false);
        row("source name null", "source", R"({"name":null})", false);
    }

    void readers()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const std::optional<Error> error = readError(type, json);
        QCOMPARE(!error, valid);
        // A refused text must also carry the invalidJson kind and some description, so failing for
        // another reason does not count as a pass.
        if (error) {
            QCOMPARE(error->kind(), Error::Kind::invalidJson);
            QVERIFY(!error->description().isEmpty());
        }
    }

    void readValues()
    {
        // The two adjacent literals join into one array of two objects, the first with an unknown
        // key and the second with a null bookmark.
        const auto files = FileReference::decodeList(
            R"([{"path":"/a b","displayName":"a b","bookmarkData":"+/8=","x":1},)"
            R"({"path":"/c","displayName":"c","bookmarkData":null}])");
        QVERIFY(files);
        const QList<FileReference> expected {
            {u"/a b"_s, u"a b"_s, QByteArray("\xfb\xff", 2)}, {u"/c"_s, u"c"_s, std::nullopt}};
        QCOMPARE(*files, expected);

        const auto source
            = ClipboardSource::fromJson(QJsonDocument::fromJson(R"({"bundleIdentifier":null,)"
                                                                R"("name":"B"})")
                                            .object());
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments. Null must be read as no identifier, not as an empty one.
        QCOMPARE(source, (ClipboardSource {std::nullopt, u"B"_s}));
    }
};
CORVEL_TEST(ModelJsonTest);
#include "modeljsontest.moc"
