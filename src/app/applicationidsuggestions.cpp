#include "app/applicationidsuggestions.h"

#include "app/applog.h"
#include "persistence/historyrepository.h"
#include "platform/freedesktop/desktopentryindex.h"

QStringList applicationIdSuggestions(
    DesktopEntryIndex &desktopEntries, HistoryRepository *repository)
{
    QStringList ids = desktopEntries.applicationIds();
    if (repository) {
        if (auto sources = repository->fetchSourceBundleIdentifiers())
            ids.append(*sources);
        else
            qCWarning(corvelApp, "The history's applications could not be listed: %s",
                qUtf8Printable(sources.error().description()));
    }
    ids.sort();
    ids.removeDuplicates();
    return ids;
}
