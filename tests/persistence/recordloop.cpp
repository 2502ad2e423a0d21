// Records captures into the history in <directory> until it is killed, printing
// the id of each item once its record() call has returned. The crash test kills
// it at an arbitrary moment and expects every printed id in the history.

#include "capture/clipboardparser.h"
#include "persistence/historyrepository.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: recordloop <directory>\n");
        return 2;
    }
    auto repository = HistoryRepository::open(QString::fromLocal8Bit(argv[1]));
    if (!repository) {
        std::fprintf(stderr, "%s\n", qPrintable(repository.error().description()));
        return 1;
    }
    const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const ClipboardSource source {QStringLiteral("org.example.Writer"), QStringLiteral("Writer")};
    for (qint64 i = 0;; ++i) {
        ParsedClipboard capture {ClipboardPayload::text({}), source, {}, std::nullopt};
        if (i % 5 == 4) {
            QByteArray bytes(4096, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(
                reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            capture.payload = ClipboardPayload::image(ImageMetadata {64, 16, {}});
            capture.imageData = bytes;
        } else {
            // Every tenth capture repeats an earlier text, so refreshes are killed too.
            const qint64 n = i % 10 == 3 ? i / 2 : i;
            capture.payload = ClipboardPayload::text(
                QStringLiteral("%1 capture %2 ").arg(run).arg(n).repeated(1 + int(n % 40)));
        }
        auto item = (*repository)
                        ->record(capture, ClipboardParser::fingerprint(capture),
                            QDateTime::currentDateTimeUtc());
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(item.error().description()));
            return 1;
        }
        std::printf("%s\n", qPrintable(item->id.toString(QUuid::WithoutBraces)));
        std::fflush(stdout);
    }
}
