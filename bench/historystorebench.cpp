// Per-keystroke cost of the history search: the time filteredItems() takes after each
// character of a query typed one at a time, over a history of realistic items.
//
// Usage: historystorebench [item counts...]   (default: 10000 100000)

#include "stores/historystore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Split at single spaces once, when the program starts, so no entry can hold a space itself. Some
// queries below aim at these words, such as function, deploy and invoice.
const QStringList englishWords = QStringLiteral(
    "the of and to in is for on with as by at from that this be are it or an was have "
    "not can will your all new more one about which their time has but its they other "
    "function return const class struct include void static public private template "
    "meeting report budget invoice address phone schedule project release review draft "
    "password token server database query index build test deploy config network cache")
                                     .split(QLatin1Char(' '));
// Words with letters outside ASCII, so that folding has more to do than change the case of plain
// letters.
const QStringList accentedWords = QStringLiteral(
    "café résumé naïve façade crème brûlée über straße jalapeño smörgåsbord déjà coöperate")
                                      .split(QLatin1Char(' '));
const QStringList chineseWords
    = QStringLiteral("会议 报告 预算 发票 地址 电话 日程 项目 发布 审查 草稿 服务器 数据库 查询 "
                     "索引 构建 测试 部署 配置 网络")
          .split(QLatin1Char(' '));
// The query GITHUB.C below is an entry of this list in another case.
const QStringList hosts = QStringLiteral(
    "github.com www.example.org docs.qt.io en.wikipedia.org news.ycombinator.com "
    "stackoverflow.com www.bilibili.com zhuanlan.zhihu.com mail.google.com gitlab.gnome.org")
                              .split(QLatin1Char(' '));
const QStringList extensions
    = QStringLiteral("png jpg pdf txt docx xlsx zip cpp h mp4 svg tar.gz").split(QLatin1Char(' '));

// A source application. A null id stands for a source whose identifier is not known; the name is
// always set.
struct App
{
    const char *id;
    const char *name;
};
const App apps[] = {
    {"org.mozilla.firefox", "Firefox"},
    {"org.gnome.TextEditor", "Text Editor"},
    {"org.gnome.Nautilus", "Files"},
    {"org.kde.konsole", "Konsole"},
    {"code", "Visual Studio Code"},
    {"org.telegram.desktop", "Telegram"},
    {"com.tencent.WeChat", "微信"},
    {"libreoffice-writer", "LibreOffice Writer"},
    {"org.gimp.GIMP", "GNU Image Manipulation Program"},
    {nullptr, "未知应用"},
};

// Makes random history items. The choices of kind, words, sizes and dates come from one seeded
// engine through below(), while the item ids come from QUuid and are new on every run.
class Generator
{
public:
    explicit Generator(quint32 seed)
        : m_random(seed)
    { }

    // Gives 0 to bound - 1, so the size of a list can be passed directly to get a valid index. The
    // bound must be above zero.
    int below(int bound) { return int(m_random.bounded(bound)); }

    QString words(int count)
    {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            // Out of 100 picks, 75 are English, 10 accented and 15 Chinese words.
            const int pick = below(100);
            if (pick < 75)
                out.append(englishWords.at(below(int(englishWords.size()))));
            else if (pick < 85)
                out.append(accentedWords.at(below(int(accentedWords.size()))));
            else
                out.append(chineseWords.at(below(int(chineseWords.size()))));
            // About one word in twelve ends a line, so that longer texts have several lines. The
            // join then puts a space at the start of the next one.
            if (below(12) == 0)
                out.last().append(QLatin1Char('\n'));
        }
        return out.join(QLatin1Char(' '));
    }

    ClipboardPayload payload()
    {
        // Out of 100 picks, 50 are texts of 3 to 17 words, 15 are texts of 150 to 849 words, 17
        // are links, 13 are lists of 1 to 4 files and 5 are images. The few long texts supply most
        // of the characters to be searched.
        const int pick = below(100);
        if (pick < 50)
            return ClipboardPayload::text(words(3 + below(15)));
        if (pick < 65)
            return ClipboardPayload::text(words(150 + below(700))); // 1 to 6 KB
        if (pick < 82) {
            QString url = QStringLiteral("https://") + hosts.at(below(int(hosts.size())))
                + QLatin1Char('/');
            // The number of path parts is drawn once, in the initializer; in the condition it
            // would be drawn again on every pass.
            for (int i = 0, n = 1 + below(4); i < n; ++i)
                url += englishWords.at(below(int(englishWords.size()))) + QLatin1Char('/');
            url += QString::number(below(100000));
            return ClipboardPayload::url(WebLink::fromString(url).value());
        }
        if (pick < 95) {
            QList<FileReference> files;
            for (int i = 0, n = 1 + below(4); i < n; ++i) {
                const QString name = englishWords.at(below(int(englishWords.size())))
                    + QLatin1Char('-') + QString::number(below(1000)) + QLatin1Char('.')
                    + extensions.at(below(int(extensions.size())));
                files.append(FileReference {
                    QStringLiteral("/home/user/Documents/") + name, name, std::nullopt});
            }
            return ClipboardPayload::files(files);
        }
        return ClipboardPayload::image(
            ImageMetadata {200 + below(3000), 200 + below(2000), QStringLiteral("ab/cdef.png")});
    }

    ClipboardItem item()
    {
        const App &app = apps[below(int(std::size(apps)))];
        ClipboardSource source {app.id ? std::optional(QString::fromLatin1(app.id)) : std::nullopt,
            QString::fromUtf8(app.name)};
        // Spreads the dates over 10,000,000 seconds, about 116 days, from a fixed start. They are
        // drawn independently, so the items are not in order of time.
        const QDateTime at
            = QDateTime::fromSecsSinceEpoch(1'700'000'000 + below(10'000'000), Qt::UTC);
        return ClipboardItem {
            QUuid::createUuid(), payload(), QString(64, QLatin1Char('0')), source, at, at};
    }

private:
    QRandomGenerator m_random;
};

// Queries a user types, up to eight characters each.
const QStringList queries = {
    QStringLiteral("function"),
    QStringLiteral("resume c"),
    QStringLiteral("GITHUB.C"),
    QStringLiteral("deploy s"),
    QStringLiteral("服务器数据库查询索引"),
    QStringLiteral("invoice-"),
    QStringLiteral("zqxjwvkp"),
    QStringLiteral("png fire"),
};

// Takes the values by copy, so the caller's order survives the sort. An even count gives the mean
// of the two middle values: for 40 values, those at 19 and 20. There must be at least one value,
// as middle - 1 has no meaning for an empty list.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The pass as first written: every keystroke builds and folds every searchable text.
qsizetype uncachedFilter(const QList<ClipboardItem> &items, const QString &query)
{
    // The query goes through the same fold as the texts, since contains() compares exactly. An
    // empty query keeps every item without folding any.
    const QString folded = HistoryStore::fold(query);
    qsizetype kept = 0;
    for (const ClipboardItem &item : items)
        kept += folded.isEmpty()
            || HistoryStore::fold(HistoryStore::searchableText(item)).contains(folded);
    return kept;
}

// Lets the event loop run for a while, as it does between the overlay showing the
// history and the user's first keystroke; returns the longest single stall.
double idle(double forMilliseconds)
{
    // Two clocks: this one ends the wait, the one inside the loop times each pass. The limit is
    // only checked between passes, so a long pass can overrun it.
    QElapsedTimer total;
    total.start();
    double longest = 0;
    while (milliseconds(total) < forMilliseconds) {
        QElapsedTimer one;
        one.start();
        // Handles what is pending and returns without waiting for more, so the duration of one
        // pass is how long a key press could have been held up.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, milliseconds(one));
    }
    return longest;
}

QString figure(double value)
{
    // Two decimals below 10 and one from there on: 3.456 prints as 3.46 and 123.46 as 123.5.
    return QString::number(value, 'f', value < 10 ? 2 : 1);
}

void run(int count, QTextStream &out)
{
    // The seed is fixed, so a change in the timings between two runs does not come from different
    // texts.
    Generator generator(20240611);
    QList<ClipboardItem> items;
    items.reserve(count);
    qint64 characters = 0;
    for (int i = 0; i < count; ++i) {
        items.append(generator.item());
        characters += HistoryStore::searchableText(items.last()).size();
    }
    // The average is a whole number, rounded down. The count is the divisor and must not be zero.
    out << "\n"
        << count << " items, " << characters / count
        << " characters of searchable text on average\n";

    {
        // Times the full cost of preparing the texts without a store, as a yardstick for the first
        // keystroke measured further down.
        QElapsedTimer timer;
        timer.start();
        qsizetype total = 0;
        for (const ClipboardItem &item : items)
            total += HistoryStore::fold(HistoryStore::searchableText(item)).size();
        out << "  building and folding every searchable text once: " << figure(milliseconds(timer))
            << " ms\n";
    }

    // Five rounds of eight queries make 40 stores, and so 40 timings for each query length and 320
    // keystrokes in all.
    constexpr int rounds = 5;
    constexpr double reactionMilliseconds = 250;
    std::vector<std::vector<double>> byLength(8);
    std::vector<double> all;
    std::vector<double> cold;
    std::vector<double> stalls;
    qsizetype matches = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString &query : queries) {
            // A new store for every query, so that work kept from one query cannot speed up the
            // next.
            HistoryStore store(nullptr);
            store.setItems(items);
            // Runs before any keystroke is timed, so work the store does from the event loop in
            // this time is missing from the keystroke figures. What it costs shows up as the
            // longest stall instead.
            stalls.push_back(idle(reactionMilliseconds));
            // Types function as f, fu, fun and so on. The Chinese query has ten characters, of
            // which the first eight are typed.
            for (int length = 1; length <= 8; ++length) {
                QElapsedTimer timer;
                timer.start();
                // Both the change of query and the filtering are inside the timed span, so it does
                // not matter which of the two does the work.
                store.setQuery(query.left(length));
                // The sizes are added up and printed at the end, so the results of the timed calls
                // are used.
                matches += store.filteredItems().size();
                const double elapsed = milliseconds(timer);
                byLength[size_t(length - 1)].push_back(elapsed);
                all.push_back(elapsed);
            }
            // The same query typed the moment the items arrived, before any idle time.
            HistoryStore hurried(nullptr);
            hurried.setItems(items);
            // Started after setItems, so the cost of handing over the items is left out, as it is
            // for the typed queries.
            QElapsedTimer timer;
            timer.start();
            hurried.setQuery(query.left(1));
            matches += hurried.filteredItems().size();
            cold.push_back(milliseconds(timer));
        }
    }
    out << "  typed " << reactionMilliseconds
        << " ms after the items were assigned (median per keystroke):\n   ";
    for (int length = 1; length <= 8; ++length)
        out << " " << length << ": " << figure(median(byLength[size_t(length - 1)])) << " ms";
    out << "\n    all keystrokes: median " << figure(median(all)) << " ms, max "
        << figure(*std::max_element(all.begin(), all.end())) << " ms\n";
    // The worst pass over all 40 waits. A median would hide the one stall that a user notices.
    out << "  longest event-loop stall while folding ahead: "
        << figure(*std::max_element(stalls.begin(), stalls.end())) << " ms\n";
    out << "  first keystroke typed at once, nothing folded yet: median " << figure(median(cold))
        << " ms\n";

    // The pass with nothing kept between keystrokes, for comparison.
    std::vector<double> uncached;
    // One round is enough here: eight queries of eight lengths give 64 timings, and no pass leaves
    // anything behind that could help the next.
    for (const QString &query : queries) {
        for (int length = 1; length <= 8; ++length) {
            QElapsedTimer timer;
            timer.start();
            matches += uncachedFilter(items, query.left(length));
            uncached.push_back(milliseconds(timer));
        }
    }
    out << "  folding every text on every keystroke instead: median " << figure(median(uncached))
        << " ms per keystroke\n";

    HistoryStore typed(nullptr);
    typed.setItems(items);
    // Leaves the query empty, so only the content type decides what is kept.
    typed.setSelectedType(HistoryContentType::image);
    std::vector<double> images;
    for (int i = 0; i < 5; ++i) {
        // The same call is timed five times with nothing changed in between, so that the first can
        // be set against the later ones.
        QElapsedTimer timer;
        timer.start();
        matches += typed.filteredItems().size();
        images.push_back(milliseconds(timer));
    }
    // The first call is reported alone; the median of the other four is the mean of their middle
    // two.
    out << "  image type chosen, no query: first " << figure(images.front()) << " ms, then "
        << figure(median(std::vector<double>(images.begin() + 1, images.end()))) << " ms\n";
    // The sum over all the timed passes of this run, the uncached ones included, so an item is
    // counted once for each pass that kept it.
    out << "  (" << matches << " matches in all)\n";
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty())
        counts = {10'000, 100'000};
    // One stream serves all the runs; each run flushes it at its end, so the figures for one count
    // appear before the next begins.
    QTextStream out(stdout);
    for (const int count : counts)
        run(count, out);
    return 0;
}
