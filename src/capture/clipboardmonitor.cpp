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
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClipboardMonitor::tick);
    // A reader that announces its changes is read at once; the polling stays as a
    // safety net for one that cannot.
    m_pasteboard.setChangeHandler([this] {
        if (m_running)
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
    pollNow();
    if (m_running)
        m_timer.start(m_interval);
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

    const std::optional<PasteboardSnapshot> snapshot = m_pasteboard.snapshot();
    if (!snapshot)
        return {};
    const std::optional<ParsedClipboard> parsed = m_parser.parse(*snapshot);
    if (!parsed)
        return {};
    if (const PrivacyVerdict verdict = m_privacyFilter.evaluate(*parsed, m_settings());
        verdict != PrivacyVerdict::allowed) {
        qCDebug(corvelCapture, "Change %lld not recorded: %s", changeCount,
            qUtf8Printable(rawValue(verdict)));
        return {};
    }

    const QString fingerprint = ClipboardParser::fingerprint(*parsed);
    if (m_suppression && m_suppression->until >= now) {
        if (m_suppression->fingerprint == fingerprint
            || m_suppression->alsoFingerprints.contains(fingerprint)) {
            m_suppression.reset();
            return {};
        }
    } else if (m_suppression) {
        m_suppression.reset();
    }

    const auto recorded = m_repository.record(*parsed, fingerprint, now);
    if (!recorded)
        return std::unexpected(recorded.error());
    qCDebug(corvelCapture, "Change %lld recorded as item %s", changeCount,
        qUtf8Printable(recorded->id.toString(QUuid::WithoutBraces)));
    return {};
}
