/*
 * Runs external commands for the package tests and uses them to configure and build a Release
 * tree, then describes installed files in a form that can be compared. buildReleaseTree goes
 * through runCommand and hands back its report on failure. expectedInstalledFiles and filesBelow
 * produce the same "mode path" lines in the same order, so a plain list comparison shows a
 * missing, extra or wrongly permitted file.
 */
#include "releasetree.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

CommandResult runCommand(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment, int timeoutSeconds)
{
    CommandResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A program that cannot be started, runs out of time or crashes counts as not finished. The
    // limit is converted to milliseconds: 120 seconds become 120000.
    result.finished = process.waitForFinished(timeoutSeconds * 1000)
        && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        process.kill();
        // Waits for the killed process to end, so that its remaining output can be collected
        // below.
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    // The report keeps only the last 4000 bytes of each stream, while output and errors stay
    // complete.
    result.report = QStringLiteral("%1 %2\nexit %3%4\n%5%6")
                        .arg(program, arguments.join(QLatin1Char(' ')))
                        .arg(result.exitCode)
                        .arg(result.finished ? QString() : QStringLiteral(" (did not finish)"),
                            QString::fromUtf8(result.output.right(4000)),
                            QString::fromUtf8(result.errors.right(4000)));
    return result;
}

QString releaseTreePath()
{
    return QStringLiteral(CORVEL_RELEASE_TREE);
}

QString buildReleaseTree()
{
    // A static local is initialised once per process, so later calls return the first outcome, a
    // failure included, without building again.
    static const QString failure = [] {
        // The program started is nice, which lowers the priority of the command that follows its
        // own options.
        const QStringList configure = {QStringLiteral("-n"), QStringLiteral("10"),
            QStringLiteral(CORVEL_CMAKE), QStringLiteral("-S"), QStringLiteral(CORVEL_SOURCE_DIR),
            QStringLiteral("-B"), releaseTreePath(), QStringLiteral("-G"),
            QStringLiteral(CORVEL_GENERATOR),
            QStringLiteral("-DCMAKE_CXX_COMPILER=" CORVEL_CXX_COMPILER),
            QStringLiteral("-DCMAKE_BUILD_TYPE=Release"),
            QStringLiteral("-DCMAKE_INSTALL_PREFIX=/usr"),
            QStringLiteral("-DCORVEL_BUILD_TESTS=OFF"), QStringLiteral("-DCORVEL_BUILD_BENCH=OFF")};
        CommandResult result = runCommand(QStringLiteral("nice"), configure);
        if (!result.succeeded())
            return result.report;
        const QStringList build = {QStringLiteral("-n"), QStringLiteral("10"),
            QStringLiteral(CORVEL_CMAKE), QStringLiteral("--build"), releaseTreePath()};
        // Compiling may take 15 * 60 = 900 seconds, where the default limit is 120.
        result = runCommand(
            QStringLiteral("nice"), build, QProcessEnvironment::systemEnvironment(), 15 * 60);
        return result.succeeded() ? QString() : result.report;
    }();
    return failure;
}

QStringList expectedInstalledFiles()
{
    // A new entry must go where its path sorts, because the comparison with filesBelow depends on
    // the order.
    return {
        QStringLiteral("755 bin/corvel"),
        QStringLiteral("644 share/applications/org.corvel.Corvel.desktop"),
        QStringLiteral("644 share/doc/corvel/changelog.gz"),
        QStringLiteral("644 share/doc/corvel/copyright"),
        QStringLiteral("644 share/icons/hicolor/scalable/apps/org.corvel.Corvel.svg"),
        QStringLiteral("644 share/man/man1/corvel.1.gz"),
        QStringLiteral("644 share/metainfo/org.corvel.Corvel.metainfo.xml"),
    };
}

QStringList filesBelow(const QString &root)
{
    QStringList files;
    // Hidden and System bring in dot files and broken links, which would otherwise go unnoticed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status = {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        // The mask drops the file type: 0100644 is printed as "644". The path is cut after the
        // root and one slash, so root must not end in a slash.
        files.append(QString::number(status.st_mode & 07777, 8) + QLatin1Char(' ')
            + path.mid(root.size() + 1));
    }
    // Directory order is arbitrary. Sorting looks at the path alone, since otherwise the mode in
    // front would decide.
    std::ranges::sort(
        files, {}, [](const QString &file) { return file.section(QLatin1Char(' '), 1); });
    return files;
}

QProcessEnvironment environmentWithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // This variable could select a platform that needs no display and so hide that the program
    // asks for one.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}
