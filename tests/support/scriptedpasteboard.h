#pragma once

#include "capture/pasteboardreading.h"

// A clipboard whose content the test sets directly, for logic that must be driven
// copy by copy at chosen instants; the X11 reader has its own tests against real owners.
class ScriptedPasteboard final : public PasteboardReading
{
public:
    [[nodiscard]] qint64 changeCount() const override
    {
        ++changeCountReads;
        return count;
    }
    [[nodiscard]] std::optional<PasteboardSnapshot> snapshot() override { return current; }
    [[nodiscard]] bool announcesChanges() const override { return announces; }
    void setKeptChange(std::optional<qint64> changeCount) override { keptChange = changeCount; }

    void copy(const PasteboardSnapshot &snapshot)
    {
        current = snapshot;
        ++count;
        if (announces)
            announceChange();
    }
    void copyText(const QString &text,
        const QString &bundleIdentifier = QStringLiteral("org.example.Editor"),
        const QSet<QString> &declaredTypes = {})
    {
        PasteboardSnapshot snapshot;
        snapshot.text = text;
        snapshot.declaredTypes = declaredTypes;
        snapshot.source = ClipboardSource {bundleIdentifier, QStringLiteral("Editor")};
        copy(snapshot);
    }

    // The application that owned the content behind that change quit.
    void ownerQuits(qint64 changeCount) { announceOwnerGone(changeCount); }

    qint64 count = 0;
    // What the keeper last said it would keep.
    std::optional<qint64> keptChange;
    // Off by default: most tests poll by hand at chosen instants.
    bool announces = false;
    std::optional<PasteboardSnapshot> current = PasteboardSnapshot {};
    mutable int changeCountReads = 0;
};
