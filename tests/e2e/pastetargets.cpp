/*
 * Starts the programs that tests paste into and looks at their windows through xdotool. The three
 * targets start alike: launch the process, wait for a visible window with its process id, keep
 * that window's id, with 0 meaning none. They differ in how the text comes back: the Qt program
 * reports it line by line on standard output, zenity prints it on exit, and a terminal's reader
 * leaves it in a file. Most waits use QTest::qWaitFor, which keeps this process's event loop
 * running, so that process output and clipboard requests are handled meanwhile.
 */
#include "pastetargets.h"

#include "clipboardtool.h"
#include "platform/x11/qtxcbconnection.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QTest>
#include <QUrl>

namespace E2e {

namespace {

bool xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

// Waits until the window manager shows a window of the process, and names it.
std::optional<quint32> visibleWindowOf(qint64 pid)
{
    std::optional<quint32> window;
    // A search fails outright when a window it looks at is destroyed meanwhile (the
    // window of the previous target, say): search again rather than wait once.
    const bool found = QTest::qWaitFor(
        [&] {
            const ToolResult search = runTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid)});
            bool ok = false;
            // The first line is taken when several windows match. Empty output gives an empty
            // string, for which ok stays false and the search is repeated.
            const quint32 first = search.output.split('\n').value(0).toUInt(&ok);
            if (search.exitCode == 0 && ok)
                window = first;
            return window.has_value();
        },
        10000);
    return found ? window : std::nullopt;
}

} // namespace

std::optional<quint32> activeWindow()
{
    const ToolResult result
        = runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    bool ok = false;
    const quint32 window = result.output.trimmed().toUInt(&ok);
    // Both are checked: the tool can fail, and output that is not a number would otherwise pass as
    // window 0.
    if (result.exitCode != 0 || !ok)
        return std::nullopt;
    return window;
}

// After the synchronous activation the active window is asked for once more, so true means that
// this very window has the focus and not one that took it meanwhile.
bool activateWindow(quint32 window)
{
    return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
               QString::number(window)})
        && activeWindow() == window;
}

// Reads the KEY=VALUE lines that --shell prints: X=10, Y=20, WIDTH=300 and HEIGHT=100 become
// QRect(10, 20, 300, 100). Other keys are ignored, and a key that does not appear leaves its value
// at 0.
std::optional<QRect> windowGeometry(quint32 window)
{
    const ToolResult result = runTool(QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (result.exitCode != 0)
        return std::nullopt;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    for (const QByteArray &line : result.output.split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        // Skips the empty piece after the last newline.
        if (pair.size() != 2)
            continue;
        const int value = pair.at(1).toInt();
        if (pair.at(0) == "X")
            x = value;
        else if (pair.at(0) == "Y")
            y = value;
        else if (pair.at(0) == "WIDTH")
            width = value;
        else if (pair.at(0) == "HEIGHT")
            height = value;
    }
    return QRect(x, y, width, height);
}

// xdotool takes the name as a regular expression: ^ and $ keep longer titles from matching, and
// special characters in the title are not taken literally. It looks once and does not wait, so
// callers poll.
std::optional<quint32> windowNamed(const QString &title)
{
    const ToolResult found = runTool(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            u'^' + title + u'$'});
    bool ok = false;
    // Splitting empty output still gives one empty element, so first() is valid and the conversion
    // reports the failure.
    const quint32 window = found.output.trimmed().split('\n').first().toUInt(&ok);
    if (found.exitCode != 0 || !ok)
        return std::nullopt;
    return window;
}

QtTextField::QtTextField()
{
    m_process.setProcessEnvironment(helperEnvironment());
    // The lambda uses this without a context object. That holds because the sender is a member, so
    // the connection ends together with the object.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
}

// Stopped here, while all members still exist, because output arriving during the wait can still
// call readLines().
QtTextField::~QtTextField()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool QtTextField::start()
{
    m_process.start(QStringLiteral(CORVEL_PASTE_TARGET), {});
    if (!m_process.waitForStarted())
        return false;
    // The id is set by readLines() from the program's output, which arrives only while the event
    // loop runs.
    if (!QTest::qWaitFor([this] { return m_window != 0; }, 10000))
        return false;
    // The window id is known before the window manager has mapped the window.
    return visibleWindowOf(m_process.processId()).has_value();
}

bool QtTextField::quit()
{
    const quint32 window = m_window;
    m_process.terminate();
    // The state changes once Qt has noticed the exit, so this waits in the event loop too.
    if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 10000))
        return false;
    // The server destroys a client's windows when its connection closes.
    return QTest::qWaitFor(
        [window] {
            // The query fails as soon as the window no longer exists, so its failure is the
            // success waited for.
            return !xdotool({QStringLiteral("getwindowpid"), QString::number(window)});
        },
        10000);
}

// Output arrives in arbitrary pieces, so only complete lines are used and the rest waits in
// m_pending. From "window 1234\ntext a%20b\nkey pr" come the window 1234 and the text "a b"; "key
// pr" stays until its newline arrives. Percent-encoding lets a text with newlines fit on one line.
void QtTextField::readLines()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.first(end);
        m_pending.remove(0, end + 1);
        if (line.startsWith("window "))
            m_window = line.mid(7).toUInt();
        else if (line.startsWith("text "))
            m_text = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5)));
        else if (line.startsWith("key "))
            m_keys.append(line.mid(4));
    }
}

TextRequestCounter::TextRequestCounter()
    : m_utf8String(x11::internAtom(x11::qtConnection(), "UTF8_STRING"))
{
    // Needs a running application, since the dispatcher belongs to its thread. The filter then
    // sees each native event before Qt handles it.
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
}

TextRequestCounter::~TextRequestCounter()
{
    // The dispatcher can be gone already when the application is shutting down.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(this);
}

bool TextRequestCounter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // X sets the top bit of the type on events sent by another client. The mask removes it, so a
    // selection request, type 30, is also recognised as 158.
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
        const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
        // An application may first ask which formats exist; only a request for the text itself
        // counts.
        if (request->target == m_utf8String)
            ++m_count;
    }
    // Never claims the event: Qt has to see the request as well, or the pasting application would
    // get no answer.
    return false;
}

GtkTextField::GtkTextField()
{
    m_process.setProcessEnvironment(helperEnvironment());
}

GtkTextField::~GtkTextField()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool GtkTextField::start()
{
    m_process.start(QStringLiteral("zenity"),
        {QStringLiteral("--entry"), QStringLiteral("--title=Corvel GTK paste target")});
    if (!m_process.waitForStarted())
        return false;
    m_window = visibleWindowOf(m_process.processId()).value_or(0);
    return m_window != 0;
}

// Zenity prints the entry and exits on Return, so the output is read after the process has ended
// and is complete. An empty field gives an empty string; nullopt means that the key could not be
// sent or the process did not end within ten seconds.
std::optional<QString> GtkTextField::finish()
{
    if (!xdotool({QStringLiteral("key"), QStringLiteral("Return")}))
        return std::nullopt;
    if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 10000))
        return std::nullopt;
    QByteArray output = m_process.readAllStandardOutput();
    // Only the newline zenity adds is removed; one that belongs to the text stays.
    if (output.endsWith('\n'))
        output.chop(1);
    return QString::fromUtf8(output);
}

TerminalReader::TerminalReader(Emulator emulator, QString folder)
    : m_emulator(emulator)
    , m_folder(std::move(folder))
{
    m_process.setProcessEnvironment(helperEnvironment());
}

TerminalReader::~TerminalReader()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// The shell command writes to "received.part" and renames it when head has all its bytes, so a
// file named "received" is always complete. The sleep keeps the terminal window open after the
// reading. The folder stands in single quotes in the command, so its path must not contain one.
bool TerminalReader::start(qsizetype byteCount)
{
    // Not line by line, so that a last line without a newline arrives too; carriage
    // returns (terminals paste line ends as such) become newlines, as a shell sees them.
    const QString reader
        = QStringLiteral("stty -icanon -echo icrnl; head -c %1 > '%2/received.part' "
                         "&& mv '%2/received.part' '%2/received'; sleep 30")
              .arg(byteCount)
              .arg(m_folder);
    switch (m_emulator) {
    case Emulator::xterm:
        m_process.start(QStringLiteral("xterm"),
            {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), reader});
        break;
    case Emulator::xfce4Terminal:
        // Its own process, not a window of a terminal server started elsewhere.
        m_process.start(QStringLiteral("xfce4-terminal"),
            {QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("sh"),
                QStringLiteral("-c"), reader});
        break;
    case Emulator::lxterminal:
        // The whole command is passed as one string here. The double quotes keep the script
        // together as the single argument of sh -c, which works because the script itself uses
        // only single quotes.
        m_process.start(QStringLiteral("lxterminal"),
            {QStringLiteral("--no-remote"), QStringLiteral("-e"),
                QStringLiteral("sh -c \"%1\"").arg(reader)});
        break;
    }
    if (!m_process.waitForStarted())
        return false;
    // The search goes by process id, so the terminal has to open its window in the process started
    // here; a window opened by an already running instance would not be found.
    m_window = visibleWindowOf(m_process.processId()).value_or(0);
    // The reader runs once the terminal has started its program.
    QTest::qWait(500);
    return m_window != 0;
}

// No file means that the reader is still waiting for bytes, so callers can poll this until it has
// a value.
std::optional<QByteArray> TerminalReader::received() const
{
    QFile file(m_folder + QStringLiteral("/received"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace E2e
