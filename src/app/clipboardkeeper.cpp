#include "app/clipboardkeeper.h"

#include "app/applog.h"
#include "capture/clipboardmonitor.h"
#include "capture/pasteboardreading.h"
#include "paste/pasteboardwriting.h"
#include "persistence/historyrepository.h"

namespace {

// As long as a paste's: the monitor sees the hand-over well within it.
constexpr qint64 suppressionSeconds = 2;

} // namespace

ClipboardKeeper::ClipboardKeeper(PasteboardReading &pasteboard, ClipboardMonitor &monitor,
    HistoryRepository &repository, WriterProvider writer, Clock clock, QObject *parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_monitor(monitor)
    , m_repository(repository)
    , m_writer(std::move(writer))
    , m_clock(std::move(clock))
{
    connect(&m_monitor, &ClipboardMonitor::changeSettled, this, &ClipboardKeeper::settle);
    m_pasteboard.setOwnerGoneHandler([this](qint64 changeCount) { ownerGone(changeCount); });
}

ClipboardKeeper::~ClipboardKeeper()
{
    m_pasteboard.setOwnerGoneHandler({});
    m_pasteboard.setKeptChange(std::nullopt);
}

void ClipboardKeeper::settle(qint64 changeCount, const std::optional<ClipboardItem> &item)
{
    // A capture recorded late, once the history was free again, is no longer what
    // the clipboard holds when a newer change has settled.
    if (changeCount < m_latestChange)
        return;
    m_latestChange = changeCount;
    if (item)
        m_kept = Kept {changeCount, item->id};
    else
        m_kept.reset();
    m_pasteboard.setKeptChange(
        m_kept ? std::optional<qint64>(changeCount) : std::optional<qint64>());
}

void ClipboardKeeper::ownerGone(qint64 changeCount)
{
    if (!m_kept || m_kept->changeCount != changeCount)
        return;
    const QUuid id = m_kept->id;
    // Once: the owner may both ask to be kept and then quit.
    m_kept.reset();
    m_pasteboard.setKeptChange(std::nullopt);

    const auto stored = m_repository.fetchItem(id);
    if (!stored) {
        qCWarning(corvelApp, "The copy of an application that quit could not be read: %s",
            qUtf8Printable(stored.error().description()));
        return;
    }
    // Deleted from the history meanwhile: the user wanted it gone.
    if (!*stored)
        return;
    PasteboardWriting *writer = m_writer ? m_writer() : nullptr;
    if (!writer)
        return;
    const ClipboardItem &item = **stored;
    // Before the write, as for a paste: our own offer is no new copy.
    QStringList written;
    if (const auto fingerprint = writer->writtenFingerprint(item.payload, false);
        fingerprint && *fingerprint != item.fingerprint)
        written.append(*fingerprint);
    m_monitor.suppress(item.fingerprint, m_clock().addSecs(suppressionSeconds), written);
    if (writer->write(item.payload, false))
        qCDebug(corvelApp, "The copy of an application that quit stays on the clipboard");
    else
        qCWarning(corvelApp, "The copy of an application that quit could not be kept");
}
