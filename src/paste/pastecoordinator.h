#pragma once

#include "model/clipboarditem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AccessibilityControlling;
class ApplicationTargeting;
class PasteboardWriting;

// Why an automatic paste fell back to leaving the item on the clipboard.
enum class PasteFallbackReason {
    accessibilityPermissionMissing,
    targetUnavailable,
    activationFailed,
    keyEventFailed,
};

[[nodiscard]] QString rawValue(PasteFallbackReason reason);

// How far a paste got.
class PasteResult final
{
public:
    enum class Case {
        // On the clipboard, and the paste key was posted to the target.
        pasted,
        // On the clipboard; the user copies only.
        copied,
        // On the clipboard; pasting was wanted but could not be done.
        copiedOnly,
        // Not written: the content is gone; the clipboard is unchanged.
        unavailable,
    };

    [[nodiscard]] static PasteResult pasted() { return PasteResult(Case::pasted); }
    [[nodiscard]] static PasteResult copied() { return PasteResult(Case::copied); }
    [[nodiscard]] static PasteResult copiedOnly(PasteFallbackReason reason)
    {
        return PasteResult(Case::copiedOnly, reason);
    }
    [[nodiscard]] static PasteResult unavailable() { return PasteResult(Case::unavailable); }

    [[nodiscard]] Case kind() const { return m_case; }
    // Present exactly for copiedOnly.
    [[nodiscard]] std::optional<PasteFallbackReason> reason() const { return m_reason; }

    // The case name, with the reason for copiedOnly: "copiedOnly(targetUnavailable)".
    [[nodiscard]] QString toString() const;

    friend bool operator==(const PasteResult &, const PasteResult &) = default;

private:
    explicit PasteResult(Case kind, std::optional<PasteFallbackReason> reason = std::nullopt)
        : m_case(kind)
        , m_reason(reason)
    { }

    Case m_case;
    std::optional<PasteFallbackReason> m_reason;
};

// Carries out one paste: the item onto the clipboard, then, unless the user copies
// only, the target back to the front and the paste key posted to it. It asks for the
// accessibility permission at most once in its life, which is once per run.
class PasteCoordinator final
{
public:
    using Clock = std::function<QDateTime()>;
    // The item's fingerprint, until when, and the fingerprints of the form written where
    // it can read back differently.
    using SuppressWrite = std::function<void(
        const QString &fingerprint, const QDateTime &until, const QStringList &written)>;

    // The writer and the accessibility client must outlive the coordinator.
    PasteCoordinator(PasteboardWriting &pasteboard, AccessibilityControlling &accessibility,
        std::function<void()> closeOverlay, SuppressWrite suppressWrite,
        Clock clock = &QDateTime::currentDateTimeUtc);

    // Called once with the result, on the main thread.
    using Finished = std::function<void(const PasteResult &)>;

    // Main thread. No step waits for another, except that the paste key waits until the
    // target is really in front; that wait is the event loop's, and finished is called
    // once the target has answered (before paste returns when no activation is needed).
    // The target must stay alive until then. A paste made while an earlier one still
    // waits for its target ends the earlier one as activationFailed at once: the
    // clipboard holds the new item by then.
    void paste(const ClipboardItem &item, bool plainText, bool copyOnly,
        ApplicationTargeting *target, Finished finished);

    // The classes the user named as terminals, besides the known ones: pasted into with
    // Shift+Insert.
    void setTerminalClasses(QStringList classes) { m_terminalClasses = std::move(classes); }

    [[nodiscard]] bool hasRequestedAccessibilityPermission() const
    {
        return m_hasRequestedAccessibilityPermission;
    }

private:
    PasteboardWriting &m_pasteboard;
    AccessibilityControlling &m_accessibility;
    std::function<void()> m_closeOverlay;
    SuppressWrite m_suppressWrite;
    Clock m_clock;
    bool m_hasRequestedAccessibilityPermission = false;
    QStringList m_terminalClasses;
    // The paste waiting for its target, if any, and its number.
    Finished m_waiting;
    quint64 m_attempt = 0;
    // Tells an answer that comes after the coordinator has gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
