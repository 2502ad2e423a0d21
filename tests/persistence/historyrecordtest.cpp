/*
 * Checks the conversion between a ClipboardItem and the flat HistoryRecord that is stored for it.
 * fromItem() and toItem() are run back to back for each payload kind, and update() is checked for
 * what it replaces and what it keeps. Hand-built records then separate the damage that toItem()
 * must reject, with its error kind, from sparse content that still makes an item. bareRecord()
 * supplies the common fields for those, and each row adds or removes payload fields.
 */
#include "persistence/historyrecord.h"

#include "testregistry.h"

#include <QTest>

// QTest passes data columns through QVariant, which needs these types as meta types.
Q_DECLARE_METATYPE(ClipboardPayload)
Q_DECLARE_METATYPE(HistoryRecord)
Q_DECLARE_METATYPE(Error::Kind)

namespace {

ClipboardItem makeItem(ClipboardPayload payload)
{
    // The 123 milliseconds would be lost by storage in whole seconds, and the 90 seconds between
    // the two times reveal a mix-up of creation and last use.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    return ClipboardItem {QUuid::createUuid(), std::move(payload), QString(64, QLatin1Char('a')),
        ClipboardSource {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")},
        created, created.addSecs(90)};
}

// A record as a stored row would give it: the common fields set, no payload yet.
HistoryRecord bareRecord(const QString &kind)
{
    HistoryRecord record;
    record.id = QUuid::createUuid();
    record.fingerprint = QString(64, QLatin1Char('b'));
    record.kind = kind;
    record.sourceName = ClipboardSource::unknownName();
    record.createdAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    record.lastUsedAt = record.createdAt;
    return record;
}

} // namespace

class HistoryRecordTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void itemSurvivesTheRoundTrip_data()
    {
        QTest::addColumn<ClipboardPayload>("payload");
        QTest::addRow("text with line breaks")
            << ClipboardPayload::text(QStringLiteral("  first\r\nsecond\n"));
        QTest::addRow("empty text") << ClipboardPayload::text(QString());
        QTest::addRow("link") << ClipboardPayload::url(
            WebLink::fromString(QStringLiteral("https://example.org/a%20b?q=1#frag")).value());
        QTest::addRow("image") << ClipboardPayload::image(
            ImageMetadata {640, 480, QStringLiteral("Images/X.png")});
        QTest::addRow("image without file yet")
            << ClipboardPayload::image(ImageMetadata {1, 2, {}});
        // The bookmark is given with its length because it starts with a NUL byte, at which a C
        // string would end. The second file has no bookmark, which must stay distinct from an
        // empty one.
        QTest::addRow("files with bookmark")
            << ClipboardPayload::files({FileReference {QStringLiteral("/home/u/a.png"),
                                            QStringLiteral("a.png"), QByteArray("\x00\xff", 2)},
                   FileReference {
                       QStringLiteral("/home/u/dir"), QStringLiteral("dir"), std::nullopt}});
        QTest::addRow("no files") << ClipboardPayload::files({});
    }
    void itemSurvivesTheRoundTrip()
    {
        QFETCH(ClipboardPayload, payload);
        ClipboardItem item = makeItem(payload);
        // Each payload is converted twice, once with an identified application and once with a
        // source that has no bundle identifier.
        for (const auto &source :
            {item.source, ClipboardSource {std::nullopt, ClipboardSource::unknownName()}}) {
            item.source = source;
            const auto record = HistoryRecord::fromItem(item);
            QVERIFY(record.has_value());
            const auto back = record->toItem();
            // error() may be called only on a failed result, hence the conditional in the message.
            QVERIFY2(back.has_value(), qPrintable(back ? QString() : back.error().detail()));
            QCOMPARE(back->id, item.id);
            QCOMPARE(back->fingerprint, item.fingerprint);
            QCOMPARE(back->source, item.source);
            QCOMPARE(back->createdAt, item.createdAt);
            QCOMPARE(back->lastUsedAt, item.lastUsedAt);
            QVERIFY(back->payload == item.payload);
        }
    }

    // QUrl would re-spell this link; the record keeps it as it was copied.
    void linkIsStoredExactlyAsWritten()
    {
        // The port 080, the lower-case escapes and the bare ü are spellings that URL normalisation
        // would change.
        const QString written
            = QStringLiteral("https://example.org:080/%7ea%2fb/über?q=%c3%bc#top");
        const auto record = HistoryRecord::fromItem(
            makeItem(ClipboardPayload::url(WebLink::fromString(written).value())));
        QVERIFY(record.has_value());
        QCOMPARE(record->urlValue, std::optional(written));
        const auto back = record->toItem();
        QVERIFY(back.has_value());
        QCOMPARE(back->payload.urlValue()->string(), written);
    }

    void recordHoldsOnlyTheFieldsOfItsKind()
    {
        const auto image = HistoryRecord::fromItem(makeItem(
            ClipboardPayload::image(ImageMetadata {3, 4, QStringLiteral("Images/A.png")})));
        QVERIFY(image.has_value());
        QCOMPARE(image->kind, QStringLiteral("image"));
        // The fallback of -1 turns a missing width into a plain mismatch with 3.
        QCOMPARE(image->imageWidth.value_or(-1), qint64(3));
        QVERIFY(!image->textValue && !image->urlValue && !image->filesData);

        const auto files = HistoryRecord::fromItem(makeItem(ClipboardPayload::files({})));
        QVERIFY(files.has_value());
        QCOMPARE(files->kind, QStringLiteral("files"));
        // An empty list is stored as an empty JSON array and not left absent, since toItem()
        // treats a files record without data as corrupt.
        QCOMPARE(files->filesData, QByteArray("[]"));
        QVERIFY(!files->imageWidth && !files->imageRelativePath);
    }

    // The record moves from image to text: kind, payload, source and last use follow the repeated
    // item, and the three image fields must be emptied. Identifier, fingerprint and creation time
    // stay; the repeated item has an identifier of its own, so taking that over would show.
    void updateReplacesPayloadAndKeepsIdentity()
    {
        const ClipboardItem original = makeItem(
            ClipboardPayload::image(ImageMetadata {3, 4, QStringLiteral("Images/A.png")}));
        auto record = HistoryRecord::fromItem(original);
        QVERIFY(record.has_value());

        ClipboardItem repeat = makeItem(ClipboardPayload::text(QStringLiteral("now text")));
        repeat.source = ClipboardSource {std::nullopt, QStringLiteral("Terminal")};
        repeat.lastUsedAt = original.lastUsedAt.addDays(2);
        QVERIFY(record->update(repeat).has_value());

        QCOMPARE(record->kind, QStringLiteral("text"));
        QCOMPARE(record->textValue, QStringLiteral("now text"));
        QVERIFY(!record->imageWidth && !record->imageHeight && !record->imageRelativePath);
        QCOMPARE(record->id, original.id);
        QCOMPARE(record->fingerprint, original.fingerprint);
        QCOMPARE(record->createdAt, original.createdAt);
        QCOMPARE(record->lastUsedAt, repeat.lastUsedAt);
        QCOMPARE(record->sourceBundleIdentifier, std::optional<QString>());
        QCOMPARE(record->sourceName, QStringLiteral("Terminal"));
    }

    // Two error kinds are told apart: corruptRecord for an unknown kind or for missing or unusable
    // fields, invalidJson for file data that is present but cannot be read as a list of files.
    void damagedRecordsFail_data()
    {
        QTest::addColumn<HistoryRecord>("record");
        QTest::addColumn<Error::Kind>("kind");

        const auto corrupt = Error::Kind::corruptRecord;
        // The kind is matched exactly: neither letter case nor a trailing space is forgiven.
        QTest::addRow("capitalised kind") << bareRecord(QStringLiteral("Text")) << corrupt;
        QTest::addRow("empty kind") << bareRecord(QString()) << corrupt;
        QTest::addRow("kind with space") << bareRecord(QStringLiteral("text ")) << corrupt;
        QTest::addRow("unknown kind") << bareRecord(QStringLiteral("rtf")) << corrupt;
        QTest::addRow("link absent") << bareRecord(QStringLiteral("url")) << corrupt;

        // One record is reused from row to row. Each << copies its current state into the row, so
        // later changes do not reach earlier rows.
        HistoryRecord record = bareRecord(QStringLiteral("url"));
        record.urlValue = QString();
        QTest::addRow("link empty") << record << corrupt;
        // The bracket of the IPv6 host is never closed, so this cannot be parsed as a URL.
        record.urlValue = QStringLiteral("http://[::1");
        QTest::addRow("link unparsable") << record << corrupt;

        // An image needs path, width and height. Each row lacks exactly one of them, so the field
        // removed before is put back first.
        record = bareRecord(QStringLiteral("image"));
        record.imageWidth = 1;
        record.imageHeight = 1;
        QTest::addRow("image without path") << record << corrupt;
        record.imageRelativePath = QStringLiteral("Images/A.png");
        record.imageHeight.reset();
        QTest::addRow("image without height") << record << corrupt;
        record.imageHeight = 1;
        record.imageWidth.reset();
        QTest::addRow("image without width") << record << corrupt;

        record = bareRecord(QStringLiteral("files"));
        QTest::addRow("files absent") << record << corrupt;
        record.filesData = QByteArray("not json");
        QTest::addRow("files not JSON") << record << Error::Kind::invalidJson;
        record.filesData = QByteArray(R"({"path":"/a","displayName":"a"})");
        QTest::addRow("files not an array") << record << Error::Kind::invalidJson;
        // A valid array is not enough: each entry also needs its displayName.
        record.filesData = QByteArray(R"([{"path":"/a"}])");
        QTest::addRow("file without display name") << record << Error::Kind::invalidJson;
    }
    void damagedRecordsFail()
    {
        QFETCH(HistoryRecord, record);
        QFETCH(Error::Kind, kind);
        const auto item = record.toItem();
        QVERIFY(!item.has_value());
        QCOMPARE(item.error().kind(), kind);
    }

    // The counterpart of damagedRecordsFail(): gaps and oddities that must not cost the user an
    // item.
    void sparseRecordsStillMakeItems_data()
    {
        QTest::addColumn<HistoryRecord>("record");
        QTest::addColumn<ClipboardPayload>("payload");

        // Absent text counts as empty text, whereas an absent link or file list is an error.
        QTest::addRow("text absent")
            << bareRecord(QStringLiteral("text")) << ClipboardPayload::text(QString());

        // Zero is accepted as a size, and the conversion does not look for the image file, which
        // does not exist here.
        HistoryRecord record = bareRecord(QStringLiteral("image"));
        record.imageWidth = 0;
        record.imageHeight = 0;
        record.imageRelativePath = QStringLiteral("Images/gone.png");
        QTest::addRow("zero-sized image, file missing")
            << record
            << ClipboardPayload::image(ImageMetadata {0, 0, record.imageRelativePath.value()});

        record = bareRecord(QStringLiteral("files"));
        record.filesData = QByteArray("[]");
        QTest::addRow("empty file list") << record << ClipboardPayload::files({});
        // The unknown key "extra" is ignored, and the missing bookmark becomes an empty optional.
        record.filesData = QByteArray(R"([{"path":"/a","displayName":"a","extra":1}])");
        QTest::addRow("unknown JSON key")
            << record
            << ClipboardPayload::files(
                   {FileReference {QStringLiteral("/a"), QStringLiteral("a"), {}}});

        record = bareRecord(QStringLiteral("url"));
        record.urlValue = QStringLiteral("relative/reference");
        QTest::addRow("relative link reference")
            << record
            << ClipboardPayload::url(
                   WebLink::fromString(QStringLiteral("relative/reference")).value());
    }
    void sparseRecordsStillMakeItems()
    {
        QFETCH(HistoryRecord, record);
        QFETCH(ClipboardPayload, payload);
        const auto item = record.toItem();
        QVERIFY2(item.has_value(), qPrintable(item ? QString() : item.error().detail()));
        QVERIFY(item->payload == payload);
    }

    // A difference in the name alone or in the order alone must make two pinboards unequal.
    void pinboardsCompareAllFields()
    {
        const Pinboard pinboard {QUuid::createUuid(), QStringLiteral("Work"), 0};
        QCOMPARE(pinboard, (PinboardRecord {pinboard.id, pinboard.name, 0}.toPinboard()));
        QVERIFY(pinboard != (Pinboard {pinboard.id, QStringLiteral("Home"), 0}));
        QVERIFY(pinboard != (Pinboard {pinboard.id, pinboard.name, 1}));
    }
};
CORVEL_TEST(HistoryRecordTest);
#include "historyrecordtest.moc"
