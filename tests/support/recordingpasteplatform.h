/*
 * Lets a test script how the collaborators of a paste behave and compare the steps they were asked
 * for. Each double returns the flag the test has set, and the defaults describe a paste that
 * nothing hinders. The list of calls is held by reference, so it must outlive the doubles.
 */
#pragma once

#include "paste/accessibilitycontrolling.h"
#include "paste/applicationtargeting.h"
#include "paste/pasteboardwriting.h"

#include <QStringList>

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
        // Questions are logged like actions; a const method can do so because the list is a
        // reference.
        m_calls.append(QStringLiteral("isTrusted"));
        return trusted;
    }
    void requestPermission() override { m_calls.append(QStringLiteral("requestPermission")); }
    bool postPasteShortcut() override
    {
        m_calls.append(QStringLiteral("postPasteShortcut"));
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

    bool isTerminated() const override
    {
        m_calls.append(QStringLiteral("isTerminated"));
        return terminated;
    }
    bool activate() override
    {
        m_calls.append(QStringLiteral("activate"));
        return activates;
    }

private:
    QStringList &m_calls;
};
