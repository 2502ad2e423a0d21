#include "capture/clipboardmonitor.h"

#include "capture/capturelog.h"
#include "persistence/historyrepository.h"

Q_LOGGING_CATEGORY(corvelCapture, "corvel.capture", QtInfoMsg)

ClipboardMonitor::ClipboardMonitor(PasteboardReading &pasteboard, HistoryRepository &repository,
    SettingsProvider settings, PrivacyFilter privacyFilter, Clock clock, QObject *parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_repository(repository)
    , m_settings(std::move(settings))
    , m_privacyFilter(std::move(privacyFilter))
    , m_clock(std::move(clock))
    , m_lastChangeCount(pasteboard.changeCount())
    , m_timer(this)
    , m_retry(this)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClipboardMonitor::tick);
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryInterval);
    connect(&m_retry, &QTimer::timeout, this, &ClipboardMonitor::recordPending);
    // A reader that announces its changes is read at once; the polling stays as a
    // safety net for one that cannot.
    m_pasteboard.setChangeHandler([this] {
        if (!m_running)
            return;
        m_trustAnnouncements = true;
        pollNow();
    });
}

ClipboardMonitor::~ClipboardMonitor()
{
    m_pasteboard.setChangeHandler({});
}

void ClipboardMonitor::start(std::chrono::milliseconds interval)
{
    if (m_running)
        return;
    m_running = true;
    m_interval = interval;
    m_currentInterval = interval;
    m_trustAnnouncements = m_pasteboard.announcesChanges();
    m_catchingUp = true;
    m_timer.start(0);
}

void ClipboardMonitor::stop()
{
    m_running = false;
    m_timer.stop();
}

void ClipboardMonitor::suppress(
    const QString &fingerprint, const QDateTime &until, const QStringList &alsoFingerprints)
{
    m_suppression = Suppression {fingerprint, until, alsoFingerprints};
}

void ClipboardMonitor::tick()
{
    const qint64 before = m_lastChangeCount;
    pollNow();
    if (!m_running)
        return;
    if (m_lastChangeCount != before && !m_catchingUp)
        m_trustAnnouncements = false;
    m_catchingUp = false;
    // An idle desktop then wakes Corvel only every few minutes.
    m_currentInterval = m_trustAnnouncements
        ? std::min<std::chrono::milliseconds>(2 * m_currentInterval, longestInterval)
        : m_interval;
    m_timer.start(m_currentInterval);
}

void ClipboardMonitor::pollNow()
{
    // A failed capture is not retried: its change is already consumed.
    if (const auto polled = poll(m_clock()); !polled)
        qCWarning(corvelCapture, "A capture was not recorded: %s",
            qUtf8Printable(polled.error().description()));
}

Result<void> ClipboardMonitor::poll(const QDateTime &now)
{
    const qint64 changeCount = m_pasteboard.changeCount();
    if (changeCount == m_lastChangeCount)
        return {};
    m_lastChangeCount = changeCount;

    std::optional<Pending> capture = take(changeCount, now);
    if (!capture) {
        Q_EMIT changeSettled(changeCount, std::nullopt);
        return {};
    }
    // Behind the captures still waiting for the database, so that the order stays.
    if (!m_pending.empty()) {
        keep(std::move(*capture));
        return {};
    }
    const auto recorded = record(*capture);
    if (!recorded && recorded.error().kind() == Error::Kind::busy) {
        keep(std::move(*capture));
        return {};
    }
    Q_EMIT changeSettled(
        changeCount, recorded ? std::optional<ClipboardItem>(*recorded) : std::nullopt);
    if (!recorded) {
        lose(recorded.error());
        return std::unexpected(recorded.error());
    }
    return {};
}

std::optional<ClipboardMonitor::Pending> ClipboardMonitor::take(
    qint64 changeCount, const QDateTime &now)
{
    const std::optional<PasteboardSnapshot> snapshot = m_pasteboard.snapshot();
    if (!snapshot)
        return std::nullopt;
    const std::optional<ParsedClipboard> parsed = m_parser.parse(*snapshot);
    if (!parsed)
        return std::nullopt;
    if (const PrivacyVerdict verdict = m_privacyFilter.evaluate(*parsed, m_settings());
        verdict != PrivacyVerdict::allowed) {
        qCDebug(corvelCapture, "Change %lld not recorded: %s", changeCount,
            qUtf8Printable(rawValue(verdict)));
        return std::nullopt;
    }

    const QString fingerprint = ClipboardParser::fingerprint(*parsed);
    if (m_suppression && m_suppression->until >= now) {
        if (m_suppression->fingerprint == fingerprint
            || m_suppression->alsoFingerprints.contains(fingerprint)) {
            m_suppression.reset();
            return std::nullopt;
        }
    } else if (m_suppression) {
        m_suppression.reset();
    }
    return Pending {*parsed, fingerprint, now, changeCount};
}

Result<ClipboardItem> ClipboardMonitor::record(const Pending &capture)
{
    auto recorded = m_repository.record(capture.capture, capture.fingerprint, capture.at);
    if (!recorded)
        return recorded;
    m_losing = false;
    qCDebug(corvelCapture, "Change %lld recorded as item %s", capture.changeCount,
        qUtf8Printable(recorded->id.toString(QUuid::WithoutBraces)));
    return recorded;
}

void ClipboardMonitor::keep(Pending capture)
{
    if (m_pending.size() >= maximumPending) {
        qCWarning(corvelCapture, "The history has been busy for too long; change %lld is lost",
            capture.changeCount);
        Q_EMIT changeSettled(capture.changeCount, std::nullopt);
        lose(Error(Error::Kind::busy, QStringLiteral("busy for too long")));
        return;
    }
    qCInfo(corvelCapture, "The history is busy; change %lld is kept to be recorded later",
        capture.changeCount);
    m_pending.push_back(std::move(capture));
    if (!m_retry.isActive())
        m_retry.start();
}

void ClipboardMonitor::recordPending()
{
    while (!m_pending.empty()) {
        const auto recorded = record(m_pending.front());
        if (!recorded && recorded.error().kind() == Error::Kind::busy) {
            m_retry.start();
            return;
        }
        if (!recorded)
            qCWarning(corvelCapture, "A capture was not recorded: %s",
                qUtf8Printable(recorded.error().description()));
        const qint64 changeCount = m_pending.front().changeCount;
        m_pending.pop_front();
        Q_EMIT changeSettled(
            changeCount, recorded ? std::optional<ClipboardItem>(*recorded) : std::nullopt);
        if (!recorded)
            lose(recorded.error());
    }
}

void ClipboardMonitor::lose(const Error &error)
{
    if (m_losing)
        return;
    m_losing = true;
    Q_EMIT recordingFailed(error);
}
