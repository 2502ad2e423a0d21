#pragma once

#include "paste/pastecoordinator.h"
#include "shortcuts/shortcutmanager.h"

#include <QTest>

#include <optional>

// The outcome of a shortcut change, once the registrar has answered.
inline UpdateOutcome updateAndWait(
    ShortcutManager &manager, ShortcutAction action, const Shortcut &shortcut)
{
    std::optional<UpdateOutcome> outcome;
    manager.update(action, shortcut, [&outcome](const UpdateOutcome &answer) { outcome = answer; });
    if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 5000))
        qFatal("the shortcut change was never answered");
    return *outcome;
}

// The result of a paste, once the target has answered.
inline PasteResult pasteAndWait(PasteCoordinator &coordinator, const ClipboardItem &item,
    bool plainText, bool copyOnly, ApplicationTargeting *target)
{
    std::optional<PasteResult> result;
    coordinator.paste(item, plainText, copyOnly, target,
        [&result](const PasteResult &finished) { result = finished; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 5000))
        qFatal("the paste never finished");
    return *result;
}
