/*
 * Checks how a HistoryStore searches, filters and announces changes. Items go in through setItems,
 * a query and a content type narrow them, and matches come back through filteredItems or
 * filteredPositions. A Fixture pairs items with short names, so that results compare as lists of
 * names. Several tests reach the expected answer by a second, plainer route: referenceFold, a
 * fresh store, or a substring test on the folded searchable text. Tests on cut texts give the
 * store shortened copies plus the cut parts keyed by id, and keep the full items for comparison.
 */
#include "stores/historystore.h"

#include "testregistry.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace {

// The parameters run name first, the aggregate identifier first; swapping them would still
// compile, as both are strings. Without a second argument the source has no identifier at all,
// which differs from an empty one.
ClipboardSource source(const QString &name, std::optional<QString> bundleIdentifier = std::nullopt)
{
    return ClipboardSource {std::move(bundleIdentifier), name};
}

// Every call draws a new random id, so two items with the same payload are still told apart. Both
// dates are one fixed moment, which keeps the clock out of the tests.
ClipboardItem item(ClipboardPayload payload, ClipboardSource from)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return ClipboardItem {
        QUuid::createUuid(), std::move(payload), QString(), std::move(from), at, at};
}

// Takes pairs of path and display name. An empty list is allowed and gives a file payload without
// references, as used for the item named nothing.
ClipboardPayload files(const QList<QPair<QString, QString>> &pathsAndNames)
{
    QList<FileReference> references;
    for (const auto &[path, name] : pathsAndNames)
        references.append(FileReference {path, name, std::nullopt});
    return ClipboardPayload::files(references);
}

const ClipboardSource editor
    = source(QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor"));
const ClipboardSource firefox
    = source(QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"));
const ClipboardSource nautilus
    = source(QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus"));
// Has no bundle identifier, so searchable texts built from it end in the space that would precede
// one.
const ClipboardSource gimp = source(QStringLiteral("GIMP"));

// One item of every kind that the filter tells apart, named for the table below.
struct Fixture
{
    // Parallel lists: the name of items[i] is names[i]. Fill them through add() only, or namesOf()
    // returns the wrong names.
    QList<ClipboardItem> items;
    QStringList names;

    void add(const QString &name, ClipboardPayload payload, ClipboardSource from)
    {
        items.append(item(std::move(payload), std::move(from)));
        names.append(name);
    }

    // Maps results back to names, keeping the order of the subset. Each item must be found in
    // items, since indexOf gives -1 otherwise and at() does not accept that. The cut-text tests
    // look up results of a store holding shortened copies in a fixture holding the full texts, so
    // item equality has to match the two.
    QStringList namesOf(const QList<ClipboardItem> &subset) const
    {
        QStringList result;
        for (const ClipboardItem &kept : subset)
            result.append(names.at(items.indexOf(kept)));
        return result;
    }

    // Ids are new on each call, so a test must give the store the items of the same fixture that
    // it later asks for names. Only the names and their order are the same from call to call.
    static Fixture standard()
    {
        Fixture f;
        f.add(
            QStringLiteral("cafe"), ClipboardPayload::text(QStringLiteral("cafe au lait")), editor);
        // The ï loses its mark when folded, but Æ and ø have no decomposition and are merely
        // lowered: naive ærø.
        f.add(QStringLiteral("naive"), ClipboardPayload::text(QStringLiteral("Naïve Ærø")), editor);
        // "é" written as e + combining acute: the same text as the precomposed one.
        f.add(QStringLiteral("decomposed"),
            ClipboardPayload::text(QStringLiteral("Re\u0301sume\u0301")), editor);
        f.add(QStringLiteral("hangul"), ClipboardPayload::text(QStringLiteral("한국어")), editor);
        f.add(QStringLiteral("link"),
            ClipboardPayload::url(
                WebLink::fromString(QStringLiteral("https://www.example.org/page")).value()),
            firefox);
        f.add(QStringLiteral("image"),
            ClipboardPayload::image(ImageMetadata {1920, 1080, QStringLiteral("ab/cd.png")}), gimp);
        // Every file here is a picture, one with its extension in capitals, so the image type
        // includes this list as well as the files type.
        f.add(QStringLiteral("pictures"),
            files({{QStringLiteral("/home/u/a.png"), QStringLiteral("a.png")},
                {QStringLiteral("/home/u/b.JPG"), QStringLiteral("b.JPG")}}),
            nautilus);
        // One text file among the pictures is enough to keep this list out of the image type.
        f.add(QStringLiteral("mixed"),
            files({{QStringLiteral("/home/u/a.png"), QStringLiteral("a.png")},
                {QStringLiteral("/home/u/notes.txt"), QStringLiteral("notes.txt")}}),
            nautilus);
        f.add(QStringLiteral("folder"),
            files({{QStringLiteral("/home/u/Projects"), QStringLiteral("Projects")}}), nautilus);
        // An empty list counts as files but not as images, although it holds no file that is not a
        // picture.
        f.add(QStringLiteral("nothing"), files({}), nautilus);
        // 1920 stands in the directory only. A search for 1920 must find the image by its width
        // and leave this item out.
        f.add(QStringLiteral("report"),
            files({{QStringLiteral("/data/1920/report.pdf"), QStringLiteral("report.pdf")}}),
            nautilus);
        return f;
    }
};

// Folding as defined, applied to the whole text at once.
QString referenceFold(const QString &text)
{
    // Follows the definition step by step: decompose, drop the nonspacing marks, fold case,
    // compose. É becomes E plus an acute, then E, then e. It is kept plain because the faster
    // fold() of the store is measured against it.
    QString kept;
    // Works on whole code points, since half of a surrogate pair has no useful category.
    for (const uint point : text.normalized(QString::NormalizationForm_D).toUcs4()) {
        if (QChar::category(char32_t(point)) != QChar::Mark_NonSpacing)
            kept.append(QChar::fromUcs4(char32_t(point)));
    }
    // Composing last puts Hangul together again: 한 was split into three jamo, which are letters
    // and not marks, so all three survived the loop.
    return kept.toCaseFolded().normalized(QString::NormalizationForm_C);
}

} // namespace

class HistoryStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The layout is content, space, source name, space, bundle identifier. The separators stay
    // even when a part is empty, and nothing is trimmed.
    void searchableText_data()
    {
        QTest::addColumn<ClipboardItem>("item");
        QTest::addColumn<QString>("expected");
        // The space that ends the text and the separator stand side by side, hence two spaces
        // before Text Editor.
        QTest::addRow("text, unchanged")
            << item(ClipboardPayload::text(QStringLiteral("  two\nlines ")), editor)
            << QStringLiteral("  two\nlines  Text Editor org.gnome.TextEditor");
        QTest::addRow("link, absolute string") << item(
            ClipboardPayload::url(
                WebLink::fromString(QStringLiteral("https://example.org/a?b=c")).value()),
            firefox) << QStringLiteral("https://example.org/a?b=c Firefox org.mozilla.firefox");
        QTest::addRow("image, size; no identifier leaves a trailing space") << item(
            ClipboardPayload::image(ImageMetadata {1920, 1080, QStringLiteral("x/y.png")}),
            gimp) << QStringLiteral("1920 1080 GIMP ");
        // The directories are left out, so the 1920 in the first path does not become searchable.
        QTest::addRow("files, display names only") << item(
            files({{QStringLiteral("/srv/1920/a.png"), QStringLiteral("a.png")},
                {QStringLiteral("/tmp/b c.txt"), QStringLiteral("b c.txt")}}),
            nautilus) << QStringLiteral("a.png b c.txt Files org.gnome.Nautilus");
        // The content is empty, so the text starts with the separator.
        QTest::addRow("no files") << item(files({}), nautilus)
                                  << QStringLiteral(" Files org.gnome.Nautilus");
    }

    void searchableText()
    {
        QFETCH(ClipboardItem, item);
        QFETCH(QString, expected);
        QCOMPARE(HistoryStore::searchableText(item), expected);
    }

    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("ASCII") << QStringLiteral("Hello, World!")
                               << QStringLiteral("hello, world!");
        QTest::addRow("accents") << QStringLiteral("CAFÉ Crème Ærø")
                                 << QStringLiteral("cafe creme ærø");
        QTest::addRow("decomposed")
            << QStringLiteral("Re\u0301sume\u0301") << QStringLiteral("resume");
        // ệ is an e with two marks, a dot below and a circumflex; both have to go.
        QTest::addRow("Vietnamese stacked marks")
            << QStringLiteral("Việt Nam") << QStringLiteral("viet nam");
        // Case folding turns every capital sigma into σ, also at the end of a word where lower
        // case would be written ς.
        QTest::addRow("Greek") << QStringLiteral("ΆΣΟΣ") << QStringLiteral("ασοσ");
        QTest::addRow("Chinese unchanged")
            << QStringLiteral("剪贴板历史，全部") << QStringLiteral("剪贴板历史，全部");
        // Only canonical decomposition is used. Full-width letters are lowered but stay
        // full-width, so a plain abc does not find them.
        QTest::addRow("full-width letters") << QStringLiteral("ＡＢＣ") << QStringLiteral("ａｂｃ");
        // The voicing mark is a nonspacing mark once ガ is decomposed, so it is dropped like an
        // accent.
        QTest::addRow("kana voicing mark") << QStringLiteral("ガ") << QStringLiteral("カ");
        QTest::addRow("Hangul kept whole") << QStringLiteral("한국어") << QStringLiteral("한국어");
        QTest::addRow("Hangul from jamo")
            << QStringLiteral("\u1112\u1161\u11AB") << QStringLiteral("한");
        // Folding can leave nothing. As a query such a text then matches every item, as a row of
        // filteredItems_data checks.
        QTest::addRow("only a mark") << QStringLiteral("\u0301") << QString();
        // The skin tone is a modifier symbol, not a nonspacing mark, so it is kept.
        QTest::addRow("emoji") << QStringLiteral("OK 👍🏽") << QStringLiteral("ok 👍🏽");
    }

    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(HistoryStore::fold(text), expected);
        // Also proves the reference on known results, before the next test relies on it for
        // thousands of characters.
        QCOMPARE(HistoryStore::fold(text), referenceFold(text));
    }

    // The fast paths for single characters must agree with folding the whole text, for
    // every character and with neighbours that marks and jamo could join.
    void foldAgreesWithWholeTextFolding()
    {
        int mismatches = 0;
        // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and
        // the loop would never end.
        for (char32_t point = 0x80; point <= 0xFFFF; ++point) {
            // Surrogates are no characters on their own; filteredItemsBeyondAscii covers them.
            if (point >= 0xD800 && point <= 0xDFFF)
                continue;
            const QString c = QChar(char16_t(point));
            // Each character is tried alone, between a letter and a mark, before two marks, before
            // a trailing jamo, after a leading jamo and doubled. These are the neighbours that
            // could combine with it or change the order of marks.
            for (const QString &text : {c, QStringLiteral("A") + c + QStringLiteral("\u0301"),
                     c + QStringLiteral("\u0323\u0301x"), c + QStringLiteral("\u11A8"),
                     QStringLiteral("\u1100") + c, c + c}) {
                // Every difference is counted, but only the first ten are printed. The count comes
                // after the comparison in the condition, so equal results do not raise it.
                if (HistoryStore::fold(text) != referenceFold(text) && ++mismatches <= 10)
                    qWarning("U+%04X in \"%s\" folds differently", uint(point), qPrintable(text));
            }
        }
        QCOMPARE(mismatches, 0);
    }

    void filteredItems_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<HistoryContentType>("type");
        QTest::addColumn<QStringList>("expected");
        // Taken from a fixture of its own, which is fine because only names are used here, not
        // ids.
        const QStringList everything = Fixture::standard().names;
        const QStringList allFiles {QStringLiteral("pictures"), QStringLiteral("mixed"),
            QStringLiteral("folder"), QStringLiteral("nothing"), QStringLiteral("report")};
        // Splitting an empty string would give a list with one empty name, so rows that expect no
        // match write QStringList() instead.
        auto names
            = [](const char *list) { return QString::fromUtf8(list).split(QLatin1Char(' ')); };

        QTest::addRow("no query, every type") << QString() << HistoryContentType::all << everything;
        QTest::addRow("capitals and accents find plain lower case")
            << QStringLiteral("CAFÉ") << HistoryContentType::all << names("cafe");
        QTest::addRow("plain query finds accented text")
            << QStringLiteral("naive") << HistoryContentType::all << names("naive");
        QTest::addRow("precomposed query finds decomposed text")
            << QStringLiteral("résumé") << HistoryContentType::all << names("decomposed");
        // 하 is the first two jamo of 한. A search on decomposed text would find it; here the folded
        // texts are composed, so it does not match.
        QTest::addRow("a Hangul syllable matches whole syllables only")
            << QStringLiteral("하") << HistoryContentType::all << QStringList();
        QTest::addRow("Hangul") << QStringLiteral("국어") << HistoryContentType::all
                                << names("hangul");
        // Every searchable text holds at least the space before the source name.
        QTest::addRow("one space matches everything")
            << QStringLiteral(" ") << HistoryContentType::all << everything;
        QTest::addRow("one space within the type") << QStringLiteral(
            " ") << HistoryContentType::text << names("cafe naive decomposed hangul");
        QTest::addRow("a combining mark alone folds to nothing")
            << QStringLiteral("\u0301") << HistoryContentType::all << everything;
        QTest::addRow("leading space is kept")
            << QStringLiteral(" example") << HistoryContentType::all << QStringList();
        QTest::addRow("trailing space is kept")
            << QStringLiteral("example ") << HistoryContentType::all << QStringList();
        QTest::addRow("inner space")
            << QStringLiteral("au l") << HistoryContentType::all << names("cafe");
        QTest::addRow("image size")
            << QStringLiteral("1920") << HistoryContentType::all << names("image");
        QTest::addRow("source name")
            << QStringLiteral("firefox") << HistoryContentType::all << names("link");
        // Finds even the empty file list, which has nothing but its source to match.
        QTest::addRow("bundle identifier")
            << QStringLiteral("org.gnome.nautilus") << HistoryContentType::all << allFiles;
        QTest::addRow("link path")
            << QStringLiteral("page") << HistoryContentType::all << names("link");
        QTest::addRow("link scheme")
            << QStringLiteral("https") << HistoryContentType::all << names("link");
        QTest::addRow("part of the host")
            << QStringLiteral("example.o") << HistoryContentType::url << names("link");
        QTest::addRow("text type")
            << QString() << HistoryContentType::text << names("cafe naive decomposed hangul");
        QTest::addRow("image type: images and image-only file lists")
            << QString() << HistoryContentType::image << names("image pictures");
        QTest::addRow("files type: every file list")
            << QString() << HistoryContentType::files << allFiles;
        // The mixed list also holds a.png, but the image type has already ruled it out.
        QTest::addRow("type before text")
            << QStringLiteral("a.png") << HistoryContentType::image << names("pictures");
        QTest::addRow("no match") << QStringLiteral("zzz") << HistoryContentType::all
                                  << QStringList();
    }

    // Runs one query and one type on a fresh store. The order of the names is compared too, so
    // matches have to keep the order in which the items were set.
    void filteredItems()
    {
        QFETCH(QString, query);
        QFETCH(HistoryContentType, type);
        QFETCH(QStringList, expected);
        const Fixture fixture = Fixture::standard();
        HistoryStore store(nullptr);
        store.setItems(fixture.items);
        store.setQuery(query);
        store.setSelectedType(type);
        QCOMPARE(fixture.namesOf(store.filteredItems()), expected);
    }

    // Searches by characters outside ASCII, including halves of surrogate pairs and
    // lone surrogates, which a text can hold and a query can be made of.
    void filteredItemsBeyondAscii_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("ideographs")
            << QStringLiteral("配置文") << QStringList {QStringLiteral("cjk")};
        // Starts in the last ideograph of the text, crosses the separator and ends in the source
        // name.
        QTest::addRow("across ideographs and ASCII")
            << QStringLiteral("件 Tex") << QStringList {QStringLiteral("cjk")};
        QTest::addRow("a whole pair")
            << QStringLiteral("👍") << QStringList {QStringLiteral("emoji")};
        // 👍 is the pair D83D DC4D in UTF-16. Matching goes by code unit, so either half alone
        // finds it.
        QTest::addRow("the first half of a pair")
            << QString(QChar(0xD83D)) << QStringList {QStringLiteral("emoji")};
        QTest::addRow("the second half of a pair")
            << QString(QChar(0xDC4D)) << QStringList {QStringLiteral("emoji")};
        QTest::addRow("a lone surrogate in the text")
            << QChar(0xD800) + QStringLiteral("b") << QStringList {QStringLiteral("lone")};
        QTest::addRow("ASCII next to a lone surrogate")
            << QStringLiteral("x a") << QStringList {QStringLiteral("lone")};
        // The query folds to b e, and the é in the text does the same although an unpaired
        // surrogate stands just before that b.
        QTest::addRow("accented query, lone surrogate text")
            << QStringLiteral("b É") << QStringList {QStringLiteral("lone")};
        // This character is the pair D800 DC00. The text holds D800 followed by b, so sharing the
        // first half is not enough.
        QTest::addRow("a pair is not a lone surrogate")
            << QString::fromUcs4(U"\U00010000") << QStringList();
    }

    void filteredItemsBeyondAscii()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        Fixture fixture;
        fixture.add(
            QStringLiteral("cjk"), ClipboardPayload::text(QStringLiteral("配置文件")), editor);
        fixture.add(
            QStringLiteral("emoji"), ClipboardPayload::text(QStringLiteral("OK 👍🏽")), gimp);
        fixture.add(QStringLiteral("lone"),
            ClipboardPayload::text(QStringLiteral("x a") + QChar(0xD800) + QStringLiteral("b é")),
            gimp);
        HistoryStore store(nullptr);
        store.setItems(fixture.items);
        store.setQuery(query);
        QCOMPARE(fixture.namesOf(store.filteredItems()), expected);
    }

    // Typing, deleting and switching types on one store gives what a fresh store
    // gives for the same state: nothing derived from an earlier keystroke lingers.
    void refilteringMatchesAFreshStore()
    {
        const Fixture fixture = Fixture::standard();
        HistoryStore typing(nullptr);
        typing.setItems(fixture.items);
        // The steps lengthen the query, shorten it, return to earlier ones, change the type midway
        // and clear the text. Each is a chance for matches kept from an earlier step to be reused
        // wrongly.
        const QList<QPair<QString, HistoryContentType>> steps {
            {QStringLiteral("p"), HistoryContentType::all},
            {QStringLiteral("pa"), HistoryContentType::all},
            {QStringLiteral("pag"), HistoryContentType::all},
            {QStringLiteral("pa"), HistoryContentType::all},
            {QStringLiteral("pa"), HistoryContentType::image},
            {QStringLiteral("p"), HistoryContentType::files},
            {QString(), HistoryContentType::files},
            // Deleting back to queries searched before, under either type.
            {QStringLiteral("p"), HistoryContentType::all},
            {QStringLiteral("pa"), HistoryContentType::all},
            {QStringLiteral("pag"), HistoryContentType::all},
            {QStringLiteral("pa"), HistoryContentType::all},
            {QStringLiteral("pa"), HistoryContentType::files},
            {QStringLiteral("p"), HistoryContentType::all},
            {QStringLiteral("pa"), HistoryContentType::all},
            {QStringLiteral("x"), HistoryContentType::all},
            {QStringLiteral("pax"), HistoryContentType::all},
            {QStringLiteral("pa"), HistoryContentType::image},
            {QString(), HistoryContentType::all},
            {QStringLiteral("pa"), HistoryContentType::all},
        };
        for (const auto &[query, type] : steps) {
            // The query changes before the type, so for a moment the store holds the new query
            // with the old type. That must leave no trace in the result either.
            typing.setQuery(query);
            typing.setSelectedType(type);
            HistoryStore fresh(nullptr);
            fresh.setItems(fixture.items);
            fresh.setQuery(query);
            fresh.setSelectedType(type);
            QCOMPARE(
                fixture.namesOf(typing.filteredItems()), fixture.namesOf(fresh.filteredItems()));
        }
        // The loop only shows that two stores agree. This fixed answer makes sure they do not
        // agree on something wrong.
        typing.setQuery(QStringLiteral("pag"));
        typing.setSelectedType(HistoryContentType::all);
        QCOMPARE(fixture.namesOf(typing.filteredItems()), QStringList {QStringLiteral("link")});
    }

    // The overlay keeps only the start of a long text; it is still searched whole.
    void aTextKeptInPartIsSearchedWhole_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList both {QStringLiteral("long"), QStringLiteral("short")};
        QTest::addRow("the start")
            << QStringLiteral("opening words") << QStringList {QStringLiteral("long")};
        QTest::addRow("the tail, folded")
            << QStringLiteral("cafe TAIL") << QStringList {QStringLiteral("long")};
        // The opening takes 14 characters and the x run keptTextLength - 16, so y stands at
        // position keptTextLength - 2 and then begins exactly at keptTextLength. The query needs
        // characters from both sides of that point.
        QTest::addRow("across the cut")
            << QStringLiteral("xxy then") << QStringList {QStringLiteral("long")};
        // The source is part of the search for cut and uncut items alike.
        QTest::addRow("the source") << QStringLiteral("text editor") << both;
        QTest::addRow("nowhere") << QStringLiteral("absent") << QStringList();
    }

    void aTextKeptInPartIsSearchedWhole()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        Fixture whole;
        whole.add(QStringLiteral("long"),
            ClipboardPayload::text(QStringLiteral("opening words ")
                + QString(keptTextLength - 16, u'x') + QStringLiteral("y then the Café tail")),
            editor);
        whole.add(QStringLiteral("short"), ClipboardPayload::text(QStringLiteral("short")), editor);
        // A copy, because cutting changes the items; whole keeps the full texts for the
        // comparisons at the end.
        QList<ClipboardItem> kept = whole.items;
        QHash<QUuid, HistoryStore::CutText> cutTexts;
        for (ClipboardItem &item : kept) {
            // Shortens the payload of the item in place and returns what the store needs to search
            // the full text. Nothing is returned for a text that is not cut.
            if (auto cut = HistoryStore::cutLongText(item))
                cutTexts.insert(item.id, *cut);
        }
        QCOMPARE(cutTexts.size(), 1);
        // Shows that the tail is gone from the item itself, so a match on it can only come from
        // the cut part.
        QVERIFY(!kept.first().payload.textValue()->contains(QStringLiteral("tail")));

        HistoryStore store(nullptr);
        store.setItems(kept, cutTexts);
        store.setQuery(query);
        QCOMPARE(whole.namesOf(store.filteredItems()), expected);
        // The count refers to the full text, in UTF-16 units, not to the part that was kept. An
        // item that was not cut gives a null pointer.
        QCOMPARE(store.cutText(kept.first().id)->characterCount,
            whole.items.first().payload.textValue()->size());
        QCOMPARE(store.cutText(kept.last().id), nullptr);
    }

    // A text long enough for its key to be unpacked in two steps; plain ASCII up to
    // past the first step, so that its folded key and the text agree there byte for byte.
    static QString packedText()
    {
        QString text = QStringLiteral("paragraph 0 opens ");
        // Words below 3000 characters use plain cafe; later ones mix Café with ideographs, so that
        // characters take more than one byte in UTF-8 from there on. The loop stops at 9000
        // characters or just past it.
        for (int word = 0; text.size() < 9000; ++word)
            text += QStringLiteral("word %1 %2 ")
                        .arg(word)
                        .arg(text.size() < 3000
                                ? QStringLiteral("cafe")
                                : (word % 3 ? QStringLiteral("Café") : QStringLiteral("配置")));
        return text + QStringLiteral("\U0001F600 and the last one, Ünïcode");
    }

    // The key of a long cut text is kept packed, and searched as a whole: near its
    // start, right across where a first look stops, at its very end, and not at all.
    void aPackedKeyIsSearchedWhole_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addRow("the start") << QStringLiteral("paragraph 0 opens");
        // Characters 2040 to 2059 lie in the plain ASCII part, so their positions are the same in
        // the text and in the folded key.
        QTest::addRow("across the first look") << packedText().mid(2040, 20);
        QTest::addRow("the tail") << QStringLiteral("and the last one, Ünïcode");
        QTest::addRow("the tail, folded") << QStringLiteral("THE LAST ONE, unicode");
        // Folds to u, a letter that first occurs in the last word of the text. A search that stops
        // early would miss it.
        QTest::addRow("one character") << QStringLiteral("ü");
        QTest::addRow("nowhere") << QStringLiteral("absent");
        // The first half of the pair that forms the emoji near the end of the text.
        QTest::addRow("a lone surrogate") << QString(QChar(0xD83D));
        QTest::addRow("the source") << QStringLiteral("firefox");
        // Ends in the source name, so text and source have to be searched as one string.
        QTest::addRow("text and source") << QStringLiteral("ünïcode firefox");
    }

    void aPackedKeyIsSearchedWhole()
    {
        QFETCH(QString, query);
        Fixture whole;
        whole.add(QStringLiteral("long"), ClipboardPayload::text(packedText()),
            ClipboardSource {QStringLiteral("firefox"), QStringLiteral("Firefox")});
        ClipboardItem kept = whole.items.first();
        const auto cut = HistoryStore::cutLongText(kept);
        QVERIFY(cut);
        // Without this check the test could pass on a key that was never packed and prove nothing
        // about packed ones.
        QVERIFY(std::holds_alternative<HistoryStore::PackedKey>(cut->searchKey));
        QVERIFY(
            std::get<HistoryStore::PackedKey>(cut->searchKey).bytes.size() < packedText().size());

        HistoryStore store(nullptr);
        store.setItems({kept}, {{kept.id, *cut}});
        store.setQuery(query);
        // The expected answer comes from the full item, never from the shortened copy.
        const bool expected = HistoryStore::fold(HistoryStore::searchableText(whole.items.first()))
                                  .contains(HistoryStore::fold(query));
        // Guards the table: if a query other than absent stopped matching the sample text, its row
        // would expect nothing and no longer test a find.
        QVERIFY(expected || query == QStringLiteral("absent"));
        QCOMPARE(whole.namesOf(store.filteredItems()),
            expected ? QStringList {QStringLiteral("long")} : QStringList());
    }

    // Thousands of keys of every size, some far longer than most and some that UTF-8
    // cannot hold: each item is found exactly when its folded searchable text holds the
    // folded query, also after the keys were let go and after new items replaced them.
    void searchesManyItemsAsTheirFoldedTexts_data()
    {
        QTest::addColumn<bool>("keptSlim");
        QTest::addRow("as listed") << false;
        // Cut and packed as the overlay keeps them.
        QTest::addRow("kept slim") << true;
    }

    void searchesManyItemsAsTheirFoldedTexts()
    {
        QFETCH(bool, keptSlim);
        // The fixed seed gives the same texts on every run and for both rows, so a failure can be
        // repeated.
        QRandomGenerator random(7);
        const QStringList words {QStringLiteral("Café"), QStringLiteral("page"),
            QStringLiteral("naïve"), QStringLiteral("文件"), QStringLiteral("ÆRØ"),
            QStringLiteral("x"), QStringLiteral("pa"), QStringLiteral("😀"),
            QStringLiteral("report.pdf"), QStringLiteral("\n")};
        // Draws on the same generator each time, so the second round gets other texts than the
        // first.
        const auto makeItems = [&](int round) {
            QList<ClipboardItem> items;
            for (int i = 0; i < 3000; ++i) {
                const int roll = random.bounded(100);
                // Out of 100 rolls, 2 give a list of 1000 files, 2 a text with a lone surrogate, 6
                // a text of up to 199 words and the rest up to 59 words. The upper bound of
                // bounded() is exclusive.
                if (roll < 2) {
                    QList<QPair<QString, QString>> list;
                    for (int j = 0; j < 1000; ++j) {
                        const QString name = QStringLiteral("file-%1-%2.txt").arg(i).arg(j);
                        list.append({QStringLiteral("/home/u/") + name, name});
                    }
                    items.append(item(files(list), nautilus));
                } else if (roll < 4) {
                    // A surrogate without its partner has no UTF-8 form, so a key for this text
                    // cannot be held that way.
                    items.append(item(ClipboardPayload::text(QStringLiteral("pa") + QChar(u'\xd800')
                                          + QStringLiteral("ge r%1 %2").arg(round).arg(i)),
                        editor));
                } else {
                    QString text;
                    for (int n = random.bounded(1, roll < 10 ? 200 : 60); n > 0; --n)
                        text += words.at(random.bounded(words.size())) + QLatin1Char(' ');
                    items.append(item(ClipboardPayload::text(text), i % 2 ? editor : firefox));
                }
            }
            return items;
        };
        // The queries cover matches inside a word, over a lone surrogate and on half an emoji, and
        // one that finds nothing. The one ending in r1 fits only texts of the second round, so it
        // must find nothing in the first.
        const QStringList queries {QStringLiteral("pa"), QStringLiteral("PAGE"),
            QStringLiteral("cafe"), QStringLiteral("文"), QStringLiteral("a\xd800g"),
            QString(QChar(u'\xd83d')), QStringLiteral("\xd800ge r1"), QStringLiteral("-12-99"),
            QStringLiteral("x x"), QStringLiteral("zz")};
        HistoryStore store(nullptr);
        for (int round = 0; round < 2; ++round) {
            const QList<ClipboardItem> items = makeItems(round);
            QList<ClipboardItem> kept = items;
            QHash<QUuid, HistoryStore::CutText> cutTexts;
            if (keptSlim) {
                for (ClipboardItem &item : kept) {
                    if (auto cut = HistoryStore::slimLongText(item))
                        cutTexts.insert(item.id, *cut);
                }
                // Makes sure that slimming really happened for many items; otherwise this row
                // would only repeat the other one.
                QVERIFY(cutTexts.size() > 100);
            }
            store.setItems(kept, cutTexts);
            for (const QString &query : queries) {
                QList<qsizetype> expected;
                // The slow but plain answer: fold each full item and look for the folded query,
                // collecting positions in ascending order.
                for (qsizetype i = 0; i < items.size(); ++i) {
                    const QString text = HistoryStore::searchableText(items.at(i));
                    if (HistoryStore::fold(text).contains(HistoryStore::fold(query)))
                        expected.append(i);
                }
                store.setQuery(query);
                const std::vector<qsizetype> found = store.filteredPositions();
                QCOMPARE(QList<qsizetype>(found.cbegin(), found.cend()), expected);
                // True for pa and zz. Keys are let go once in the middle of a round, so PAGE has
                // to be searched without them, and once just before the next items arrive.
                if (query.size() == 2)
                    store.releaseDerived();
            }
        }
    }

    // While the overlay is hidden its keys are let go; searching again finds the same.
    void searchesAlikeAfterLettingGoOfItsKeys()
    {
        const Fixture fixture = Fixture::standard();
        HistoryStore store(nullptr);
        store.setItems(fixture.items);
        store.setQuery(QStringLiteral("pa"));
        const QStringList before = fixture.namesOf(store.filteredItems());
        // Two empty lists would be equal as well, so there has to be a match to lose.
        QVERIFY(!before.isEmpty());
        store.releaseDerived();
        QCOMPARE(fixture.namesOf(store.filteredItems()), before);
        // Lets the keys go again and then lengthens the query, so narrowing cannot lean on what
        // was derived for pa.
        store.releaseDerived();
        store.setQuery(QStringLiteral("pag"));
        QCOMPARE(fixture.namesOf(store.filteredItems()), QStringList {QStringLiteral("link")});
        store.setSelectedType(HistoryContentType::image);
        store.releaseDerived();
        store.setQuery(QString());
        // With the query cleared only the type still filters, which leaves the image and the list
        // named pictures.
        QCOMPARE(fixture.namesOf(store.filteredItems()).size(),
            int(std::count_if(fixture.items.cbegin(), fixture.items.cend(),
                [](const ClipboardItem &item) { return item.payload.isImageLike(); })));
    }

    void changeNotifications()
    {
        HistoryStore store(nullptr);
        QSignalSpy queryChanged(&store, &HistoryStore::queryChanged);
        QSignalSpy typeChanged(&store, &HistoryStore::selectedTypeChanged);
        QSignalSpy itemsChanged(&store, &HistoryStore::itemsChanged);

        // These are the values a new store already has, so setting them must not signal.
        store.setQuery(QString());
        store.setSelectedType(HistoryContentType::all);
        store.setItems({});
        QCOMPARE(queryChanged.count(), 0);
        QCOMPARE(typeChanged.count(), 0);
        QCOMPARE(itemsChanged.count(), 0);

        store.setQuery(QStringLiteral("a"));
        store.setQuery(QStringLiteral("a"));
        // A and a find the same items, yet the query itself has changed: two signals for three
        // calls.
        store.setQuery(QStringLiteral("A"));
        QCOMPARE(queryChanged.count(), 2);

        store.setSelectedType(HistoryContentType::image);
        store.setSelectedType(HistoryContentType::image);
        QCOMPARE(typeChanged.count(), 1);

        const Fixture fixture = Fixture::standard();
        store.setItems(fixture.items);
        QCOMPARE(itemsChanged.count(), 1);

        QList<ClipboardItem> removed = fixture.items;
        // Same items, one fewer: a shorter list has to be announced even though nothing new is in
        // it.
        removed.removeLast();
        store.setItems(removed);
        QCOMPARE(itemsChanged.count(), 2);

        QList<ClipboardItem> reordered = removed;
        // The same ids in another order count as a change too.
        reordered.swapItemsAt(0, 1);
        store.setItems(reordered);
        QCOMPARE(itemsChanged.count(), 3);
    }

    // Same ids in the same order: no redraw is asked for, yet the new contents are
    // what is stored and searched.
    void sameIdentifiersStoreNewContentsSilently()
    {
        HistoryStore store(nullptr);
        QList<ClipboardItem> items {
            item(ClipboardPayload::text(QStringLiteral("old words")), editor)};
        store.setItems(items);
        QTest::qWait(20); // texts are folded ahead while the event loop idles
        store.setQuery(QStringLiteral("old"));
        QCOMPARE(store.filteredItems().size(), 1);

        // Created after the first setItems, so only the replacement below can be counted.
        QSignalSpy itemsChanged(&store, &HistoryStore::itemsChanged);
        // Only the payload is replaced. The id stays, which is what makes the next setItems
        // silent.
        items[0].payload = ClipboardPayload::text(QStringLiteral("new words"));
        store.setItems(items);
        // Gives the idle folding time to run again, so a stale key for the old words would show in
        // the checks below.
        QTest::qWait(20);
        QCOMPARE(itemsChanged.count(), 0);
        QCOMPARE(*store.items().at(0).payload.textValue(), QStringLiteral("new words"));
        // The query is still old. No signal was sent, but the earlier match must be gone all the
        // same.
        QCOMPARE(store.filteredItems().size(), 0);
        store.setQuery(QStringLiteral("NEW"));
        QCOMPARE(store.filteredItems().size(), 1);
    }
};

CORVEL_TEST(HistoryStoreTest);
#include "historystoretest.moc"
