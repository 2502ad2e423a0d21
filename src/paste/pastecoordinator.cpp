#include "paste/pastecoordinator.h"

#include "paste/accessibilitycontrolling.h"
#include "paste/applicationtargeting.h"
#include "paste/pasteboardwriting.h"

namespace {

// The monitor sees the write well within this; a later copy of the same content by
// the user is recorded again.
constexpr qint64 suppressionSeconds = 2;

} // namespace

QString rawValue(PasteFallbackReason reason)
{
    switch (reason) {
    case PasteFallbackReason::accessibilityPermissionMissing:
        return QStringLiteral("accessibilityPermissionMissing");
    case PasteFallbackReason::targetUnavailable:
        return QStringLiteral("targetUnavailable");
    case PasteFallbackReason::activationFailed:
        return QStringLiteral("activationFailed");
    case PasteFallbackReason::keyEventFailed:
        return QStringLiteral("keyEventFailed");
    }
    return {};
}

QString PasteResult::toString() const
{
    switch (m_case) {
    case Case::pasted:
        return QStringLiteral("pasted");
    case Case::copied:
        return QStringLiteral("copied");
    case Case::copiedOnly:
        return QStringLiteral("copiedOnly(") + rawValue(*m_reason) + QLatin1Char(')');
    case Case::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

PasteCoordinator::PasteCoordinator(PasteboardWriting &pasteboard,
    AccessibilityControlling &accessibility, std::function<void()> closeOverlay,
    SuppressWrite suppressWrite, Clock clock)
    : m_pasteboard(pasteboard)
    , m_accessibility(accessibility)
    , m_closeOverlay(std::move(closeOverlay))
    , m_suppressWrite(std::move(suppressWrite))
    , m_clock(std::move(clock))
{ }

void PasteCoordinator::paste(const ClipboardItem &item, bool plainText, bool copyOnly,
    ApplicationTargeting *target, Finished finished)
{
    if (Finished superseded = std::exchange(m_waiting, {}))
        superseded(PasteResult::copiedOnly(PasteFallbackReason::activationFailed));
    const auto finish = [&finished](const PasteResult &result) {
        if (finished)
            finished(result);
    };

    // Before the write, so that the monitor cannot see it first: the item's own
    // fingerprint, and that of the form written when it reads back otherwise (a plain
    // text, a converted image), so that pasting never adds a new item.
    if (m_suppressWrite) {
        QStringList written;
        if (const auto fingerprint = m_pasteboard.writtenFingerprint(item.payload, plainText);
            fingerprint && *fingerprint != item.fingerprint)
            written.append(*fingerprint);
        m_suppressWrite(item.fingerprint, m_clock().addSecs(suppressionSeconds), written);
    }
    if (!m_pasteboard.write(item.payload, plainText))
        return finish(PasteResult::unavailable());
    if (m_closeOverlay)
        m_closeOverlay();
    if (copyOnly)
        return finish(PasteResult::copied());
    if (!m_accessibility.isTrusted()) {
        if (!m_hasRequestedAccessibilityPermission) {
            m_hasRequestedAccessibilityPermission = true;
            m_accessibility.requestPermission();
        }
        return finish(PasteResult::copiedOnly(PasteFallbackReason::accessibilityPermissionMissing));
    }
    if (!target || target->isTerminated())
        return finish(PasteResult::copiedOnly(PasteFallbackReason::targetUnavailable));

    m_waiting = std::move(finished);
    const quint64 attempt = ++m_attempt;
    // Terminals paste with keys of their own; the text goes in exactly as recorded,
    // never typed, so that their protection of pasted text holds.
    const PasteChord chord = pasteChordFor(target->applicationClasses(), m_terminalClasses);
    target->activate([this, alive = std::weak_ptr<int>(m_alive), attempt, chord,
                         payload = item.payload, plainText](bool ready) {
        if (alive.expired() || attempt != m_attempt || !m_waiting)
            return;
        const Finished waiting = std::exchange(m_waiting, {});
        if (!ready) {
            waiting(PasteResult::copiedOnly(PasteFallbackReason::activationFailed));
            return;
        }
        // Shift+Insert pastes PRIMARY: it holds the same content by then.
        if (chord == PasteChord::shiftInsert && !m_pasteboard.writePrimary(payload, plainText)) {
            waiting(PasteResult::copiedOnly(PasteFallbackReason::keyEventFailed));
            return;
        }
        // The key goes at once: the target is in front now.
        if (!m_accessibility.postPasteShortcut(chord))
            waiting(PasteResult::copiedOnly(PasteFallbackReason::keyEventFailed));
        else
            waiting(PasteResult::pasted());
    });
}
