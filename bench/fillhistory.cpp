// Fills a history folder with realistic captures, spread over the last six days so
// that the default retention keeps them all; used to measure Corvel with a full history.
//
// Usage: fillhistory <history folder> <count>

#include "capture/clipboardparser.h"
#include "capturemaker.h"
#include "persistence/historyrepository.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: fillhistory <history folder> <count>\n");
        return 2;
    }
    const qint64 count = QByteArray(argv[2]).toLongLong();
    auto repository = HistoryRepository::open(QString::fromLocal8Bit(argv[1]));
    if (!repository) {
        std::fprintf(
            stderr, "cannot open the history: %s\n", qPrintable(repository.error().description()));
        return 1;
    }
    CaptureMaker maker {quint32(count)};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 span = 6LL * 86'400'000;
    for (qint64 i = 0; i < count; ++i) {
        const ParsedClipboard capture = maker.next();
        const QDateTime at = now.addMSecs(-span + span * i / qMax<qint64>(count, 1));
        if (auto recorded
            = (*repository)->record(capture, ClipboardParser::fingerprint(capture), at);
            !recorded) {
            std::fprintf(stderr, "record failed: %s\n", qPrintable(recorded.error().description()));
            return 1;
        }
    }
    return 0;
}
