/*
 * Switches starting at login on and off by writing or removing one desktop entry in the autostart
 * folder. The constructor settles the folder and the program once, and the other methods work from
 * those two values. The file is the only record of the setting: isEnabled() reads it again on
 * every call, so changes made by other programs are seen. setEnabled() writes the text from
 * entry(), which relies on execArgument() to quote the program path.
 */
#include "platform/freedesktop/loginitemclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString entryName = QStringLiteral("org.corvel.Corvel.desktop");

// A program path as one Exec argument: quoted where the desktop-entry rules reserve
// a character, then escaped once more as a string value.
QString execArgument(const QString &path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = path;
    // A single percent sign would start a field code such as %f; doubled, it stands for itself.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const bool quoted = std::any_of(
        argument.cbegin(), argument.cend(), [](QChar c) { return reserved.contains(c); });
    if (quoted) {
        QString escaped;
        // Inside double quotes these four characters still need a backslash. /opt/a$b becomes
        // "/opt/a\$b" here and "/opt/a\\$b" after the string-value step below, which therefore has
        // to come last.
        for (const QChar c : std::as_const(argument)) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                escaped.append(QLatin1Char('\\'));
            escaped.append(c);
        }
        argument = QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    // The string-value level: a backslash is written as two.
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return argument;
}

bool isTrue(const QString &value)
{
    return value.trimmed() == u"true";
}

} // namespace

LoginItemClient::LoginItemClient(QString autostartDirectory, QString executable)
    : m_directory(std::move(autostartDirectory))
    , m_executable(std::move(executable))
{
    if (m_directory.isEmpty())
        m_directory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart");
    // applicationFilePath() needs the QCoreApplication to exist, so a client without an explicit
    // executable has to be created after it.
    if (m_executable.isEmpty())
        m_executable = QCoreApplication::applicationFilePath();
}

QString LoginItemClient::entryPath() const
{
    return m_directory + QLatin1Char('/') + entryName;
}

bool LoginItemClient::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    // Desktop entries are small; a huge file is not one.
    const QByteArray text = file.read(64 * 1024);
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Another header, such as that of a desktop action, switches this off again, so its
            // keys cannot affect the result.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.first(equals).trimmed();
        const QString value = line.sliced(equals + 1);
        if (key == u"Hidden" && isTrue(value))
            return false;
        if (key == u"X-GNOME-Autostart-enabled" && value.trimmed() == u"false")
            return false;
    }
    // Without either key the entry counts as enabled; its mere presence is what starts the
    // program.
    return true;
}

Result<void> LoginItemClient::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        QFile file(path);
        // An entry that is already gone counts as success, so disabling twice is fine.
        if (!file.exists() || file.remove())
            return {};
        return fail(Error::Kind::fileSystem, path + QStringLiteral(": ") + file.errorString());
    }
    if (!QDir().mkpath(m_directory))
        return fail(Error::Kind::fileSystem,
            m_directory + QStringLiteral(": ") + QStringLiteral("cannot create the folder"));
    // QSaveFile writes to a temporary file and replaces the entry only in commit(), so a failed
    // write leaves the previous entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(Error::Kind::fileSystem, path + QStringLiteral(": ") + file.errorString());
    // The whole file is replaced, so an earlier Hidden=true or a switched-off GNOME key does not
    // survive enabling.
    const QByteArray bytes = entry(m_executable);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(Error::Kind::fileSystem, path + QStringLiteral(": ") + file.errorString());
    return {};
}

QByteArray LoginItemClient::entry(const QString &executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Corvel\n"
                          "Comment=Clipboard history\n"
                          "Comment[zh_CN]=剪贴板历史\n"
                          "Exec=%1\n"
                          "Icon=org.corvel.Corvel\n"
                          "Terminal=false\n"
                          "StartupNotify=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable))
        .toUtf8();
}
