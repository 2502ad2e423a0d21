/*
 * Merges ids from the desktop entries, the running windows and the stored history into one list,
 * put in order only once all have been added.
 */
#include "app/applicationidsuggestions.h"

#include "app/applog.h"
#include "persistence/historyrepository.h"

#include <QCoreApplication>

QStringList applicationIdSuggestions(DesktopEntryIndex &desktopEntries,
    HistoryRepository *repository, const QList<ApplicationHints> &running)
{
    QStringList ids = desktopEntries.applicationIds();
    // Named as a copy from them would be recorded, so that ignoring one takes.
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (const ApplicationHints &window : running) {
        if (window.pid == ownPid)
            continue;
        // A window that resolves to no id, or to an empty one, adds nothing.
        if (auto id = desktopEntries.resolve(window).bundleIdentifier; id && !id->isEmpty())
            ids.append(*id);
    }
    // A failed read costs only the history's ids: those gathered above are still returned.
    if (repository) {
        if (auto sources = repository->fetchSourceBundleIdentifiers())
            ids.append(*sources);
        else
            qCWarning(corvelApp, "The history's applications could not be listed: %s",
                qUtf8Printable(sources.error().description()));
    }
    ids.sort();
    // Keeps the first of equal ids, so the sorted order stands; ids differing in case both stay.
    ids.removeDuplicates();
    return ids;
}
