#pragma once

#include "model/clipboarditem.h"
#include "stores/historycontenttype.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

class HistoryRepository;

// Texts longer than this, in UTF-16 units, are kept by the overlay only in part: a card
// lays out less than that, and the whole is read again when it is pasted.
inline constexpr qsizetype keptTextLength = 512;
// Texts longer than this are kept packed beside the item, which then holds no text of
// its own: only the cards on screen unpack theirs.
inline constexpr qsizetype packedTextLength = 128;
// File lists up to this long are kept packed the same way. A longer one is rare and its
// card shows it whole: unpacking thousands of names at each painting would take
// longer than a frame.
inline constexpr qsizetype packedFileCount = 64;

// The state behind the overlay's card row: the history as last loaded, the search
// text and the content type. It loads nothing itself; the overlay assigns `items`
// from the repository. Each change signal fires only when the value really changed.
class HistoryStore final : public QObject
{
    Q_OBJECT

public:
    // A long key in UTF-8, compressed: texts are several times smaller so, and a block
    // of them is unpacked faster than it is searched. Its bytes are the key's length
    // (four bytes, host order) and then an LZ4 block.
    struct PackedKey
    {
        QByteArray bytes;
    };
    // The folded searchable text, in UTF-8 whenever it converts back unchanged: about
    // half the memory of UTF-16 for most texts, and with the same matches, as UTF-8
    // finds a valid needle exactly where UTF-16 finds it. Long ones may be packed.
    using SearchKey = std::variant<QByteArray, QString, PackedKey>;

    // What the search and a card still need of a long text: one kept only in part, or
    // one kept packed.
    struct CutText
    {
        // Of the whole text, in characters as the user sees them; -1 for a text kept
        // whole, counted when its card is shown.
        qsizetype characterCount = 0;
        // That of the whole item; empty for a text kept whole, whose key is derived
        // from the preview as other items' keys are.
        SearchKey searchKey;
        // What the card shows, packed, when the item holds none of it: the text, or the
        // stored form of a file list; else empty.
        QByteArray preview;
    };

    // The history as the overlay keeps it: the items, and what is known of the whole
    // of each text among them that was cut short.
    struct Kept
    {
        QList<ClipboardItem> items;
        QHash<QUuid, CutText> cutTexts;
    };

    // The repository is shared and not owned; it must outlive the store.
    explicit HistoryStore(HistoryRepository *repository, QObject *parent = nullptr);

    [[nodiscard]] HistoryRepository *repository() const { return m_repository; }

    // The search text exactly as typed; never trimmed.
    [[nodiscard]] const QString &query() const { return m_query; }
    void setQuery(const QString &query);

    [[nodiscard]] HistoryContentType selectedType() const { return m_selectedType; }
    void setSelectedType(HistoryContentType type);

    // Most recently used first. A list with the same ids in the same order is stored
    // but not announced: the cards are keyed by id.
    [[nodiscard]] const QList<ClipboardItem> &items() const { return m_items; }
    void setItems(QList<ClipboardItem> items, QHash<QUuid, CutText> cutTexts = {});
    // What is known of the whole text of an item that holds only its start or none of
    // it; null for every other item.
    [[nodiscard]] const CutText *cutText(const QUuid &id) const;
    // The item as its card shows it: with the text or the files it keeps packed, if any.
    [[nodiscard]] ClipboardItem shown(const ClipboardItem &item) const;
    [[nodiscard]] static ClipboardItem shown(const ClipboardItem &item, const CutText *cut);
    // Lets go of what was derived from the items, the search keys above all; it is
    // derived again when next needed. For while the overlay is hidden.
    void releaseDerived();

    // The items admitted by the type, then containing the folded query in their
    // folded searchable text, in their order in items().
    [[nodiscard]] QList<ClipboardItem> filteredItems() const;
    // The same, as positions in items(): a few bytes an item instead of a copy.
    [[nodiscard]] std::vector<qsizetype> filteredPositions() const;

    // The text a query is matched against: the payload's words, the source's name
    // and its identifier (or nothing), joined by single spaces.
    [[nodiscard]] static QString searchableText(const ClipboardItem &item);
    // Case- and accent-insensitive form used on both sides of the search.
    [[nodiscard]] static QString fold(const QString &text);
    // The folded searchable text of an item, in the form it is searched in.
    [[nodiscard]] static SearchKey searchKeyOf(const ClipboardItem &item);
    // A UTF-8 key packed when that makes it smaller; any other key as it is.
    [[nodiscard]] static SearchKey packed(SearchKey key);
    // The key as UTF-8 or UTF-16 again.
    [[nodiscard]] static SearchKey unpacked(const SearchKey &key);
    // Cuts a text longer than keptTextLength down to its start, without splitting a
    // character's two units, and tells what the whole was; other items are left alone.
    [[nodiscard]] static std::optional<CutText> cutLongText(ClipboardItem &item);
    // Cuts a long text as cutLongText() does and keeps a text still longer than
    // packedTextLength packed, leaving the item without a text of its own; a file list
    // of up to packedFileCount files is kept packed the same way, leaving the item with
    // an empty one.
    [[nodiscard]] static std::optional<CutText> slimLongText(ClipboardItem &item);
    // The text a card shows of an item kept that way.
    [[nodiscard]] static QString shownText(const ClipboardItem &item, const CutText *cut);

Q_SIGNALS:
    void queryChanged();
    void selectedTypeChanged();
    void itemsChanged();

private:
    enum class KeyForm : quint8 { none, utf8, packed, wide };

    // Derived per item on first use (or ahead of it, when idle) and dropped with every
    // assignment of items, so that a keystroke costs one fold of the query plus the
    // substring searches. A few bytes an item: the keys themselves lie together in
    // m_keyBlocks, or in the kept key of a text that was cut, or in m_wideKeys.
    struct Derived
    {
        const char *key = nullptr;
        quint32 keyLength = 0;
        KeyForm keyForm = KeyForm::none;
        std::optional<bool> imageLike;
    };

    // The folded query in the forms the keys are kept in.
    struct Needle
    {
        QString text;
        // Empty when the text holds a lone surrogate: UTF-8 cannot express it.
        QByteArray utf8;
    };

    // The outcome of a filtering, to narrow down from while the user types, and to give
    // again when the query is deleted back to it.
    struct Pass
    {
        QString foldedQuery;
        HistoryContentType type;
        std::vector<qsizetype> kept;
    };

    [[nodiscard]] bool isAdmitted(qsizetype index) const;
    void remember(Pass pass) const;
    void prefoldSome();
    // Folds the item's key unless that was done.
    const Derived &withKey(qsizetype index) const;
    // Keeps a valid folded key in UTF-8 among the others.
    [[nodiscard]] QByteArrayView storeKey(QStringView folded) const;
    // Keeps a packed key among the others.
    [[nodiscard]] QByteArrayView storeBytes(QByteArrayView bytes) const;
    // Where room bytes fit in the current block, or a new one.
    [[nodiscard]] char *blockRoom(qsizetype room) const;
    static constexpr qsizetype keyBlockSize = 64 * 1024;
    void dropDerived();
    [[nodiscard]] bool keyContains(qsizetype index, const Needle &needle) const;
    [[nodiscard]] bool packedContains(QByteArrayView packed, const Needle &needle) const;

    HistoryRepository *m_repository;
    QString m_query;
    HistoryContentType m_selectedType = HistoryContentType::all;
    QList<ClipboardItem> m_items;
    QHash<QUuid, CutText> m_cutTexts;
    mutable std::vector<Derived> m_derived;
    // The UTF-8 keys, and the packed keys of texts kept packed, back to back in blocks
    // instead of an allocation each; a long key keeps its own array.
    mutable std::vector<std::unique_ptr<char[]>> m_keyBlocks;
    mutable qsizetype m_keyBlockUsed = 0;
    mutable std::vector<QByteArray> m_longKeys;
    mutable std::unordered_map<qsizetype, QString> m_wideKeys;
    // Where a packed key is unpacked to be searched.
    mutable QByteArray m_unpacked;
    // Recent passes, the latest last; bounded in number and in the positions they hold.
    mutable std::vector<Pass> m_passes;
    // Folds the items' texts in short slices while the event loop is idle, so that
    // not even the first keystroke waits for them.
    QTimer m_prefold;
    qsizetype m_nextToPrefold = 0;
};
