#include "platform/freedesktop/desktopentryindex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

using Group = QHash<QString, QString>;

// Decodes the escapes of a string value: "a\sb" becomes "a b". Any other escaped character stands
// for itself, so "\;" becomes ";", and a lone backslash at the very end is kept.
QString unescaped(QStringView value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            result.append(u' ');
            break;
        case 'n':
            result.append(u'\n');
            break;
        case 't':
            result.append(u'\t');
            break;
        case 'r':
            result.append(u'\r');
            break;
        default:
            result.append(value[i]);
        }
    }
    return result;
}

// One group of a desktop-entry style file. Keys keep their "[locale]" suffix, which
// an INI reader such as QSettings would mangle.
Group readGroup(const QString &path, QStringView wanted)
{
    QFile file(path);
    // Desktop entries are small; anything huge is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    Group group;
    bool inside = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The header after the wanted group ends the scan, so the remaining groups, such as
        // desktop actions, cannot add keys or override any.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            if (inside)
                break;
            inside = line.sliced(1, line.size() - 2) == wanted;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Lines without "=" or with nothing before it are skipped; a value may itself contain "=",
        // as only the first one splits.
        if (!inside || equals <= 0)
            continue;
        const QString key = line.first(equals).trimmed().toString();
        // The first occurrence of a key counts.
        if (!group.contains(key))
            group.insert(key, unescaped(line.sliced(equals + 1).trimmed()));
    }
    return group;
}

// Nanoseconds since the epoch of the folder's last change; -1 when it does not exist.
qint64 folderStamp(const QString &path)
{
    struct stat info
    { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

QString applicationsFolder(const QString &dataDirectory)
{
    // Cleaning removes doubled slashes: "/usr/share/" gives "/usr/share/applications".
    // entryForHint() compares path prefixes against this form.
    return QDir::cleanPath(dataDirectory + QStringLiteral("/applications"));
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(
    QStringList dataDirectories, QString localeName, QString procRoot)
    : m_dataDirectories(std::move(dataDirectories))
    , m_procRoot(std::move(procRoot))
{
    // lang_COUNTRY.ENCODING@MODIFIER is looked up as lang_COUNTRY@MODIFIER,
    // lang_COUNTRY, lang@MODIFIER, lang, in that order.
    QString locale = localeName;
    QString modifier;
    // The modifier is cut off before the encoding, because truncating at the dot would drop it as
    // well. "sr_RS.UTF-8@latin" leaves "sr_RS" and "latin", and so the keys sr_RS@latin, sr_RS,
    // sr@latin and sr.
    if (const qsizetype at = locale.indexOf(u'@'); at >= 0) {
        modifier = locale.sliced(at + 1);
        locale.truncate(at);
    }
    if (const qsizetype dot = locale.indexOf(u'.'); dot >= 0)
        locale.truncate(dot);
    // These locales mean untranslated text: the key list stays empty and localised() goes straight
    // to the plain key.
    if (locale.isEmpty() || locale == u"C" || locale == u"POSIX")
        return;
    const qsizetype underscore = locale.indexOf(u'_');
    const QString language = underscore >= 0 ? locale.first(underscore) : locale;
    if (!modifier.isEmpty() && underscore >= 0)
        m_localeKeys.append(locale + u'@' + modifier);
    if (underscore >= 0)
        m_localeKeys.append(locale);
    if (!modifier.isEmpty())
        m_localeKeys.append(language + u'@' + modifier);
    m_localeKeys.append(language);
}

DesktopEntryIndex DesktopEntryIndex::fromEnvironment()
{
    return DesktopEntryIndex(dataDirectoriesFromEnvironment(), localeFromEnvironment());
}

QStringList DesktopEntryIndex::dataDirectoriesFromEnvironment()
{
    QStringList directories;
    // Paths are compared in cleaned form, so "/usr/share/" and "/usr/share" count once, at the
    // earlier and therefore stronger position.
    const auto add = [&directories](const QString &path) {
        // Relative entries are invalid and ignored, as the base-directory rules say.
        if (QDir::isAbsolutePath(path) && !directories.contains(QDir::cleanPath(path)))
            directories.append(QDir::cleanPath(path));
    };
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    add(home);
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share/:/usr/share/");
    for (const QString &dir : dirs.split(u':', Qt::SkipEmptyParts))
        add(dir);
    return directories;
}

QString DesktopEntryIndex::localeFromEnvironment()
{
    // The first variable that is set and not empty decides; LC_ALL overrides the other two.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString DesktopEntryIndex::localised(const Group &group, const QString &key) const
{
    // An empty translation is passed over like a missing one, so the next, less specific locale
    // gets its turn.
    for (const QString &locale : m_localeKeys) {
        const QString value = group.value(key + u'[' + locale + u']');
        if (!value.isEmpty())
            return value;
    }
    return group.value(key);
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::readEntry(
    const QString &path, const QString &id) const
{
    const Group group = readGroup(path, u"Desktop Entry");
    // An empty group covers a file that cannot be opened, is too large or lacks the group. An
    // entry without a Type is still accepted below.
    if (group.isEmpty() || group.value(QStringLiteral("Hidden")) == u"true")
        return std::nullopt;
    const QString type = group.value(QStringLiteral("Type"));
    if (!type.isEmpty() && type != u"Application")
        return std::nullopt;
    return Entry {id, localised(group, QStringLiteral("Name")),
        group.value(QStringLiteral("StartupWMClass")), path, group.value(QStringLiteral("Icon"))};
}

void DesktopEntryIndex::rebuild()
{
    m_entries.clear();
    m_order.clear();
    m_folderStamps.clear();
    QSet<QString> seen;
    for (const QString &dataDirectory : std::as_const(m_dataDirectories)) {
        const QString root = applicationsFolder(dataDirectory);
        // Stamps are taken before the files are listed, so a change made during the scan differs
        // from the stored stamp and causes another rebuild. A missing folder is stored as -1 and
        // noticed once it appears.
        m_folderStamps.insert(root, folderStamp(root));
        QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            // Subfolders need stamps of their own: adding a file changes the time of the folder
            // directly holding it, not of the folders above.
            const QString folder = folders.next();
            m_folderStamps.insert(folder, folderStamp(folder));
        }

        QStringList ids;
        QHash<QString, QString> paths;
        QDirIterator files(
            root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QString relative = QDir(root).relativeFilePath(path);
            relative.chop(qsizetype(sizeof(".desktop") - 1));
            // The ID is the path below applications/ with dashes for slashes: "kde/foo.desktop"
            // becomes "kde-foo".
            const QString id = relative.replace(u'/', u'-');
            ids.append(id);
            paths.insert(id, path);
        }
        // Directory iteration has no guaranteed order; sorting keeps m_order, and with it the
        // choice between equal matches, the same from one rebuild to the next.
        ids.sort();
        for (const QString &id : std::as_const(ids)) {
            // A folder earlier in the list shadows the same ID further on, also when
            // its entry is hidden (the user "deleted" a system entry).
            if (seen.contains(id))
                continue;
            // Marked before the entry is read, so that a hidden or unusable one still blocks the
            // same ID in later folders.
            seen.insert(id);
            if (const auto entry = readEntry(paths.value(id), id)) {
                m_entries.insert(id, *entry);
                m_order.append(id);
            }
        }
    }
    m_built = true;
}

void DesktopEntryIndex::refreshIfChanged()
{
    bool changed = !m_built;
    // Stops at the first folder that differs, since one difference is enough to rebuild
    // everything.
    for (auto it = m_folderStamps.cbegin(); !changed && it != m_folderStamps.cend(); ++it)
        changed = folderStamp(it.key()) != it.value();
    if (changed)
        rebuild();
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::entryForHint(const QString &hint) const
{
    const QString value = hint.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    if (QDir::isAbsolutePath(value)) {
        // A path inside an indexed folder is reduced to its ID and looked up, so the entry that
        // takes precedence is returned even when the hint points at a shadowed copy further down
        // the list.
        const QString path = QDir::cleanPath(value);
        for (const QString &dataDirectory : m_dataDirectories) {
            const QString root = applicationsFolder(dataDirectory) + u'/';
            if (path.startsWith(root) && path.endsWith(u".desktop")) {
                QString id = path.sliced(root.size());
                id.chop(qsizetype(sizeof(".desktop") - 1));
                id.replace(u'/', u'-');
                if (const auto found = m_entries.find(id); found != m_entries.cend())
                    return *found;
            }
        }
        // A file outside the indexed folders still names its application.
        QString id = QFileInfo(path).fileName();
        if (!id.endsWith(u".desktop") || !QFileInfo(path).isFile())
            return std::nullopt;
        id.chop(qsizetype(sizeof(".desktop") - 1));
        // Read straight from the file and not added to the index; the ID is the bare file name
        // without its suffix.
        return readEntry(path, id);
    }
    QString id = value;
    // The suffix is optional in a hint: "org.kde.kate.desktop" and "org.kde.kate" find the same
    // entry.
    if (id.endsWith(u".desktop"))
        id.chop(qsizetype(sizeof(".desktop") - 1));
    if (const auto found = m_entries.find(id); found != m_entries.cend())
        return *found;
    return std::nullopt;
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::entryByStartupWMClass(
    const QString &wmClass) const
{
    // Entries without StartupWMClass store an empty string, so an empty class would match the
    // first of them.
    if (wmClass.isEmpty())
        return std::nullopt;
    // Walks m_order rather than the hash, so that of several entries with the same class the one
    // from the strongest folder wins.
    for (const QString &id : m_order) {
        const Entry &entry = m_entries[id];
        if (entry.startupWMClass.compare(wmClass, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::entryByFileName(
    const QString &wmClassName) const
{
    if (wmClassName.isEmpty())
        return std::nullopt;
    // Desktop-entry file names are commonly lower case while classes are often capitalised:
    // "Firefox" finds "firefox".
    if (const auto found = m_entries.find(wmClassName.toLower()); found != m_entries.cend())
        return *found;
    // A reverse-DNS ID whose last label is the class ("org.gnome.gedit" for "Gedit").
    for (const QString &id : m_order) {
        // For "org.gnome.gedit" the last dot is at 9 and the label compared is "gedit". An ID
        // without a dot gives -1 and is skipped.
        const qsizetype dot = id.lastIndexOf(u'.');
        if (dot > 0
            && QStringView(id).sliced(dot + 1).compare(wmClassName, Qt::CaseInsensitive) == 0)
            return m_entries[id];
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntryIndex::flatpakId(qint64 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const QString path
        = m_procRoot + u'/' + QString::number(pid) + QStringLiteral("/root/.flatpak-info");
    const QString name = readGroup(path, u"Application").value(QStringLiteral("name")).trimmed();
    // The process writes what its root holds: a name no application ID can be is none.
    if (name.isEmpty() || name.toUtf8().size() > ApplicationHints::longestName)
        return std::nullopt;
    return name;
}

std::optional<QString> DesktopEntryIndex::iconName(const QString &desktopEntryId)
{
    if (desktopEntryId.isEmpty())
        return std::nullopt;
    refreshIfChanged();
    // Looked up only after the refresh, because a rebuild clears the hash and would invalidate an
    // earlier iterator.
    const auto entry = m_entries.constFind(desktopEntryId);
    if (entry == m_entries.cend() || entry->icon.isEmpty())
        return std::nullopt;
    return entry->icon;
}

QStringList DesktopEntryIndex::applicationIds()
{
    refreshIfChanged();
    // Sorts a copy: m_order itself has to stay in precedence order for the matching methods.
    QStringList ids = m_order;
    ids.sort();
    return ids;
}

ClipboardSource DesktopEntryIndex::resolve(const std::optional<ApplicationHints> &window)
{
    if (!window)
        return ClipboardSource::unknown();
    refreshIfChanged();
    const ApplicationHints &hints = *window;
    // An app_id that names no entry is matched as a window class.
    const QString className = hints.appId && hints.wmClassName.trimmed().isEmpty()
        ? hints.appId->trimmed()
        : hints.wmClassName.trimmed();
    const QString fallbackName = className.isEmpty() ? ClipboardSource::unknownName() : className;
    const auto sourceOf = [&fallbackName](const Entry &entry) {
        return ClipboardSource {entry.id, entry.name.isEmpty() ? fallbackName : entry.name};
    };

    for (const auto &hint :
        {hints.gtkApplicationId, hints.kdeDesktopFile, hints.bamfDesktopFile, hints.appId}) {
        if (!hint)
            continue;
        if (const auto entry = entryForHint(*hint))
            return sourceOf(*entry);
    }
    for (const QString &wmClass : {className, hints.wmClassInstance.trimmed()}) {
        if (const auto entry = entryByStartupWMClass(wmClass))
            return sourceOf(*entry);
    }
    if (const auto entry = entryByFileName(className))
        return sourceOf(*entry);
    if (hints.pid) {
        if (const auto id = flatpakId(*hints.pid)) {
            if (const auto found = m_entries.find(*id); found != m_entries.cend())
                return sourceOf(*found);
            return ClipboardSource {*id, fallbackName};
        }
    }
    if (!className.isEmpty())
        return ClipboardSource {className, className};
    return ClipboardSource::unknown();
}
