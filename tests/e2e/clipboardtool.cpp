/*
 * Runs outside programs for the tests, with environments that point them at folders other than the
 * user's own. The clipboard is read by starting xclip through runTool(), so a read sees what
 * another application would get; ClipboardOwner keeps a second xclip running as the owner of a
 * text. Constructing an owner does not yet mean that it owns anything: waitUntilOwning() polls
 * until its text can be read back.
 */
#include "clipboardtool.h"

#include <QDir>
#include <QSettings>
#include <QTest>

namespace E2e {

QProcessEnvironment helperEnvironment()
{
    // Made at the first call and shared by the helpers started afterwards; it is removed when this
    // process exits normally.
    static QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString root = home.path();
    for (const char *folder : {"config", "data", "cache", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(
        root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), root);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    // GTK would wait for an accessibility bus that the test session does not have.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    // The helpers built with the sanitizers need not report Qt's leaks at exit.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return environment;
}

// Creates no folders, unlike helperEnvironment(): the caller has to provide them below home.
QProcessEnvironment corvelEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // Corvel's own texts stay the source texts whatever the runner's locale says.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

void acknowledgeWelcome(const QString &home, bool acknowledged)
{
    // The path has to match the XDG_CONFIG_HOME that corvelEnvironment() sets. The value is
    // written out at the latest when this object is destroyed on return.
    QSettings file(home + QStringLiteral("/config/Corvel/Corvel.conf"), QSettings::IniFormat);
    file.setValue(QStringLiteral("Corvel.OnboardingAcknowledged.v1"), acknowledged);
}

// A tool that does not start, overruns the time-out or crashes yields the default result, exit
// code -1 and no output, so a caller's check for 0 covers these cases too.
ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(helperEnvironment());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    // Waiting in QProcess would stop the event loop, and a tool reading a clipboard owned by this
    // process would get no answer.
    const bool finished
        = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput()};
}

std::optional<QByteArray> readClipboard(const QByteArray &target)
{
    const ToolResult result = runTool(QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
            QStringLiteral("-t"), QString::fromLatin1(target)});
    if (result.exitCode != 0)
        return std::nullopt;
    return result.output;
}

QList<QByteArray> clipboardTargets()
{
    const std::optional<QByteArray> targets = readClipboard("TARGETS");
    // Trimming drops the final newline, which would otherwise add an empty name. No owner and a
    // failed read both give an empty list.
    return targets ? targets->trimmed().split('\n') : QList<QByteArray> {};
}

ClipboardOwner::ClipboardOwner(const QByteArray &text)
    : m_text(text)
{
    m_process.setProcessEnvironment(helperEnvironment());
    // -quiet keeps xclip in the foreground, so that this object owns its lifetime.
    m_process.start(QStringLiteral("xclip"),
        {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
            QStringLiteral("clipboard")});
    m_process.waitForStarted();
    m_process.write(text);
    // xclip reads its input to the end before it offers the text; QProcess closes the channel once
    // the buffered text has been written.
    m_process.closeWriteChannel();
}

ClipboardOwner::~ClipboardOwner()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool ClipboardOwner::waitUntilOwning()
{
    // A failed read is an empty optional, which is unequal to any text, so the polling goes on.
    return QTest::qWaitFor([&] { return readClipboard("UTF8_STRING") == m_text; }, 10000);
}

} // namespace E2e
