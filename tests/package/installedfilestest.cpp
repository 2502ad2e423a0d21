/*
 * Builds and installs the Release tree once, then examines the result from several sides: file
 * list and modes, desktop entry, metainfo, icon, man page and executable. initTestCase fills a
 * temporary folder that the test methods share through m_destination and only read, so they do not
 * depend on each other's order. Paths inside it come from installed(), and external programs run
 * through runCommand, whose report serves as the failure message. The machine therefore needs
 * desktop-file-validate, appstreamcli and man.
 */
#include "releasetree.h"
#include "testregistry.h"

#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString desktopEntry = QStringLiteral("share/applications/org.corvel.Corvel.desktop");
const QString metainfo = QStringLiteral("share/metainfo/org.corvel.Corvel.metainfo.xml");
const QString icon = QStringLiteral("share/icons/hicolor/scalable/apps/org.corvel.Corvel.svg");
const QString manPage = QStringLiteral("share/man/man1/corvel.1.gz");

// The keys of a desktop entry's main group, localised ones with their [locale].
QMap<QString, QString> desktopEntryKeys(const QString &path)
{
    QFile file(path);
    QMap<QString, QString> keys;
    // An unreadable file gives an empty map, so a caller sees empty values and its comparisons
    // fail.
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inMainGroup = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Each group header switches collecting on or off. Without this, the Name and Exec of an
        // action group further down would replace those of the main group, since insert keeps the
        // last value of a key.
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
        else if (inMainGroup && line.contains(QLatin1Char('=')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

// The texts of one language among the children of an element, by tag name.
QStringList textsIn(const QDomElement &parent, const QString &tag, const QString &language)
{
    QStringList texts;
    for (QDomElement element = parent.firstChildElement(tag); !element.isNull();
         element = element.nextSiblingElement(tag)) {
        // A missing attribute reads as an empty string, so passing an empty language selects the
        // untranslated texts. Line breaks and indentation inside the XML are folded into single
        // spaces.
        if (element.attribute(QStringLiteral("xml:lang")) == language)
            texts.append(element.text().simplified());
    }
    return texts;
}

} // namespace

// Installs the Release tree into a temporary DESTDIR under /usr, as a package does,
// and checks what landed there with the tools that desktops and distributions use.
class InstalledFilesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_destination;

    // Usable only once initTestCase has created the temporary folder.
    QString prefix() const { return m_destination->filePath(QStringLiteral("usr")); }
    QString installed(const QString &path) const { return prefix() + QLatin1Char('/') + path; }

private Q_SLOTS:
    // Qt Test runs this before the test methods and skips them when it fails, so they can rely on
    // a complete install.
    void initTestCase()
    {
        const QString failure = buildReleaseTree();
        if (!failure.isEmpty())
            QFAIL(qPrintable(failure));
        m_destination = std::make_unique<QTemporaryDir>();
        QVERIFY(m_destination->isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // DESTDIR is put in front of the absolute prefix: /usr/bin/corvel lands in <temporary
        // folder>/usr/bin/corvel, and the real /usr stays untouched.
        environment.insert(QStringLiteral("DESTDIR"), m_destination->path());
        const CommandResult install = runCommand(QStringLiteral(CORVEL_CMAKE),
            {QStringLiteral("--install"), releaseTreePath(), QStringLiteral("--prefix"),
                QStringLiteral("/usr")},
            environment);
        QVERIFY2(install.succeeded(), qPrintable(install.report));
    }

    void installsExactlyTheExpectedFiles()
    {
        // Lists everything below the temporary folder, not just below usr, so a file installed
        // outside the prefix also fails the comparison. "755 bin/corvel" becomes "755
        // usr/bin/corvel"; the added folder is the same for each entry, so the sorted order still
        // holds.
        QCOMPARE(filesBelow(m_destination->path()), [] {
            QStringList files;
            for (const QString &file : expectedInstalledFiles())
                files.append(file.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" usr/")
                    + file.section(QLatin1Char(' '), 1));
            return files;
        }());
    }

    void desktopEntryIsValidAndTranslated()
    {
        const CommandResult validation
            = runCommand(QStringLiteral("desktop-file-validate"), {installed(desktopEntry)});
        QVERIFY2(validation.succeeded(), qPrintable(validation.report));
        // The validator can print warnings or hints and still exit with 0, so silence is required
        // as well.
        QVERIFY2(validation.output.isEmpty() && validation.errors.isEmpty(),
            qPrintable(validation.report));

        const QMap<QString, QString> keys = desktopEntryKeys(installed(desktopEntry));
        // KDE grants its window list (the application a copy came from) and fake input
        // on Wayland to the entry that names the installed program by its absolute path.
        QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("/usr/bin/corvel"));
        // Exec is an absolute path, so joining it to the temporary folder without a slash gives
        // the place where the program was installed.
        QVERIFY(
            QFileInfo(m_destination->path() + keys.value(QStringLiteral("Exec"))).isExecutable());
        // The order of the two names counts too, because the split list is compared element by
        // element.
        QCOMPARE(keys.value(QStringLiteral("X-KDE-Wayland-Interfaces")).split(u','),
            (QStringList {QStringLiteral("org_kde_kwin_fake_input"),
                QStringLiteral("org_kde_plasma_window_management")}));
        // The entry names its icon without folder or extension; with ".svg" added it must be the
        // name of the installed icon file.
        QCOMPARE(keys.value(QStringLiteral("Icon")) + QStringLiteral(".svg"),
            QFileInfo(icon).fileName());
        for (const QString &key : {QStringLiteral("GenericName"), QStringLiteral("Comment"),
                 QStringLiteral("Keywords")}) {
            QVERIFY2(!keys.value(key).isEmpty(), qPrintable(key));
            QVERIFY2(!keys.value(key + QStringLiteral("[zh_CN]")).isEmpty(),
                qPrintable(key + QStringLiteral(" has no zh_CN translation")));
        }
        // The desktop's own way to open the history, for desktops without global grabs.
        QCOMPARE(keys.value(QStringLiteral("Actions")), QStringLiteral("toggle;"));
        // desktopEntryKeys leaves out action groups, so this one is looked up in the raw bytes.
        // Its lines must follow each other exactly as written here.
        QFile file(installed(desktopEntry));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("[Desktop Action toggle]\nName=Open Clipboard History\n"
                                        "Name[zh_CN]=\xe6\x89\x93\xe5\xbc\x80\xe5\x89\xaa"
                                        "\xe8\xb4\xb4\xe6\x9d\xbf\xe5\x8e\x86\xe5\x8f\xb2\n"
                                        "Exec=/usr/bin/corvel --toggle\n"));
    }

    void metainfoIsValidAndMatchesTheRelease()
    {
        const CommandResult file = runCommand(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"), installed(metainfo)});
        QVERIFY2(file.succeeded(), qPrintable(file.report));
        // The tree check also finds the desktop entry and icon the metainfo names.
        const CommandResult tree = runCommand(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                prefix() + QStringLiteral("/..")});
        QVERIFY2(tree.succeeded(), qPrintable(tree.report));

        QFile xml(installed(metainfo));
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(&xml));
        const QDomElement component = document.documentElement();
        // Only the first release element is read, so the entry for the version being built must
        // stand at the top of the list.
        QCOMPARE(component.firstChildElement(QStringLiteral("releases"))
                     .firstChildElement(QStringLiteral("release"))
                     .attribute(QStringLiteral("version")),
            QStringLiteral(CORVEL_VERSION));
        const QString binary = component.firstChildElement(QStringLiteral("provides"))
                                   .firstChildElement(QStringLiteral("binary"))
                                   .text();
        QVERIFY(QFileInfo(installed(QStringLiteral("bin/") + binary)).isExecutable());

        // Every English text has its Chinese one beside it.
        const QDomElement description = component.firstChildElement(QStringLiteral("description"));
        // Each pair is a parent and the tag to collect among its direct children. The paragraphs
        // and the list items have different parents, hence the separate entry for ul.
        const QList<std::pair<QDomElement, QString>> places
            = {{component, QStringLiteral("summary")}, {description, QStringLiteral("p")},
                {description.firstChildElement(QStringLiteral("ul")), QStringLiteral("li")}};
        for (const auto &[parent, tag] : places) {
            const QStringList english = textsIn(parent, tag, QString());
            const QStringList chinese = textsIn(parent, tag, QStringLiteral("zh_CN"));
            // Without this check, a missing element would pass the next one as 0 English and 0
            // Chinese texts.
            QVERIFY2(!english.isEmpty(), qPrintable(tag));
            QVERIFY2(english.size() == chinese.size(),
                qPrintable(QStringLiteral("%1: %2 English, %3 zh_CN")
                               .arg(tag)
                               .arg(english.size())
                               .arg(chinese.size())));
            // Equal counts do not show that a text was translated. An English sentence copied
            // under zh_CN has no Han character and fails here.
            for (const QString &text : chinese)
                QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\p{Han}"))),
                    qPrintable(text));
        }
    }

    void iconIsAScalableImageOfTheIconSize()
    {
        QImageReader reader(installed(icon));
        QCOMPARE(reader.format(), QByteArray("svg"));
        QCOMPARE(reader.size(), QSize(128, 128));
        // Must be set before read(), which then delivers the drawing at 48 by 48 instead of its
        // own 128 by 128.
        reader.setScaledSize(QSize(48, 48));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(48, 48));
        // Drawn, not empty: a clipboard in the middle and the corners left clear.
        QCOMPARE(qAlpha(image.pixel(24, 24)), 255);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(47, 0)), 0);
    }

    void manPageRendersWithoutWarnings()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Fixes the language and the encoding, so that the page can be decoded as UTF-8 below
        // whatever the locale of the machine.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // A fixed width keeps line wrapping the same on each machine; an expected text broken
        // across two lines would not be found.
        environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        environment.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
        const CommandResult man = runCommand(QStringLiteral("man"),
            {QStringLiteral("--warnings"), QStringLiteral("-l"), installed(manPage)}, environment);
        QVERIFY2(man.succeeded(), qPrintable(man.report));
        // Formatting warnings go to the error stream and need not change the exit code.
        QVERIFY2(man.errors.isEmpty(), qPrintable(man.report));
        const QString page = QString::fromUtf8(man.output);
        for (const QString &expected :
            {QStringLiteral("--version"), QStringLiteral("Shift+Super+V"),
                QStringLiteral("$XDG_DATA_HOME/Corvel/history.sqlite3"),
                QStringLiteral("$XDG_DATA_HOME/Corvel/Images/"),
                QStringLiteral("$XDG_CONFIG_HOME/Corvel/Corvel.conf"),
                QStringLiteral("Corvel " CORVEL_VERSION)})
            QVERIFY2(page.contains(expected), qPrintable(expected));
    }

    void installedExecutableReportsTheVersionWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addRow("long") << QStringList {QStringLiteral("--version")};
        QTest::addRow("short") << QStringList {QStringLiteral("-v")};
        // Here --version comes last, behind other options and a bare word, so a program that looks
        // only at its first argument would fail.
        QTest::addRow("after Qt's own options") << QStringList {QStringLiteral("-reverse"),
            QStringLiteral("-visual"), QStringLiteral("TrueColor"), QStringLiteral("--version")};
    }

    void installedExecutableReportsTheVersionWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        // Thirty seconds instead of the default two minutes: a program that keeps running rather
        // than printing and exiting is reported sooner.
        const CommandResult version = runCommand(
            installed(QStringLiteral("bin/corvel")), arguments, environmentWithoutDisplay(), 30);
        QVERIFY2(version.succeeded(), qPrintable(version.report));
        // Standard output must be this one line and nothing else.
        QCOMPARE(version.output, QByteArray("Corvel " CORVEL_VERSION "\n"));
    }
};

CORVEL_TEST(InstalledFilesTest);

#include "installedfilestest.moc"
