#pragma once

#include "capture/clipboardparser.h"
#include "capture/pasteboardreading.h"
#include "capture/privacyfilter.h"
#include "model/clipboarditem.h"
#include "model/error.h"
#include "persistence/appsettings.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class HistoryRepository;
class HistoryThread;

// The capture loop: reads the clipboard whenever the reader announces a change, and
// polls its change counter on the main thread as a safety net, recording every new
// capture that the privacy filter allows, except the echo of our own paste.
class ClipboardMonitor final : public QObject
{
    Q_OBJECT

public:
    using SettingsProvider = std::function<AppSettings()>;
    using Clock = std::function<QDateTime()>;

    struct Suppression
    {
        QString fingerprint;
        QDateTime until;
        // The same write as it may read back: its plain-text form, an image converted.
        QStringList alsoFingerprints = {};

        friend bool operator==(const Suppression &, const Suppression &) = default;
    };

    // Seeded with the current change count, so that whatever is on the clipboard
    // now is never recorded. Neither the pasteboard nor the repository is owned.
    ClipboardMonitor(PasteboardReading &pasteboard, HistoryRepository &repository,
        SettingsProvider settings, PrivacyFilter privacyFilter = PrivacyFilter::standard(),
        Clock clock = &QDateTime::currentDateTimeUtc, QObject *parent = nullptr);
    ~ClipboardMonitor() override;

    // Polls at once, then at every change the reader announces, and with `interval`
    // between the end of one timed poll and the start of the next. While a reader that
    // announces its changes leaves the timed polls nothing to find, the wait doubles
    // after each of them up to longestInterval; a change that only a timed poll found
    // brings `interval` back until the next announcement. Does nothing while already
    // running.
    void start(std::chrono::milliseconds interval);
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }
    // The wait before the next timed poll.
    [[nodiscard]] std::chrono::milliseconds pollInterval() const { return m_currentInterval; }

    // Ignores the first capture with this fingerprint (or one of alsoFingerprints) up
    // to `until`; replaces any earlier suppression.
    void suppress(const QString &fingerprint, const QDateTime &until,
        const QStringList &alsoFingerprints = {});

    // From now on captures are fingerprinted, checked against our own write and
    // recorded on a thread of their own, through a second connection to the
    // repository's database, one at a time and in the order they were taken; each is
    // announced through the repository and settled on this thread once it is stored.
    // A large capture then never holds up the main thread. Fails, changing nothing,
    // for a history in memory. Should the thread find it cannot open the database,
    // the captures waiting and all later ones are recorded on the main thread.
    [[nodiscard]] Result<void> recordOffMainThread();
    // Ends recording off the main thread: the capture being recorded there is finished
    // and settled, and those still waiting are recorded here, so that nothing taken
    // is stored after this returns. For the end of the run (the history may be
    // cleared next).
    void finishRecording();

    // One polling step; reports the repository's error, which the loop discards. A
    // capture the repository cannot take because another process holds the database
    // is kept and tried again shortly, in order, rather than lost. Recording off the
    // main thread, the step only takes the change; what becomes of it is logged.
    Result<void> poll(const QDateTime &now);

    [[nodiscard]] qint64 lastChangeCount() const { return m_lastChangeCount; }
    [[nodiscard]] const std::optional<Suppression> &suppression() const { return m_suppression; }

    // Captures kept while another process held the database (or, recording off the
    // main thread, not yet settled), oldest first.
    [[nodiscard]] qsizetype pendingCount() const { return qsizetype(m_pending.size()); }
    // Whether those captures wait because another process holds the database, rather
    // than for their turn to be recorded.
    [[nodiscard]] bool isHeldUp() const { return !m_pending.empty() && m_heldUp; }

    // How often kept captures are tried again, and how many are kept at most.
    static constexpr std::chrono::milliseconds retryInterval {250};
    static constexpr std::size_t maximumPending = 256;
    // The longest wait between timed polls while announcements arrive.
    static constexpr std::chrono::milliseconds longestInterval {std::chrono::minutes(5)};

Q_SIGNALS:
    // What became of a change the monitor took: the item it was recorded as (a new
    // one, or the one it refreshed), or nothing when it was not recorded (refused,
    // nothing recordable, the echo of our own write, a failure). A change kept while
    // the history was busy settles when it is recorded or lost.
    void changeSettled(qint64 changeCount, const std::optional<ClipboardItem> &item);
    // A capture was lost to the history (a full disk, a damaged database) after the
    // last one was recorded: said once for a run of losses, which the log lists one
    // by one. Recording goes on with the next change either way.
    void recordingFailed(const Error &error);

private:
    // The suppression a capture was taken under, while it is not yet known whether the
    // capture is its echo; `number` tells one suppression from the next.
    struct EchoCheck
    {
        Suppression suppression;
        quint64 number = 0;
    };
    struct Pending
    {
        ParsedClipboard capture;
        // Empty until computed where the capture is recorded.
        QString fingerprint;
        QDateTime at;
        qint64 changeCount = 0;
        std::optional<EchoCheck> echoCheck = {};
    };
    // What recording a capture came to.
    struct Recorded
    {
        QString fingerprint;
        bool echo = false;
        Result<ClipboardItem> item = ClipboardItem();
        bool refreshed = false;
    };

    void tick();
    void pollNow();
    // The change as it is to be recorded; nothing when it is not to be.
    [[nodiscard]] std::optional<Pending> take(qint64 changeCount, const QDateTime &now);
    [[nodiscard]] Result<ClipboardItem> record(const Pending &capture);
    // Behind those waiting, or lost when too many wait; off the main thread it is sent
    // in its turn, on it tried again shortly.
    void keep(Pending capture);
    // Records what waits here, oldest first, until the history is busy.
    void recordPending();
    void lose(const Error &error);
    void retry();
    // Off the main thread: sends the oldest capture to be recorded unless one is away.
    void sendOldest();
    // The oldest capture as it is to be recorded now.
    [[nodiscard]] Pending oldestToRecord() const;
    // The thread cannot open the history: from now on captures are recorded here.
    void recordHere(const Error &error);
    // `announce`: recorded through the other connection, which announced nothing here.
    void settleOldest(const Recorded &recorded, bool announce = true);
    // Wherever the capture is recorded: the fingerprint, the echo check, the record.
    [[nodiscard]] static Recorded recordCapture(
        HistoryRepository &repository, const Pending &capture);

    PasteboardReading &m_pasteboard;
    HistoryRepository &m_repository;
    SettingsProvider m_settings;
    ClipboardParser m_parser;
    PrivacyFilter m_privacyFilter;
    Clock m_clock;
    qint64 m_lastChangeCount = 0;
    std::optional<Suppression> m_suppression;
    quint64 m_suppressionNumber = 0;
    // The last suppression a settled capture was found to be the echo of.
    quint64 m_consumedSuppression = 0;
    // Owned by the monitor: it dies with it, so the loop never keeps a released
    // monitor alive.
    QTimer m_timer;
    QTimer m_retry;
    std::deque<Pending> m_pending;
    std::chrono::milliseconds m_interval {0};
    std::chrono::milliseconds m_currentInterval {0};
    // Cleared when a timed poll found a change no announcement told of.
    bool m_trustAnnouncements = false;
    // The first poll of a started loop takes what came before: no announcement missed.
    bool m_catchingUp = false;
    bool m_running = false;
    // Since the last capture that was recorded, one was lost.
    bool m_losing = false;
    // The latest try to record found the database busy.
    bool m_heldUp = false;
    // Set when recording off the main thread.
    std::unique_ptr<HistoryThread> m_thread;
    bool m_sent = false;
};
