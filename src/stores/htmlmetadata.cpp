/*
 * Turns the raw bytes of a web page into text and picks the page's title out of it. Decoding
 * settles on an encoding first, trying a byte order mark, the content-type header, a declaration
 * in the page's own first bytes, and then UTF-8. Both that declaration and the title are found by
 * one tolerant tag walk, which hands each opening tag to a callback and ends quietly where the
 * page is cut off. Attribute values have their entities resolved while the tag is read, so
 * callbacks must not decode them a second time; the text of a title element is still raw and has
 * to be decoded.
 */
#include "stores/htmlmetadata.h"

#include <QHash>
#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <functional>

namespace HtmlMetadata {

namespace {

// A repeated name is kept as a further entry; the lookup by name takes the first.
struct Attribute
{
    QString name; // lower case
    QString value; // entities resolved
};

struct Tag
{
    QString name; // lower case
    QList<Attribute> attributes;
    qsizetype end = 0; // index just past the closing '>'
};

// The colon keeps a prefixed name whole: "svg:title" is read as one name and so is not taken for
// "title".
bool isTagNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char(':');
}

bool isAttributeNameCharacter(QChar c)
{
    return !c.isSpace() && c != QLatin1Char('/') && c != QLatin1Char('>') && c != QLatin1Char('=')
        && c != QLatin1Char('"') && c != QLatin1Char('\'');
}

// Gives html.size() when nothing but spaces is left, so callers check the bound before they read.
qsizetype skipSpaces(QStringView html, qsizetype at)
{
    while (at < html.size() && html.at(at).isSpace())
        ++at;
    return at;
}

// An opening tag's name and attributes, from the character after its '<'. Fails when
// the tag is not closed within the text (a page cut short).
std::optional<Tag> readTag(QStringView html, qsizetype at)
{
    Tag tag;
    const qsizetype nameStart = at;
    while (at < html.size() && isTagNameCharacter(html.at(at)))
        ++at;
    tag.name = html.sliced(nameStart, at - nameStart).toString().toLower();
    // Each turn either returns or moves forward by at least one character, which is what ends the
    // loop on malformed input.
    while (true) {
        at = skipSpaces(html, at);
        if (at >= html.size())
            return std::nullopt;
        const QChar c = html.at(at);
        if (c == QLatin1Char('>')) {
            tag.end = at + 1;
            return tag;
        }
        // A stray delimiter is stepped over, such as the slash of "<br/>" or a quote with no name
        // before it.
        if (!isAttributeNameCharacter(c)) {
            ++at;
            continue;
        }
        const qsizetype attributeStart = at;
        while (at < html.size() && isAttributeNameCharacter(html.at(at)))
            ++at;
        Attribute attribute {
            html.sliced(attributeStart, at - attributeStart).toString().toLower(), {}};
        // Spaces may stand on both sides of the '='. Without one, the attribute keeps an empty
        // value and the position is already at the next attribute.
        at = skipSpaces(html, at);
        if (at < html.size() && html.at(at) == QLatin1Char('=')) {
            at = skipSpaces(html, at + 1);
            if (at >= html.size())
                return std::nullopt;
            const QChar quote = html.at(at);
            qsizetype valueStart = at;
            qsizetype valueEnd = 0;
            if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
                valueStart = at + 1;
                // Only the same kind of quote closes the value, so content="it's > that" is read
                // whole, apostrophe and '>' included.
                valueEnd = html.indexOf(quote, valueStart);
                if (valueEnd < 0)
                    return std::nullopt;
                at = valueEnd + 1;
            } else {
                // An unquoted value runs to a space or '>', and a slash belongs to it: href=/a/>
                // gives "/a/". If the text ends first, the next turn of the outer loop reports the
                // tag as unclosed.
                while (
                    at < html.size() && !html.at(at).isSpace() && html.at(at) != QLatin1Char('>'))
                    ++at;
                valueEnd = at;
            }
            attribute.value = decodeEntities(html.sliced(valueStart, valueEnd - valueStart));
        }
        tag.attributes.append(std::move(attribute));
    }
}

// Nothing means the attribute is absent; one written without a value gives an empty string
// instead.
std::optional<QString> attribute(const Tag &tag, QLatin1StringView name)
{
    for (const Attribute &attribute : tag.attributes) {
        if (attribute.name == name)
            return attribute.value;
    }
    return std::nullopt;
}

// Calls visit for every opening tag outside comments, scripts and styles, in document
// order, with the text that follows it. visit returns false to stop.
void forEachTag(QStringView html, const std::function<bool(const Tag &)> &visit)
{
    qsizetype at = 0;
    while (true) {
        const qsizetype open = html.indexOf(QLatin1Char('<'), at);
        // The second test also protects the read of the first character after '<' below.
        if (open < 0 || open + 1 >= html.size())
            return;
        const QStringView rest = html.sliced(open + 1);
        // Has to come before the general '!' case, which would end a comment at the first '>'
        // inside it. For "<!--a-->" at 0 the close is found at 5 and the walk goes on at 8.
        if (rest.startsWith(QLatin1StringView("!--"))) {
            const qsizetype close = html.indexOf(QLatin1StringView("-->"), open + 4);
            if (close < 0)
                return;
            at = close + 3;
            continue;
        }
        const QChar first = rest.at(0);
        // Declarations, processing instructions and end tags are skipped up to the next '>'
        // without a visit.
        if (first == QLatin1Char('!') || first == QLatin1Char('?') || first == QLatin1Char('/')) {
            const qsizetype close = html.indexOf(QLatin1Char('>'), open + 1);
            if (close < 0)
                return;
            at = close + 1;
            continue;
        }
        // A '<' before anything but a letter is plain text, as in "a < b". Only that one character
        // is passed, so in "<<p>" the second '<' still opens a tag.
        if (!first.isLetter()) {
            at = open + 1;
            continue;
        }
        const std::optional<Tag> tag = readTag(html, open + 1);
        if (!tag)
            return;
        // The visit comes before the element's contents are skipped, so a visitor that wants them
        // reads from tag.end itself.
        if (!visit(*tag))
            return;
        at = tag->end;
        // Their contents are not markup; a "<title>" in a script is no title.
        if (tag->name == QLatin1StringView("script") || tag->name == QLatin1StringView("style")
            || tag->name == QLatin1StringView("title")) {
            // Left without its '>' so that "</script >" matches too.
            const QString closing = QStringLiteral("</") + tag->name;
            const qsizetype close = html.indexOf(closing, at, Qt::CaseInsensitive);
            if (close < 0)
                return;
            // Stops at the end tag, not after it; the next turn skips it like other end tags.
            at = close;
        }
    }
}

// White space runs become one space, the ends are trimmed; empty means none.
std::optional<QString> nonEmpty(const QString &text)
{
    QString simplified = text.simplified();
    if (simplified.isEmpty())
        return std::nullopt;
    return simplified;
}

// Labels that name the same encoding as pages mean it, mapped onto converter names.
QByteArray canonicalLabel(QByteArray label)
{
    // Lower case is needed before the lookup, as the keys below are lower case. One quote is taken
    // off each end, so "Latin1" in quotes becomes latin1 and then windows-1252.
    label = label.trimmed().toLower();
    if (label.startsWith('"') || label.startsWith('\''))
        label = label.mid(1);
    if (label.endsWith('"') || label.endsWith('\''))
        label.chop(1);
    static const QHash<QByteArray, QByteArray> aliases {
        {"iso-8859-1", "windows-1252"},
        {"iso8859-1", "windows-1252"},
        {"latin1", "windows-1252"},
        {"l1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"ascii", "windows-1252"},
        {"gb2312", "GBK"},
        {"x-gbk", "GBK"},
        {"gb_2312-80", "GBK"},
        {"x-sjis", "Shift_JIS"},
    };
    // A label without an alias is passed on as it is, in lower case.
    return aliases.value(label, label);
}

// Nothing for an empty label or one Qt has no converter for, which lets decode() move on to its
// next source instead of failing.
std::optional<QStringDecoder> decoderFor(const QByteArray &label)
{
    const QByteArray name = canonicalLabel(label);
    if (name.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return std::nullopt;
    return decoder;
}

// Works on a lower-case copy, so the result is lower case as well: "text/html; Charset = GBK; a=b"
// gives "gbk". Quotes around the value are left for canonicalLabel() to remove. Empty when there
// is no charset or no '=' after it.
QByteArray charsetParameter(QByteArrayView headerValue)
{
    const QByteArray lower = headerValue.toByteArray().toLower();
    const qsizetype at = lower.indexOf("charset");
    if (at < 0)
        return {};
    // 7 is the length of "charset".
    qsizetype valueStart = at + 7;
    while (valueStart < lower.size() && lower.at(valueStart) == ' ')
        ++valueStart;
    if (valueStart >= lower.size() || lower.at(valueStart) != '=')
        return {};
    ++valueStart;
    qsizetype valueEnd = valueStart;
    while (valueEnd < lower.size() && lower.at(valueEnd) != ';')
        ++valueEnd;
    return lower.mid(valueStart, valueEnd - valueStart).trimmed();
}

// A charset declared by a <meta> element in the first bytes. Tags are ASCII in every
// encoding a page may declare this way, so Latin-1 reads them faithfully.
QByteArray declaredCharset(const QByteArray &body)
{
    // Bounds the search on large pages. A tag that straddles the limit counts as unclosed and ends
    // the walk, so its declaration is not seen.
    constexpr qsizetype prescanBytes = 4096;
    const QString head = QString::fromLatin1(body.left(prescanBytes));
    QByteArray charset;
    forEachTag(head, [&](const Tag &tag) {
        if (tag.name != QLatin1StringView("meta"))
            return true;
        // The first meta element with a charset attribute settles the matter, even if the value
        // turns out empty or unknown.
        if (const std::optional<QString> value = attribute(tag, QLatin1StringView("charset"))) {
            charset = value->toLatin1();
            return false;
        }
        const std::optional<QString> equiv = attribute(tag, QLatin1StringView("http-equiv"));
        const std::optional<QString> content = attribute(tag, QLatin1StringView("content"));
        if (equiv && content
            && equiv->compare(QLatin1StringView("content-type"), Qt::CaseInsensitive) == 0) {
            charset = charsetParameter(content->toLatin1());
            // Goes on to later tags only when this content type named no charset.
            return charset.isEmpty();
        }
        return true;
    });
    // A page read as bytes cannot be UTF-16 whatever it says about itself.
    if (charset.toLower().startsWith("utf-16"))
        return "utf-8";
    return charset;
}

// Windows-1252 meanings that pages give to the C1 code points 0x80 to 0x9F.
constexpr char16_t windows1252[32] = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

void appendCodePoint(QString &out, char32_t point)
{
    // Zero, surrogates and values past U+10FFFF are no characters of their own. The saturated
    // 0x110000 from reference() ends up here too.
    if (point == 0 || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        out.append(QChar::ReplacementCharacter);
        return;
    }
    // For example "&#146;" is 0x92, index 18 in the table, which gives U+2019, the right single
    // quotation mark.
    if (point >= 0x80 && point <= 0x9F)
        point = windows1252[point - 0x80];
    // Adds two UTF-16 units for a point above U+FFFF.
    out.append(QString::fromUcs4(&point, 1));
}

// Names are case-sensitive and stand without '&' and ';'. The one shared table is handed out by
// reference because reference() compares an iterator from one call with the end from another.
const QHash<QString, QString> &namedEntities()
{
    static const QHash<QString, QString> entities {
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QStringLiteral("\u00A0")},
        {QStringLiteral("ndash"), QStringLiteral("\u2013")},
        {QStringLiteral("mdash"), QStringLiteral("\u2014")},
        {QStringLiteral("hellip"), QStringLiteral("\u2026")},
        {QStringLiteral("lsquo"), QStringLiteral("\u2018")},
        {QStringLiteral("rsquo"), QStringLiteral("\u2019")},
        {QStringLiteral("ldquo"), QStringLiteral("\u201C")},
        {QStringLiteral("rdquo"), QStringLiteral("\u201D")},
        {QStringLiteral("laquo"), QStringLiteral("\u00AB")},
        {QStringLiteral("raquo"), QStringLiteral("\u00BB")},
        {QStringLiteral("middot"), QStringLiteral("\u00B7")},
        {QStringLiteral("bull"), QStringLiteral("\u2022")},
        {QStringLiteral("copy"), QStringLiteral("\u00A9")},
        {QStringLiteral("reg"), QStringLiteral("\u00AE")},
        {QStringLiteral("trade"), QStringLiteral("\u2122")},
        {QStringLiteral("euro"), QStringLiteral("\u20AC")},
        {QStringLiteral("pound"), QStringLiteral("\u00A3")},
        {QStringLiteral("yen"), QStringLiteral("\u00A5")},
        {QStringLiteral("times"), QStringLiteral("\u00D7")},
        {QStringLiteral("deg"), QStringLiteral("\u00B0")},
        {QStringLiteral("eacute"), QStringLiteral("\u00E9")},
        {QStringLiteral("egrave"), QStringLiteral("\u00E8")},
        {QStringLiteral("aacute"), QStringLiteral("\u00E1")},
        {QStringLiteral("agrave"), QStringLiteral("\u00E0")},
        {QStringLiteral("ouml"), QStringLiteral("\u00F6")},
        {QStringLiteral("uuml"), QStringLiteral("\u00FC")},
        {QStringLiteral("auml"), QStringLiteral("\u00E4")},
        {QStringLiteral("szlig"), QStringLiteral("\u00DF")},
        {QStringLiteral("ccedil"), QStringLiteral("\u00E7")},
        {QStringLiteral("ntilde"), QStringLiteral("\u00F1")},
    };
    return entities;
}

// The reference starting at text[at] == '&': what it stands for and its length, or
// nothing when it is not one we know.
std::optional<std::pair<QString, qsizetype>> reference(QStringView text, qsizetype at)
{
    // The cursor moves past whatever has been accepted, so its distance from the '&' is the length
    // handed back to decodeEntities().
    qsizetype cursor = at + 1;
    if (cursor < text.size() && text.at(cursor) == QLatin1Char('#')) {
        ++cursor;
        int base = 10;
        if (cursor < text.size()
            && (text.at(cursor) == QLatin1Char('x') || text.at(cursor) == QLatin1Char('X'))) {
            base = 16;
            ++cursor;
        }
        const qsizetype digitsStart = cursor;
        char32_t point = 0;
        while (cursor < text.size()) {
            const char16_t c = text.at(cursor).unicode();
            // Stays -1 for anything that is no digit in the current base, which ends the number:
            // "a" stops a decimal reference but continues a hexadecimal one.
            int value = -1;
            if (c >= u'0' && c <= u'9')
                value = c - u'0';
            else if (base == 16 && c >= u'a' && c <= u'f')
                value = 10 + (c - u'a');
            else if (base == 16 && c >= u'A' && c <= u'F')
                value = 10 + (c - u'A');
            if (value < 0)
                break;
            // Saturate just past the last code point so that long digit runs cannot wrap.
            point = std::min<char32_t>(point * base + value, 0x110000);
            ++cursor;
        }
        // "&#;" and "&#x" hold no digits and stay as plain text.
        if (cursor == digitsStart)
            return std::nullopt;
        // The semicolon is optional after a number and is consumed when present: "&#65;" has
        // length 5, "&#65 " has length 4, and both give "A".
        if (cursor < text.size() && text.at(cursor) == QLatin1Char(';'))
            ++cursor;
        QString decoded;
        appendCodePoint(decoded, point);
        return std::pair {decoded, cursor - at};
    }
    const qsizetype nameStart = cursor;
    // The cap of 32 characters keeps a lone '&' before a long run of letters from being scanned to
    // its end.
    while (cursor < text.size() && cursor - nameStart < 32 && text.at(cursor).isLetterOrNumber()
        && text.at(cursor).unicode() < 0x80)
        ++cursor;
    // A name, unlike a number, does need its semicolon, so the query string "?a=1&copy=2" is left
    // untouched.
    if (cursor == nameStart || cursor >= text.size() || text.at(cursor) != QLatin1Char(';'))
        return std::nullopt;
    const auto found
        = namedEntities().constFind(text.sliced(nameStart, cursor - nameStart).toString());
    if (found == namedEntities().constEnd())
        return std::nullopt;
    // The extra one counts the semicolon: in "&lt;" the cursor stops at 3 and the length is 4.
    return std::pair {found.value(), cursor + 1 - at};
}

} // namespace

QString decode(const QByteArray &body, const QByteArray &contentType)
{
    // A byte order mark is part of the data itself and outranks both the header and the page's
    // declaration.
    if (const std::optional<QStringConverter::Encoding> bom
        = QStringConverter::encodingForData(body)) {
        QStringDecoder decoder(*bom);
        return decoder.decode(body);
    }
    // The page's own bytes are scanned only when the header names no usable encoding.
    std::optional<QStringDecoder> decoder = decoderFor(charsetParameter(contentType));
    if (!decoder)
        decoder = decoderFor(declaredCharset(body));
    // From here on a decoder is always set, which the dereference below relies on.
    if (!decoder)
        decoder = QStringDecoder(QStringConverter::Utf8);
    return decoder->decode(body);
}

// An og:title wins over the title element wherever it stands, so the walk goes on after a title
// element has been found and ends early only at an og:title with text in it.
std::optional<QString> title(QStringView html)
{
    std::optional<QString> graphTitle;
    std::optional<QString> elementTitle;
    forEachTag(html, [&](const Tag &tag) {
        if (tag.name == QLatin1StringView("meta")) {
            // The name attribute counts only when there is no property attribute at all.
            std::optional<QString> key = attribute(tag, QLatin1StringView("property"));
            if (!key)
                key = attribute(tag, QLatin1StringView("name"));
            const std::optional<QString> content = attribute(tag, QLatin1StringView("content"));
            if (key && content
                && key->compare(QLatin1StringView("og:title"), Qt::CaseInsensitive) == 0)
                graphTitle = nonEmpty(*content);
            // A blank og:title leaves graphTitle unset, and a later one may still fill it.
            return !graphTitle.has_value();
        }
        // A blank title element also leaves elementTitle unset, so the next one gets its turn;
        // after one with text the others are ignored.
        if (tag.name == QLatin1StringView("title") && !elementTitle) {
            // The element's text is not markup: everything up to its end tag counts.
            const qsizetype close
                = html.indexOf(QLatin1StringView("</title"), tag.end, Qt::CaseInsensitive);
            // Entities are resolved before the blank test, so a title of nothing but "&nbsp;"
            // counts as blank.
            if (close >= 0)
                elementTitle = nonEmpty(decodeEntities(html.sliced(tag.end, close - tag.end)));
            else
                elementTitle = QString(); // cut off before its end: no title from it
        }
        return true;
    });
    if (graphTitle)
        return graphTitle;
    // The emptiness test sorts out the empty string set above for a title that was cut off.
    if (elementTitle && !elementTitle->isEmpty())
        return elementTitle;
    return std::nullopt;
}

// A single pass from left to right in which decoded text is not looked at again: "&amp;lt;"
// becomes "&lt;" and not "<".
QString decodeEntities(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype amp = text.indexOf(QLatin1Char('&'), at);
        if (amp < 0) {
            out.append(text.sliced(at));
            break;
        }
        out.append(text.sliced(at, amp - at));
        if (const auto decoded = reference(text, amp)) {
            out.append(decoded->first);
            at = amp + decoded->second;
        } else {
            // An unknown reference loses nothing: the '&' is copied and the scan resumes right
            // behind it, so "AT&T" comes out unchanged.
            out.append(QLatin1Char('&'));
            at = amp + 1;
        }
    }
    return out;
}

} // namespace HtmlMetadata
