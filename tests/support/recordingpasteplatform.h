#pragma once

#include "paste/accessibilitycontrolling.h"
#include "paste/applicationtargeting.h"
#include "paste/pasteboardwriting.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

// Every double writes its calls, with their arguments, into one shared list, so that
// a test sees the order of the steps across collaborators.
class RecordingPasteboard final : public PasteboardWriting
{
public:
    explicit RecordingPasteboard(QStringList &calls)
        : m_calls(calls)
    { }

    // Changes only the returned value: a failing write is still logged and kept in written.
    bool succeeds = true;
    // What was asked to be written, in order.
    QList<ClipboardPayload> written;

    bool write(const ClipboardPayload &payload, bool plainText) override
    {
        written.append(payload);
        // A kind numbered 2 is logged as "write(2)", or "write(2, plain)" for plain text, so
        // expected lists depend on the order of the enumerators.
        m_calls.append(QStringLiteral("write(%1%2)")
                           .arg(int(payload.kind()))
                           .arg(plainText ? QStringLiteral(", plain") : QString()));
        return succeeds;
    }

    bool writePrimary(const ClipboardPayload &payload, bool plainText) override
    {
        m_calls.append(QStringLiteral("writePrimary(%1%2)")
                           .arg(int(payload.kind()))
                           .arg(plainText ? QStringLiteral(", plain") : QString()));
        return succeeds;
    }

private:
    QStringList &m_calls;
};

class RecordingAccessibility final : public AccessibilityControlling
{
public:
    explicit RecordingAccessibility(QStringList &calls)
        : m_calls(calls)
    { }

    bool trusted = true;
    bool posts = true;

    bool isTrusted() const override
    {
        m_calls.append(QStringLiteral("isTrusted"));
        return trusted;
    }
    void requestPermission() override { m_calls.append(QStringLiteral("requestPermission")); }
    bool postPasteShortcut(PasteChord chord) override
    {
        m_calls.append(chord == PasteChord::ctrlV
                ? QStringLiteral("postPasteShortcut")
                : QStringLiteral("postPasteShortcut(%1)").arg(rawValue(chord)));
        return posts;
    }

private:
    QStringList &m_calls;
};

class RecordingTarget final : public ApplicationTargeting
{
public:
    explicit RecordingTarget(QStringList &calls)
        : m_calls(calls)
    { }

    bool terminated = false;
    bool activates = true;
    QStringList classes;
    // Answers the activation at once, or this much later from the event loop.
    std::optional<std::chrono::milliseconds> answerAfter;

    QStringList applicationClasses() const override { return classes; }

    bool isTerminated() const override
    {
        m_calls.append(QStringLiteral("isTerminated"));
        return terminated;
    }
    void activate(Activated activated) override
    {
        m_calls.append(QStringLiteral("activate"));
        if (!answerAfter) {
            activated(activates);
            return;
        }
        QTimer::singleShot(*answerAfter, &m_context,
            [this, activated = std::move(activated)] { activated(activates); });
    }

private:
    QStringList &m_calls;
    // A late answer never comes once the target is gone.
    QObject m_context;
};
