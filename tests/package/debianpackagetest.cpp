/*
 * Checks a freshly built Debian package with the system's own tools, run as child processes whose
 * output is compared as text. initTestCase() builds and packs once and leaves the path in
 * m_package, which the tests only read; if it fails, QTest runs none of them. The control fields
 * are read through field(), while other tests list the contents or unpack them into a temporary
 * directory, so nothing gets installed.
 */
#include "releasetree.h"
#include "testregistry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Asks dpkg, since cpack puts the same Debian name, such as amd64, into the package's file name.
// The output ends in a newline, which has to go before it is used in a path.
QString architecture()
{
    return QString::fromUtf8(
        runCommand(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")})
            .output.trimmed());
}

// The names of the packages one alternative of a Depends field may be, without versions.
QStringList dependencyNames(const QString &field)
{
    // Each entry keeps its alternatives joined by a bar: "liba (>= 1), libb | libc" gives "liba"
    // and "libb|libc". A test thus sees whether a dependency may be met by another package.
    QStringList names;
    for (const QString &dependency : field.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QStringList alternatives;
        // Trimmed before the cut at the first space: the text after a comma or bar begins with a
        // space, and its first section would be empty.
        for (const QString &alternative : dependency.split(QLatin1Char('|')))
            alternatives.append(alternative.trimmed().section(QLatin1Char(' '), 0, 0));
        names.append(alternatives.join(QLatin1Char('|')));
    }
    return names;
}

} // namespace

// Builds the Debian package with cpack from the Release tree, then looks at it the
// way a distribution and a user would: lintian, its control fields and contents, and
// the executable it unpacks.
class DebianPackageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_output;
    // Empty until initTestCase() has set it. The file lies in m_output, so it is deleted together
    // with that directory.
    QString m_package;

    // Trims only the ends, so a field of several lines, such as Description, keeps its inner line
    // breaks.
    QString field(const QString &name) const
    {
        return QString::fromUtf8(
            runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), m_package, name})
                .output.trimmed());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // An empty string means success; otherwise the text says what went wrong and becomes the
        // failure message.
        const QString failure = buildReleaseTree();
        if (!failure.isEmpty())
            QFAIL(qPrintable(failure));
        m_output = std::make_unique<QTemporaryDir>();
        QVERIFY(m_output->isValid());
        // The -B option sends the package to the temporary directory, so a package left from an
        // earlier run cannot be taken for this one.
        const CommandResult cpack = runCommand(QStringLiteral(CORVEL_CPACK),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                releaseTreePath() + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"),
                m_output->path()},
            QProcessEnvironment::systemEnvironment(), 300);
        QVERIFY2(cpack.succeeded(), qPrintable(cpack.report));
        m_package = m_output->filePath(
            QStringLiteral("corvel_" CORVEL_VERSION "_%1.deb").arg(architecture()));
        // On failure the message lists the files cpack did write, which shows at once when only
        // the version or architecture in the name differs.
        QVERIFY2(QFileInfo::exists(m_package),
            qPrintable(QDir(m_output->path()).entryList(QDir::Files).join(QLatin1Char(' '))));
    }

    void lintianFindsNoErrorsOrWarnings()
    {
        const CommandResult lintian = runCommand(QStringLiteral("lintian"),
            {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), m_package},
            QProcessEnvironment::systemEnvironment(), 300);
        QVERIFY2(lintian.succeeded(), qPrintable(lintian.report));
        // Looks at the printed tags as well as the exit status: lintian starts each error with E:
        // and each warning with W:.
        QVERIFY2(!lintian.output.contains("E: ") && !lintian.output.contains("W: "),
            qPrintable(lintian.report));
    }

    void controlFieldsDescribeThePackage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addRow("package") << "Package"
                                 << "corvel";
        QTest::addRow("version from the project") << "Version" << CORVEL_VERSION;
        QTest::addRow("architecture") << "Architecture" << architecture();
        QTest::addRow("section") << "Section"
                                 << "utils";
        QTest::addRow("priority") << "Priority"
                                  << "optional";
        QTest::addRow("maintainer") << "Maintainer"
                                    << "The Corvel developers <developers@corvel.org>";
        QTest::addRow("recommends") << "Recommends"
                                    << "libcanberra-pulse";
    }

    void controlFieldsDescribeThePackage()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(field(name), expected);
    }

    void descriptionHasASynopsisAndABody()
    {
        const QStringList lines = field(QStringLiteral("Description")).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("clipboard history for the desktop"));
        // A synopsis and at least two more lines. The check also has to come before the access to
        // the second line.
        QVERIFY(lines.size() > 2);
        QVERIFY(lines.at(1).contains(QStringLiteral("Corvel")));
    }

    void dependsOnLibrariesAndRuntimePlugins()
    {
        // Whole entries are compared below, so the fonts must appear as one dependency with its
        // three alternatives in just this order.
        const QStringList depends = dependencyNames(field(QStringLiteral("Depends")));
        // Computed from the binary's libraries, and loaded at run time.
        for (const QString &name : {QStringLiteral("libqt6core6"), QStringLiteral("libqt6widgets6"),
                 QStringLiteral("libqt6sql6"), QStringLiteral("libcanberra0"),
                 QStringLiteral("libxcb-xfixes0"), QStringLiteral("libxcb-xtest0"),
                 QStringLiteral("libqt6sql6-sqlite"), QStringLiteral("libqt6svg6"),
                 QStringLiteral("qt6-image-formats-plugins"),
                 QStringLiteral("sound-theme-freedesktop"),
                 QStringLiteral("fonts-noto-cjk|fonts-wqy-microhei|fonts-wqy-zenhei")})
            QVERIFY2(depends.contains(name), qPrintable(depends.join(QStringLiteral(", "))));
        // A sanitizer build must never be what is packed.
        for (const QString &name : depends)
            QVERIFY2(!name.contains(QRegularExpression(QStringLiteral("^lib(a|ub|l)san"))),
                qPrintable(name));
    }

    void containsTheInstalledFilesOwnedByRoot()
    {
        const CommandResult contents
            = runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_package});
        QVERIFY2(contents.succeeded(), qPrintable(contents.report));
        QStringList files;
        for (const QString &line : QString::fromUtf8(contents.output).split(QLatin1Char('\n'))) {
            // A line of the listing has six columns: permissions, owner and group, size, date,
            // time and path. Empty parts are skipped because the size is padded with spaces.
            const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Passes over the empty piece after the last newline.
            if (columns.size() < 6)
                continue;
            QVERIFY2(columns.at(1) == QStringLiteral("root/root"), qPrintable(line));
            const QString permissions = columns.at(0);
            // Directories are held to one mode and then left out, as the expected list names files
            // only.
            if (permissions.startsWith(QLatin1Char('d'))) {
                QCOMPARE(permissions, QStringLiteral("drwxr-xr-x"));
                continue;
            }
            const QString path = columns.at(5);
            QVERIFY2(path.startsWith(QStringLiteral("./usr/")), qPrintable(line));
            // An executable at ./usr/bin/corvel becomes "755 bin/corvel". Any other mode, a
            // symbolic link's for instance, is kept as it was printed, so it appears in the
            // comparison instead of being hidden.
            files.append((permissions == QStringLiteral("-rwxr-xr-x") ? QStringLiteral("755 ")
                                 : permissions == QStringLiteral("-rw-r--r--")
                                 ? QStringLiteral("644 ")
                                 : permissions + QLatin1Char(' '))
                + path.mid(QStringLiteral("./usr/").size()));
        }
        // Compares lists, so the order counts too, and an extra file fails just as a missing one
        // does.
        QCOMPARE(files, expectedInstalledFiles());
    }

    void unpackedExecutableReportsTheVersion()
    {
        // Extracting needs no root rights and leaves the package database alone, and the directory
        // is removed at the end of the test.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const CommandResult extract = runCommand(
            QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), m_package, root.path()});
        QVERIFY2(extract.succeeded(), qPrintable(extract.report));
        const CommandResult version = runCommand(root.filePath(QStringLiteral("usr/bin/corvel")),
            {QStringLiteral("--version")}, environmentWithoutDisplay(), 30);
        QVERIFY2(version.succeeded(), qPrintable(version.report));
        // The whole output has to match, so a further line printed along with the version would
        // fail here.
        QCOMPARE(version.output, QByteArray("Corvel " CORVEL_VERSION "\n"));

        // The desktop entry names the executable where the package puts it.
        QFile entry(
            root.filePath(QStringLiteral("usr/share/applications/org.corvel.Corvel.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // The line breaks on both sides make this match a whole line: a TryExec entry does not
        // count, nor does a command with arguments after the path.
        QVERIFY2(text.contains("\nExec=/usr/bin/corvel\n"), text.constData());
    }
};

CORVEL_TEST(DebianPackageTest);

#include "debianpackagetest.moc"
