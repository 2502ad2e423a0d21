/*
 * Checks how a window's hints become a clipboard source, an ID and a display name, by way of
 * desktop entries. The tests that read entries write them under a temporary root with home, system
 * and proc folders, so the machine's own applications take no part. resolve_data() lists the cases
 * and resolve() plays one row: write the files, build an index, compare the source. The later
 * tests keep one index across file changes, list the installed IDs, and derive folders and locale
 * from the environment.
 */
#include "platform/freedesktop/desktopentryindex.h"

#include "environmentguard.h"
#include "testregistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <utility>

namespace {

// A file under the temporary root: "home/...", "system/..." or "proc/...".
using Files = QList<std::pair<QString, QString>>;

// One row: the files to create, the window to look up, the locale for names and the source
// expected. An unset window stands for no active window, which differs from a window whose hints
// are all unset.
struct IndexCase
{
    Files files;
    std::optional<ApplicationHints> window;
    QString locale;
    ClipboardSource expected;
};

ApplicationHints wmClass(const QString &instance, const QString &name)
{
    ApplicationHints hints;
    hints.wmClassInstance = instance;
    hints.wmClassName = name;
    return hints;
}

// The field is a member pointer, so one helper serves several optional text hints, such as appId
// and kdeDesktopFile. The hints come by value, leaving the caller's copy as it was.
ApplicationHints with(
    ApplicationHints hints, std::optional<QString> ApplicationHints::*field, const QString &value)
{
    hints.*field = value;
    return hints;
}

// Type is fixed here, so the link entry further down spells out its own header.
QString entry(const QString &body)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nExec=true\n") + body;
}

} // namespace

Q_DECLARE_METATYPE(IndexCase)

class DesktopEntryIndexTest : public QObject
{
    Q_OBJECT

    static void write(const QString &root, const Files &files)
    {
        for (const auto &[path, content] : files) {
            const QString full = root + u'/' + path;
            QVERIFY(QDir().mkpath(QFileInfo(full).path()));
            // The file closes at the end of each round, which flushes it before an index reads the
            // folder.
            QFile file(full);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content.toUtf8());
        }
    }

private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<IndexCase>("row");
        const QString zh = QStringLiteral("zh_CN.UTF-8");
        const auto source = [](const QString &id, const QString &name) {
            return ClipboardSource {id, name};
        };

        // The second file is a decoy named after the class: StartupWMClass has to outrank the file
        // name.
        QTest::addRow("StartupWMClass matches the class ignoring case")
            << IndexCase {{{"system/applications/editor.desktop",
                               entry("Name=Editor\nStartupWMClass=MyEditor\n")},
                              {"system/applications/myeditor.desktop", entry("Name=Wrong\n")}},
                   wmClass("editor-bin", "MYEDITOR"), zh, source("editor", "Editor")};
        QTest::addRow("StartupWMClass matches the instance")
            << IndexCase {{{"system/applications/term.desktop",
                              entry("Name=Term\nStartupWMClass=term-server\n")}},
                   wmClass("Term-Server", "Other"), zh, source("term", "Term")};
        QTest::addRow("file named after the lower-cased class")
            << IndexCase {{{"system/applications/gedit.desktop", entry("Name=Gedit\n")}},
                   wmClass("gedit", "Gedit"), zh, source("gedit", "Gedit")};
        // The class calculator equals the part after the last dot, Calculator, once case is
        // ignored; the instance gnome-calculator names no file.
        QTest::addRow("reverse-DNS file name ending in the class") << IndexCase {
            {{"system/applications/org.gnome.Calculator.desktop", entry("Name=Calculator\n")}},
            wmClass("gnome-calculator", "calculator"), zh,
            source("org.gnome.Calculator", "Calculator")};
        // The encoding in zh_CN.UTF-8 plays no part, and the full zh_CN is preferred to the bare
        // zh.
        QTest::addRow("localised name for language and country") << IndexCase {
            {{"system/applications/files.desktop",
                entry("Name=Files\nName[zh]=文件夹\nName[zh_CN]=文件\nStartupWMClass=Files\n")}},
            wmClass("files", "Files"), zh, source("files", "文件")};
        // zh_TW has no name of its own here, so Name[zh] is taken and the zh_CN one passed over.
        QTest::addRow("localised name for the language alone") << IndexCase {
            {{"system/applications/files.desktop",
                entry("Name=Files\nName[zh]=文件夹\nName[zh_CN]=文件\nStartupWMClass=Files\n")}},
            wmClass("files", "Files"), QStringLiteral("zh_TW.UTF-8"), source("files", "文件夹")};
        // In sr_RS.UTF-8@latin the modifier follows the encoding. No key names the country, and
        // sr@latin goes before sr.
        QTest::addRow("localised name with a modifier")
            << IndexCase {{{"system/applications/files.desktop",
                              entry("Name=Files\nName[sr]=Датотеке\nName[sr@latin]=Datoteke\n")}},
                   wmClass("files", "Files"), QStringLiteral("sr_RS.UTF-8@latin"),
                   source("files", "Datoteke")};
        QTest::addRow("untranslated name in another locale") << IndexCase {
            {{"system/applications/files.desktop", entry("Name=Files\nName[zh_CN]=文件\n")}},
            wmClass("files", "Files"), QStringLiteral("de_DE.UTF-8"), source("files", "Files")};
        // The file holds My\sFiles\\1: \s stands for a space and the doubled backslash for one,
        // giving My Files\1.
        QTest::addRow("escapes in the name")
            << IndexCase {{{"system/applications/files.desktop", entry("Name=My\\sFiles\\\\1\n")}},
                   wmClass("files", "Files"), zh, source("files", "My Files\\1")};
        QTest::addRow("subdirectories join the ID with hyphens")
            << IndexCase {{{"system/applications/kde4/konsole.desktop",
                              entry("Name=Konsole\nStartupWMClass=konsole\n")}},
                   wmClass("konsole", "Konsole"), zh, source("kde4-konsole", "Konsole")};
        // The class App would lead to other.desktop through StartupWMClass, so this row fails if
        // classes are tried before the application ID.
        QTest::addRow("GTK application ID comes first") << IndexCase {
            {{"system/applications/org.example.App.desktop", entry("Name=Example\n")},
                {"system/applications/other.desktop", entry("Name=Other\nStartupWMClass=App\n")}},
            with(wmClass("app", "App"), &ApplicationHints::gtkApplicationId, "org.example.App"), zh,
            source("org.example.App", "Example")};
        QTest::addRow("KDE desktop file with its suffix") << IndexCase {
            {{"system/applications/org.kde.dolphin.desktop", entry("Name=Dolphin\n")}},
            with(wmClass("dolphin", "dolphin"), &ApplicationHints::kdeDesktopFile,
                "org.kde.dolphin.desktop"),
            zh, source("org.kde.dolphin", "Dolphin")};
        // The temporary folder does not exist yet, so resolve() fills in {root}. No entry is
        // called x, which leaves the path as the way to find it, and sub/viewer becomes
        // sub-viewer.
        QTest::addRow("BAMF desktop file as an absolute path")
            << IndexCase {{{"system/applications/sub/viewer.desktop", entry("Name=Viewer\n")}},
                   with(wmClass("x", "X"), &ApplicationHints::bamfDesktopFile,
                       "{root}/system/applications/sub/viewer.desktop"),
                   zh, source("sub-viewer", "Viewer")};
        QTest::addRow("a hint naming no entry is passed over") << IndexCase {
            {{"system/applications/gedit.desktop", entry("Name=Gedit\n")}},
            with(wmClass("gedit", "Gedit"), &ApplicationHints::gtkApplicationId, "org.missing"), zh,
            source("gedit", "Gedit")};
        QTest::addRow("Wayland app_id naming an entry") << IndexCase {
            {{"system/applications/org.gnome.Nautilus.desktop", entry("Name=Files\n")}},
            with({}, &ApplicationHints::appId, "org.gnome.Nautilus"), zh,
            source("org.gnome.Nautilus", "Files")};
        QTest::addRow("Wayland app_id matched as a class") << IndexCase {
            {{"system/applications/term.desktop", entry("Name=Term\nStartupWMClass=TermApp\n")}},
            with({}, &ApplicationHints::appId, "termapp"), zh, source("term", "Term")};
        // With no entry and no class, the app_id serves as both ID and name.
        QTest::addRow("Wayland app_id naming nothing installed") << IndexCase {
            {}, with({}, &ApplicationHints::appId, "stray"), zh, source("stray", "stray")};
        QTest::addRow("home entry shadows the system one")
            << IndexCase {{{"home/applications/gedit.desktop", entry("Name=Mine\n")},
                              {"system/applications/gedit.desktop", entry("Name=System\n")}},
                   wmClass("gedit", "Gedit"), zh, source("gedit", "Mine")};
        // The expected ID is the class Gedit with its capital, not the entry's gedit: the hidden
        // file leaves neither entry to match.
        QTest::addRow("hidden home entry removes the system one")
            << IndexCase {{{"home/applications/gedit.desktop", entry("Name=Mine\nHidden=true\n")},
                              {"system/applications/gedit.desktop", entry("Name=System\n")}},
                   wmClass("gedit", "Gedit"), zh, source("Gedit", "Gedit")};
        // Here the entry still gives the ID, gedit, and only the name comes from the class.
        QTest::addRow("entry without a name falls back to the class")
            << IndexCase {{{"system/applications/gedit.desktop", entry("Comment=x\n")}},
                   wmClass("gedit", "Gedit"), zh, source("gedit", "Gedit")};
        ApplicationHints sandboxed = wmClass("bitwarden", "Bitwarden");
        // The pid leads to proc/4242/root/.flatpak-info under the temporary root, where the ID is
        // read.
        sandboxed.pid = 4242;
        QTest::addRow("Flatpak ID from the process") << IndexCase {
            {{"proc/4242/root/.flatpak-info", "[Application]\nname=com.bitwarden.desktop\n"}},
            sandboxed, zh, source("com.bitwarden.desktop", "Bitwarden")};
        // This ID itself ends in .desktop, so its file has the suffix twice and just one may be
        // removed.
        QTest::addRow("Flatpak ID with its entry") << IndexCase {
            {{"proc/4242/root/.flatpak-info", "[Application]\nname=com.bitwarden.desktop\n"},
                {"system/applications/com.bitwarden.desktop.desktop",
                    entry("Name=Bitwarden 密码\n")}},
            sandboxed, zh, source("com.bitwarden.desktop", "Bitwarden 密码")};
        // The prefix com. and longestName further letters make an ID four characters over the
        // limit; it is dropped whole, not cut.
        QTest::addRow("over-long Flatpak ID: the class") << IndexCase {
            {{"proc/4242/root/.flatpak-info",
                "[Application]\nname=com." + QString(ApplicationHints::longestName, u'x') + u'\n'}},
            sandboxed, zh, source("Bitwarden", "Bitwarden")};
        QTest::addRow("nothing matches: the class")
            << IndexCase {{{"system/applications/other.desktop", entry("Name=Other\n")}},
                   wmClass("tool", "Tool"), zh, source("Tool", "Tool")};
        QTest::addRow("a window without a class")
            << IndexCase {{}, ApplicationHints {}, zh, ClipboardSource::unknown()};
        QTest::addRow("no active window")
            << IndexCase {{{"system/applications/gedit.desktop", entry("Name=Gedit\n")}},
                   std::nullopt, zh, ClipboardSource::unknown()};
    }

    void resolve()
    {
        // QFETCH copies the row, so the path can be edited without touching the table.
        QFETCH(IndexCase, row);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        write(root.path(), row.files);
        if (row.window && row.window->bamfDesktopFile)
            row.window->bamfDesktopFile->replace(QStringLiteral("{root}"), root.path());

        // Folders come in order of precedence, home before system. The last argument puts the
        // row's own process files in place of the system's.
        DesktopEntryIndex index(
            {root.filePath("home"), root.filePath("system")}, row.locale, root.filePath("proc"));
        QCOMPARE(index.resolve(row.window), row.expected);
    }

    // One index serves all four lookups, so each new answer shows that it noticed the folders
    // changing by itself.
    void refreshesWhenTheFoldersChange()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        DesktopEntryIndex index({root.filePath("home"), root.filePath("system")}, {});
        const ApplicationHints window = wmClass("gedit", "Gedit");
        // Neither folder exists yet, which is not an error: the class stands in for both ID and
        // name.
        QCOMPARE(index.resolve(window), (ClipboardSource {"Gedit", "Gedit"}));

        // Folder times are as coarse as the kernel clock tick.
        QThread::msleep(20);
        write(root.path(),
            {{"system/applications/gnome/gedit.desktop",
                entry("Name=Gedit 2\nStartupWMClass=gedit\n")}});
        QCOMPARE(index.resolve(window), (ClipboardSource {"gnome-gedit", "Gedit 2"}));

        QThread::msleep(20);
        write(root.path(),
            {{"home/applications/gedit.desktop", entry("Name=Mine\nStartupWMClass=Gedit\n")}});
        // Both entries now claim the class, under the different IDs gnome-gedit and gedit, so
        // neither shadows the other by ID; the home folder's comes first.
        QCOMPARE(index.resolve(window), (ClipboardSource {"gedit", "Mine"}));

        QThread::msleep(20);
        QVERIFY(QFile::remove(root.filePath("home/applications/gedit.desktop")));
        QVERIFY(QFile::remove(root.filePath("system/applications/gnome/gedit.desktop")));
        QCOMPARE(index.resolve(window), (ClipboardSource {"Gedit", "Gedit"}));
    }

    // The IDs resolve() can name: sub-folders joined with "-", a user's hidden entry
    // shadowing the system's, links and directories left out.
    void applicationIdsAreTheInstalledApplications()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Seven files give three IDs: the hidden removed.desktop cancels the system's, site is a
        // Link and notes.txt lacks the suffix.
        write(root.path(),
            {{"system/applications/org.gnome.gedit.desktop", entry("Name=Gedit\n")},
                {"system/applications/kde/konsole.desktop", entry("Name=Konsole\n")},
                {"system/applications/Zeal.desktop", entry("Name=Zeal\n")},
                {"system/applications/removed.desktop", entry("Name=Removed\n")},
                {"home/applications/removed.desktop", entry("Name=Removed\nHidden=true\n")},
                {"system/applications/site.desktop",
                    QStringLiteral("[Desktop Entry]\nType=Link\nURL=https://example.org\n")},
                {"system/applications/notes.txt", entry("Name=Notes\n")}});
        DesktopEntryIndex index({root.filePath("home"), root.filePath("system")}, {});
        // The order counts in this comparison: capitals sort first, so Zeal precedes kde-konsole.
        QCOMPARE(index.applicationIds(), (QStringList {"Zeal", "kde-konsole", "org.gnome.gedit"}));
    }

    void environment()
    {
        EnvironmentGuard environment;
        environment.set("HOME", "/home/someone");
        environment.unset("XDG_DATA_HOME");
        // Of the four parts, the relative and the empty one are dropped and /usr/share/ loses its
        // last slash. With XDG_DATA_HOME unset, .local/share under HOME leads the list.
        environment.set("XDG_DATA_DIRS", "/opt/share:relative/share::/usr/share/");
        QCOMPARE(DesktopEntryIndex::dataDirectoriesFromEnvironment(),
            (QStringList {"/home/someone/.local/share", "/opt/share", "/usr/share"}));

        // Now XDG_DATA_HOME is used as given in place of the HOME default, and an unset
        // XDG_DATA_DIRS yields the two standard folders.
        environment.set("XDG_DATA_HOME", "/data");
        environment.unset("XDG_DATA_DIRS");
        QCOMPARE(DesktopEntryIndex::dataDirectoriesFromEnvironment(),
            (QStringList {"/data", "/usr/local/share", "/usr/share"}));

        environment.set("LC_ALL", "");
        // LC_MESSAGES outranks LANG, which would have given en_US.UTF-8.
        environment.set("LC_MESSAGES", "zh_CN.UTF-8");
        environment.set("LANG", "en_US.UTF-8");
        QCOMPARE(DesktopEntryIndex::localeFromEnvironment(), QStringLiteral("zh_CN.UTF-8"));
    }
};
CORVEL_TEST(DesktopEntryIndexTest);
#include "desktopentryindextest.moc"
