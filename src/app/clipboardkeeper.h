#pragma once

#include "model/clipboarditem.h"

#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class ClipboardMonitor;
class HistoryRepository;
class PasteboardReading;
class PasteboardWriting;

// Keeps a copy on the clipboard when the application that made it quits: the item the
// copy was recorded as goes back on the clipboard, as the writer offers it, in the
// quitting owner's place. A copy that was not recorded (refused by the privacy rules,
// copied while paused, nothing recordable) is never kept, nor one deleted from the
// history since, and the hand-over is not recorded again.
class ClipboardKeeper final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    // The writer to put the item back with; null when there is none.
    using WriterProvider = std::function<PasteboardWriting *()>;

    // None of the collaborators is owned; all must outlive the keeper.
    ClipboardKeeper(PasteboardReading &pasteboard, ClipboardMonitor &monitor,
        HistoryRepository &repository, WriterProvider writer,
        Clock clock = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);
    ~ClipboardKeeper() override;

private:
    struct Kept
    {
        qint64 changeCount = 0;
        QUuid id;
    };

    void settle(qint64 changeCount, const std::optional<ClipboardItem> &item);
    void ownerGone(qint64 changeCount);

    PasteboardReading &m_pasteboard;
    ClipboardMonitor &m_monitor;
    HistoryRepository &m_repository;
    WriterProvider m_writer;
    Clock m_clock;
    qint64 m_latestChange = 0;
    std::optional<Kept> m_kept;
};
