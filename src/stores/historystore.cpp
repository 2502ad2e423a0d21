#include "stores/historystore.h"

#include <QElapsedTimer>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <lz4.h>
#include <lz4hc.h>
#include <memory>
#include <numeric>

namespace {

// What a packed key holds before its block: the length of the key.
constexpr qsizetype packedHeader = sizeof(quint32);

// How the kept texts and keys are packed: the high-compression coder's lowest level
// packs them a quarter smaller than the fast one, and they are packed once a read.
constexpr int keptPackingLevel = 2;

// Bytes packed as a length (four bytes, host order) and an LZ4 block, in room of this
// thread's own until the next call; empty when that is not smaller. Thorough packing
// takes three times as long. Callers copy the result to where it stays: a read packs
// tens of thousands of texts, and scratch space taken and given back between the
// arrays that stay would leave the heap in holes.
QByteArrayView packInto(QByteArrayView bytes, bool thorough)
{
    if (bytes.size() > LZ4_MAX_INPUT_SIZE)
        return {};
    thread_local std::vector<char> room;
    thread_local std::unique_ptr<char[]> state;
    // A long text's room is not kept for the next one.
    if (room.capacity() > 256 * 1024)
        room = std::vector<char>();
    const int size = int(bytes.size());
    room.resize(size_t(packedHeader + LZ4_compressBound(size)));
    const quint32 length = quint32(size);
    std::memcpy(room.data(), &length, sizeof length);
    char *const into = room.data() + packedHeader;
    const int capacity = int(room.size() - packedHeader);
    int written = 0;
    if (thorough) {
        if (!state)
            state = std::make_unique_for_overwrite<char[]>(size_t(LZ4_sizeofStateHC()));
        written = LZ4_compress_HC_extStateHC(
            state.get(), bytes.data(), into, size, capacity, keptPackingLevel);
    } else {
        written = LZ4_compress_default(bytes.data(), into, size, capacity);
    }
    if (written <= 0 || packedHeader + written >= size)
        return {};
    return QByteArrayView(room.data(), packedHeader + written);
}

QByteArray pack(QByteArrayView bytes, bool thorough)
{
    return packInto(bytes, thorough).toByteArray();
}

QByteArray unpack(QByteArrayView packed)
{
    quint32 length = 0;
    std::memcpy(&length, packed.data(), sizeof length);
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    const int unpacked = LZ4_decompress_safe(
        packed.data() + packedHeader, bytes.data(), int(packed.size() - packedHeader), int(length));
    bytes.resize(std::max(unpacked, 0));
    return bytes;
}

bool utf8Contains(QByteArrayView key, const QByteArray &needle, const QString &text)
{
    // A lone surrogate in the query can still match half of a pair in the text.
    if (needle.isEmpty())
        return QString::fromUtf8(key).contains(text);
    return key.contains(needle);
}

bool sameIdentifiers(const QList<ClipboardItem> &a, const QList<ClipboardItem> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const ClipboardItem &x, const ClipboardItem &y) { return x.id == y.id; });
}

QString withoutNonSpacingMarks(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (QChar::category(point) != QChar::Mark_NonSpacing) {
                result.append(c);
                result.append(text.at(i + 1));
            }
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result;
}

// The folding itself: decompose so that accents become marks of their own, drop them,
// fold the case, and compose again so that what remains (Hangul syllables, spacing
// marks) matches whole.
QString foldRun(QStringView run)
{
    return withoutNonSpacingMarks(run.toString().normalized(QString::NormalizationForm_D))
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

bool isHangulJamo(char16_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F)
        || (c >= 0xD7B0 && c <= 0xD7FF);
}

bool isTrailingJamo(char16_t c)
{
    return (c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB);
}

// Most text is made of characters whose folded form does not depend on their
// neighbours: no mark to drop or to compose with, nothing that composes with them.
// Their folded forms are looked up instead of computed; only the rest goes through
// the Unicode normalisations, a run at a time.
struct FoldedCharacter
{
    std::array<char16_t, 3> units {};
    quint8 size = 0;
    bool usable = false;
};

constexpr std::array<std::pair<char16_t, char16_t>, 4> tableRanges {{
    {0x0080, 0x0590}, // Latin supplements and extensions, IPA, Greek, Cyrillic, Armenian
    {0x1E00, 0x2070}, // Latin and Greek extended, general punctuation
    {0x3000, 0x3100}, // CJK punctuation, kana
    {0xFF00, 0xFFF0}, // full-width forms
}};

std::vector<FoldedCharacter> buildTable()
{
    std::vector<FoldedCharacter> table;
    for (const auto &[first, last] : tableRanges) {
        for (char32_t c = first; c < last; ++c) {
            FoldedCharacter entry;
            if (!isMark(c) && !isHangulJamo(char16_t(c))) {
                const QString folded = foldRun(QString(QChar(char16_t(c))));
                const bool plain = std::none_of(folded.begin(), folded.end(),
                    [](QChar unit) { return unit.isSurrogate() || isMark(unit.unicode()); });
                if (plain && folded.size() <= 3) {
                    entry.usable = true;
                    entry.size = quint8(folded.size());
                    std::copy(folded.utf16(), folded.utf16() + folded.size(), entry.units.begin());
                }
            }
            table.push_back(entry);
        }
    }
    return table;
}

const FoldedCharacter *tableEntry(char16_t c)
{
    static const std::vector<FoldedCharacter> table = buildTable();
    size_t offset = 0;
    for (const auto &[first, last] : tableRanges) {
        if (c >= first && c < last)
            return &table[offset + (c - first)];
        offset += last - first;
    }
    return nullptr;
}

// Ideographs have no case and no decomposition.
bool isIdeograph(char16_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

// The folded form of the character at c when it does not depend on its neighbours.
std::optional<QStringView> foldedAlone(const char16_t *c, char16_t next)
{
    // A syllable decomposes into jamo and composes back, unless a trailing jamo
    // follows that it takes in.
    if (*c >= 0xAC00 && *c <= 0xD7A3) {
        if (isTrailingJamo(next))
            return std::nullopt;
        return QStringView(c, 1);
    }
    const FoldedCharacter *entry = tableEntry(*c);
    if (!entry || !entry->usable)
        return std::nullopt;
    return QStringView(entry->units.data(), entry->size);
}

} // namespace

HistoryStore::HistoryStore(HistoryRepository *repository, QObject *parent)
    : QObject(parent)
    , m_repository(repository)
{
    m_prefold.setInterval(0);
    connect(&m_prefold, &QTimer::timeout, this, &HistoryStore::prefoldSome);
}

void HistoryStore::setQuery(const QString &query)
{
    const bool changed = query != m_query;
    m_query = query;
    if (changed)
        Q_EMIT queryChanged();
}

void HistoryStore::setSelectedType(HistoryContentType type)
{
    if (type == m_selectedType)
        return;
    m_selectedType = type;
    Q_EMIT selectedTypeChanged();
}

void HistoryStore::setItems(QList<ClipboardItem> items, QHash<QUuid, CutText> cutTexts)
{
    const bool changed = !sameIdentifiers(items, m_items);
    // Contents may differ under equal ids, so what was derived from them is stale.
    m_items = std::move(items);
    m_cutTexts = std::move(cutTexts);
    dropDerived();
    if (m_items.isEmpty())
        m_prefold.stop();
    else
        m_prefold.start();
    if (changed)
        Q_EMIT itemsChanged();
}

void HistoryStore::releaseDerived()
{
    m_prefold.stop();
    dropDerived();
}

void HistoryStore::dropDerived()
{
    m_derived.assign(size_t(m_items.size()), Derived {});
    m_keyBlocks.clear();
    m_keyBlockUsed = 0;
    m_longKeys.clear();
    m_wideKeys.clear();
    m_unpacked = QByteArray();
    m_passes.clear();
    m_nextToPrefold = 0;
}

const HistoryStore::CutText *HistoryStore::cutText(const QUuid &id) const
{
    const auto found = m_cutTexts.constFind(id);
    return found == m_cutTexts.cend() ? nullptr : &*found;
}

QList<ClipboardItem> HistoryStore::filteredItems() const
{
    const std::vector<qsizetype> positions = filteredPositions();
    if (qsizetype(positions.size()) == m_items.size())
        return m_items;
    QList<ClipboardItem> result;
    result.reserve(qsizetype(positions.size()));
    for (const qsizetype position : positions)
        result.append(m_items.at(position));
    return result;
}

std::vector<qsizetype> HistoryStore::filteredPositions() const
{
    const QString folded = fold(m_query);
    if (folded.isEmpty() && m_selectedType == HistoryContentType::all) {
        std::vector<qsizetype> all(size_t(m_items.size()));
        std::iota(all.begin(), all.end(), qsizetype(0));
        return all;
    }
    // Deleting back to a query searched before gives its pass again.
    const auto same = std::find_if(m_passes.begin(), m_passes.end(), [&](const Pass &pass) {
        return pass.type == m_selectedType && pass.foldedQuery == folded;
    });
    if (same != m_passes.end()) {
        std::rotate(same, same + 1, m_passes.end());
        return m_passes.back().kept;
    }
    // Typing on narrows: a text holding the longer query holds the shorter one, so only
    // the items a pass kept for a part of the query can still match.
    const Pass *from = nullptr;
    for (const Pass &pass : m_passes) {
        if (pass.type == m_selectedType && folded.contains(pass.foldedQuery)
            && (!from || pass.kept.size() < from->kept.size()))
            from = &pass;
    }
    const Needle needle {folded, folded.isValidUtf16() ? folded.toUtf8() : QByteArray()};
    std::vector<qsizetype> kept;
    auto consider = [&](qsizetype index) {
        if (!isAdmitted(index))
            return;
        if (!folded.isEmpty() && !keyContains(index, needle))
            return;
        kept.push_back(index);
    };
    if (from) {
        for (const qsizetype index : from->kept)
            consider(index);
    } else {
        for (qsizetype index = 0; index < m_items.size(); ++index)
            consider(index);
    }
    remember(Pass {folded, m_selectedType, kept});
    // A very long text's key is not held on to between keystrokes.
    if (m_unpacked.size() > 256 * 1024)
        m_unpacked = QByteArray();
    return kept;
}

void HistoryStore::remember(Pass pass) const
{
    m_passes.push_back(std::move(pass));
    // A few queries' worth: twice the history's positions in all.
    constexpr size_t maximumPasses = 32;
    size_t held = 0;
    for (const Pass &kept : m_passes)
        held += kept.kept.size();
    while (m_passes.size() > 1
        && (m_passes.size() > maximumPasses || held > 2 * size_t(m_items.size()))) {
        held -= m_passes.front().kept.size();
        m_passes.erase(m_passes.begin());
    }
}

bool HistoryStore::isAdmitted(qsizetype index) const
{
    const ClipboardPayload &payload = m_items.at(index).payload;
    if (m_selectedType != HistoryContentType::image)
        return admits(m_selectedType, payload);
    // The image test looks every file name up in the type database; do it once.
    std::optional<bool> &imageLike = m_derived[size_t(index)].imageLike;
    if (!imageLike) {
        const QList<FileReference> *files = payload.filesValue();
        imageLike = files && files->isEmpty() ? shown(m_items.at(index)).payload.isImageLike()
                                              : payload.isImageLike();
    }
    return *imageLike;
}

void HistoryStore::prefoldSome()
{
    // Short enough not to delay a keystroke or a repaint noticeably.
    constexpr qint64 sliceNanoseconds = 3'000'000;
    QElapsedTimer slice;
    slice.start();
    while (m_nextToPrefold < m_items.size()) {
        (void)withKey(m_nextToPrefold++);
        if (m_nextToPrefold % 32 == 0 && slice.nsecsElapsed() > sliceNanoseconds)
            return;
    }
    m_prefold.stop();
}

const HistoryStore::Derived &HistoryStore::withKey(qsizetype index) const
{
    Derived &derived = m_derived[size_t(index)];
    if (derived.keyForm != KeyForm::none)
        return derived;
    const ClipboardItem &item = m_items.at(index);
    // Only a text of the kept length, or one unit less, can have been cut, and only an
    // empty one packed.
    const QString *text = item.payload.textValue();
    const QList<FileReference> *files = item.payload.filesValue();
    const bool mayBeCut = (text && (text->isEmpty() || text->size() >= keptTextLength - 1))
        || (files && files->isEmpty());
    const CutText *cut = mayBeCut ? cutText(item.id) : nullptr;
    const auto *ownKey = cut ? std::get_if<QByteArray>(&cut->searchKey) : nullptr;
    if (cut && !(ownKey && ownKey->isEmpty())) {
        if (const auto *wide = std::get_if<QString>(&cut->searchKey)) {
            m_wideKeys.insert_or_assign(index, *wide);
            derived.keyForm = KeyForm::wide;
            return derived;
        }
        // m_cutTexts holds the key and is not changed before the derived state is dropped.
        if (const auto *packed = std::get_if<PackedKey>(&cut->searchKey)) {
            derived.key = packed->bytes.constData();
            derived.keyLength = quint32(packed->bytes.size());
            derived.keyForm = KeyForm::packed;
            return derived;
        }
        const QByteArray &utf8 = std::get<QByteArray>(cut->searchKey);
        derived.key = utf8.constData();
        derived.keyLength = quint32(utf8.size());
        derived.keyForm = KeyForm::utf8;
        return derived;
    }
    QString folded = fold(searchableText(cut ? shown(item) : item));
    if (!folded.isValidUtf16()) {
        m_wideKeys.insert_or_assign(index, std::move(folded));
        derived.keyForm = KeyForm::wide;
        return derived;
    }
    if (cut) {
        // The text is kept packed, and so is its key, once built.
        if (const QByteArrayView packed = packInto(folded.toUtf8(), false); !packed.isEmpty()) {
            const QByteArrayView stored = storeBytes(packed);
            derived.key = stored.data();
            derived.keyLength = quint32(stored.size());
            derived.keyForm = KeyForm::packed;
            return derived;
        }
    }
    const QByteArrayView stored = storeKey(folded);
    derived.key = stored.data();
    derived.keyLength = quint32(stored.size());
    derived.keyForm = KeyForm::utf8;
    return derived;
}

char *HistoryStore::blockRoom(qsizetype room) const
{
    if (m_keyBlocks.empty() || m_keyBlockUsed + room > keyBlockSize) {
        m_keyBlocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(keyBlockSize)));
        m_keyBlockUsed = 0;
    }
    return m_keyBlocks.back().get() + m_keyBlockUsed;
}

QByteArrayView HistoryStore::storeBytes(QByteArrayView bytes) const
{
    if (bytes.size() > keyBlockSize / 8) {
        m_longKeys.push_back(bytes.toByteArray());
        return m_longKeys.back();
    }
    char *const start = blockRoom(bytes.size());
    std::memcpy(start, bytes.data(), size_t(bytes.size()));
    m_keyBlockUsed += bytes.size();
    return QByteArrayView(start, bytes.size());
}

QByteArrayView HistoryStore::storeKey(QStringView folded) const
{
    // UTF-8 takes at most three bytes for a UTF-16 unit.
    const qsizetype room = 3 * folded.size();
    if (room > keyBlockSize / 8) {
        QByteArray key = folded.toUtf8();
        key.squeeze();
        m_longKeys.push_back(std::move(key));
        return m_longKeys.back();
    }
    char *const start = blockRoom(room);
    QStringEncoder encoder(QStringConverter::Utf8);
    const char *const end = encoder.appendToBuffer(start, folded);
    m_keyBlockUsed += end - start;
    return QByteArrayView(start, end - start);
}

HistoryStore::SearchKey HistoryStore::searchKeyOf(const ClipboardItem &item)
{
    QString folded = fold(searchableText(item));
    if (!folded.isValidUtf16())
        return folded;
    // The conversion reserves three bytes a unit; the key keeps what it uses.
    QByteArray utf8 = folded.toUtf8();
    utf8.squeeze();
    return utf8;
}

HistoryStore::SearchKey HistoryStore::packed(SearchKey key)
{
    const auto *utf8 = std::get_if<QByteArray>(&key);
    if (!utf8)
        return key;
    QByteArray bytes = pack(*utf8, true);
    if (bytes.isEmpty())
        return key;
    return PackedKey {std::move(bytes)};
}

HistoryStore::SearchKey HistoryStore::unpacked(const SearchKey &key)
{
    if (const auto *packed = std::get_if<PackedKey>(&key))
        return unpack(packed->bytes);
    return key;
}

std::optional<HistoryStore::CutText> HistoryStore::cutLongText(ClipboardItem &item)
{
    const QString *text = item.payload.textValue();
    if (!text || text->size() <= keptTextLength)
        return std::nullopt;
    // The key of a cut text is all the history keeps of most of it, for as long as it
    // keeps the item: packed, as the keys of the others are not.
    CutText cut {userPerceivedLength(*text), packed(searchKeyOf(item)), {}};
    const qsizetype length
        = text->at(keptTextLength - 1).isHighSurrogate() ? keptTextLength - 1 : keptTextLength;
    item.payload = ClipboardPayload::text(text->left(length));
    return cut;
}

std::optional<HistoryStore::CutText> HistoryStore::slimLongText(ClipboardItem &item)
{
    if (const QList<FileReference> *files = item.payload.filesValue()) {
        QByteArray preview = files->isEmpty() || files->size() > packedFileCount
            ? QByteArray()
            : pack(FileReference::encodeList(*files), true);
        if (preview.isEmpty())
            return std::nullopt;
        item.payload = ClipboardPayload::files({});
        return CutText {-1, QByteArray(), std::move(preview)};
    }
    std::optional<CutText> cut = cutLongText(item);
    const QString *text = item.payload.textValue();
    // A lone surrogate would not come back from UTF-8.
    if (!text || text->size() <= packedTextLength || !text->isValidUtf16())
        return cut;
    QByteArray preview = pack(text->toUtf8(), true);
    if (preview.isEmpty())
        return cut;
    if (!cut)
        cut = CutText {-1, QByteArray(), {}};
    cut->preview = std::move(preview);
    item.payload = ClipboardPayload::text({});
    return cut;
}

QString HistoryStore::shownText(const ClipboardItem &item, const CutText *cut)
{
    if (cut && !cut->preview.isEmpty())
        return QString::fromUtf8(unpack(cut->preview));
    const QString *text = item.payload.textValue();
    return text ? *text : QString();
}

ClipboardItem HistoryStore::shown(const ClipboardItem &item) const
{
    const QString *text = item.payload.textValue();
    const QList<FileReference> *files = item.payload.filesValue();
    if (!(text && text->isEmpty()) && !(files && files->isEmpty()))
        return item;
    return shown(item, cutText(item.id));
}

ClipboardItem HistoryStore::shown(const ClipboardItem &item, const CutText *cut)
{
    if (!cut || cut->preview.isEmpty())
        return item;
    ClipboardItem whole = item;
    if (item.payload.kind() == ClipboardPayload::Kind::files) {
        // Packed from a list that encoded; a failure would leave the card empty, as
        // the item itself is.
        if (auto files = FileReference::decodeList(unpack(cut->preview)))
            whole.payload = ClipboardPayload::files(std::move(*files));
        return whole;
    }
    whole.payload = ClipboardPayload::text(shownText(item, cut));
    return whole;
}

bool HistoryStore::keyContains(qsizetype index, const Needle &needle) const
{
    const Derived &derived = withKey(index);
    if (derived.keyForm == KeyForm::wide)
        return m_wideKeys.at(index).contains(needle.text);
    const QByteArrayView key(derived.key, derived.keyLength);
    if (derived.keyForm == KeyForm::packed)
        return packedContains(key, needle);
    return utf8Contains(key, needle.utf8, needle.text);
}

bool HistoryStore::packedContains(QByteArrayView packed, const Needle &needle) const
{
    quint32 length = 0;
    std::memcpy(&length, packed.data(), sizeof length);
    const char *const block = packed.data() + packedHeader;
    const int blockSize = int(packed.size() - packedHeader);
    if (m_unpacked.size() < qsizetype(length))
        m_unpacked.resize(qsizetype(length));
    char *const into = m_unpacked.data();
    // Most matches lie near the start: a look there first spares unpacking the rest.
    constexpr int head = 2048;
    if (length > 2 * head) {
        const int got = LZ4_decompress_safe_partial(block, into, blockSize, head, int(length));
        if (got > 0 && utf8Contains(QByteArrayView(into, got), needle.utf8, needle.text))
            return true;
    }
    const int got = LZ4_decompress_safe(block, into, blockSize, int(length));
    return got > 0 && utf8Contains(QByteArrayView(into, got), needle.utf8, needle.text);
}

QString HistoryStore::searchableText(const ClipboardItem &item)
{
    const QChar space(QLatin1Char(' '));
    QString payloadPart;
    switch (item.payload.kind()) {
    case ClipboardPayload::Kind::text:
        payloadPart = *item.payload.textValue();
        break;
    case ClipboardPayload::Kind::url:
        payloadPart = item.payload.urlValue()->string();
        break;
    case ClipboardPayload::Kind::image: {
        const ImageMetadata &image = *item.payload.imageValue();
        payloadPart = QString::number(image.width) + space + QString::number(image.height);
        break;
    }
    case ClipboardPayload::Kind::files: {
        QStringList names;
        for (const FileReference &file : *item.payload.filesValue())
            names.append(file.displayName);
        payloadPart = names.join(space);
        break;
    }
    }
    const QString identifier = item.source.bundleIdentifier.value_or(QString());
    QString text;
    text.reserve(payloadPart.size() + item.source.name.size() + identifier.size() + 2);
    text.append(payloadPart)
        .append(space)
        .append(item.source.name)
        .append(space)
        .append(identifier);
    return text;
}

QString HistoryStore::fold(const QString &text)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    // Most characters fold into one unit; room for one per character left is kept.
    QString folded(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(folded.data());
    auto write = [&](QStringView units, qsizetype inputLeft) {
        const qsizetype used = out - reinterpret_cast<const char16_t *>(folded.constData());
        if (used + units.size() + inputLeft > folded.size()) {
            folded.resize(std::max(folded.size() * 2, used + units.size() + inputLeft));
            out = reinterpret_cast<char16_t *>(folded.data()) + used;
        }
        out = std::copy(units.utf16(), units.utf16() + units.size(), out);
    };
    qsizetype at = 0;
    while (at < size) {
        const char16_t c = in[at];
        if (c < 0x80) {
            *out++ = char16_t(c - u'A') < 26 ? char16_t(c | 0x20) : c;
            ++at;
            continue;
        }
        if (isIdeograph(c)) {
            *out++ = c;
            ++at;
            continue;
        }
        const char16_t next = at + 1 < size ? in[at + 1] : u'\0';
        if (const std::optional<QStringView> alone = foldedAlone(in + at, next)) {
            ++at;
            write(*alone, size - at);
            continue;
        }
        const qsizetype start = at;
        while (at < size && in[at] >= 0x80 && !isIdeograph(in[at])
            && !foldedAlone(in + at, at + 1 < size ? in[at + 1] : u'\0'))
            ++at;
        write(foldRun(QStringView(in + start, at - start)), size - at);
    }
    folded.resize(out - reinterpret_cast<const char16_t *>(folded.constData()));
    return folded;
}
