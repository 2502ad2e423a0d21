#pragma once

#include <QStringList>

class DesktopEntryIndex;
class HistoryRepository;

// What the ignored-applications field offers: the installed applications and the
// sources found in the history (none without one), each once, in ascending order.
// Reads the installed entries and the whole history; not for anything that runs often.
[[nodiscard]] QStringList applicationIdSuggestions(
    DesktopEntryIndex &desktopEntries, HistoryRepository *repository);
