#pragma once

#include "model/clipboardsource.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a window says about the application behind it; every field may be missing.
struct ApplicationHints
{
    // Desktop-entry IDs are file names, and window classes are as short: a window
    // that names itself at greater length (in UTF-8 bytes) names no application.
    static constexpr qsizetype longestName = 255;

    std::optional<QString> gtkApplicationId;
    std::optional<QString> kdeDesktopFile;
    std::optional<QString> bamfDesktopFile;
    // A Wayland toplevel's app_id: by convention its desktop-entry ID, else a name
    // chosen as a WM_CLASS is.
    std::optional<QString> appId;
    // The two halves of WM_CLASS.
    QString wmClassInstance;
    QString wmClassName;
    std::optional<qint64> pid;

    friend bool operator==(const ApplicationHints &, const ApplicationHints &) = default;
};

// Tells which installed application a window belongs to, through the desktop entries
// under the XDG data folders. The folders are indexed on first use and re-indexed
// when one of them changes.
class DesktopEntryIndex final
{
public:
    // dataDirectories in precedence order ($XDG_DATA_HOME first); localeName as in
    // LC_MESSAGES ("zh_CN.UTF-8"); procRoot is where /proc is (tests point it elsewhere).
    DesktopEntryIndex(QStringList dataDirectories, QString localeName,
        QString procRoot = QStringLiteral("/proc"));

    // The folders and locale of the current environment.
    [[nodiscard]] static DesktopEntryIndex fromEnvironment();
    [[nodiscard]] static QStringList dataDirectoriesFromEnvironment();
    [[nodiscard]] static QString localeFromEnvironment();

    // The application of the active window; no window is an unknown application.
    [[nodiscard]] ClipboardSource resolve(const std::optional<ApplicationHints> &window);

    // The Icon= value of an installed application's entry: a theme icon name or an
    // absolute path. Nothing for an unknown application or one without an icon.
    [[nodiscard]] std::optional<QString> iconName(const QString &desktopEntryId);

    // The desktop-entry IDs of the installed applications, in ascending order: what
    // resolve() names an application by.
    [[nodiscard]] QStringList applicationIds();

private:
    struct Entry
    {
        QString id;
        QString name;
        QString startupWMClass;
        QString path;
        QString icon;
    };

    void refreshIfChanged();
    void rebuild();
    [[nodiscard]] std::optional<Entry> readEntry(const QString &path, const QString &id) const;
    [[nodiscard]] std::optional<Entry> entryForHint(const QString &hint) const;
    [[nodiscard]] std::optional<Entry> entryByStartupWMClass(const QString &wmClass) const;
    [[nodiscard]] std::optional<Entry> entryByFileName(const QString &wmClassName) const;
    [[nodiscard]] std::optional<QString> flatpakId(qint64 pid) const;
    [[nodiscard]] QString localised(const QHash<QString, QString> &group, const QString &key) const;

    QStringList m_dataDirectories;
    QStringList m_localeKeys;
    QString m_procRoot;
    bool m_built = false;
    // Entries by desktop-entry ID; the first folder that has an ID wins.
    QHash<QString, Entry> m_entries;
    // The IDs in precedence order, for matches that more than one entry could make.
    QStringList m_order;
    // Every applications/ folder (and the ones that did not exist) with its last change.
    QHash<QString, qint64> m_folderStamps;
};
