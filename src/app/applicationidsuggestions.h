#pragma once

#include "platform/freedesktop/desktopentryindex.h"

#include <QList>
#include <QStringList>

class HistoryRepository;

// What the ignored-applications field offers: the installed applications, the sources
// found in the history (none without one) and the applications running now (Corvel's
// own windows aside), each once, in ascending order. Reads the installed entries and
// the whole history; not for anything that runs often.
[[nodiscard]] QStringList applicationIdSuggestions(DesktopEntryIndex &desktopEntries,
    HistoryRepository *repository, const QList<ApplicationHints> &running = {});
