#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QProcess>
#include <QRect>
#include <QString>

#include <optional>

// Separate processes with a focused text field, as a user's applications are, and the
// window manager's view of them.
namespace E2e {

// The window the window manager names active, through `xdotool`.
[[nodiscard]] std::optional<quint32> activeWindow();
// Activates a window through the window manager and waits until it is active.
[[nodiscard]] bool activateWindow(quint32 window);
// Where a window lies, as the window manager placed it.
[[nodiscard]] std::optional<QRect> windowGeometry(quint32 window);
// The visible window with exactly this title.
[[nodiscard]] std::optional<quint32> windowNamed(const QString &title);

// The Qt paste target program: one plain-text field that reports its text and the
// key events it receives.
class QtTextField final
{
public:
    QtTextField();
    ~QtTextField();
    QtTextField(const QtTextField &) = delete;
    QtTextField &operator=(const QtTextField &) = delete;

    // Starts the program and waits until its window is shown; false when it is not.
    [[nodiscard]] bool start();
    [[nodiscard]] quint32 window() const { return m_window; }
    [[nodiscard]] quint32 pid() const { return quint32(m_process.processId()); }
    // The field's text as last reported.
    [[nodiscard]] QString text() const { return m_text; }
    // "press 37", "release 55", ... in the order received.
    [[nodiscard]] QList<QByteArray> keys() const { return m_keys; }
    void clearKeys() { m_keys.clear(); }
    // Ends the process and waits until its window is gone.
    [[nodiscard]] bool quit();

private:
    void readLines();

    QProcess m_process;
    QByteArray m_pending;
    quint32 m_window = 0;
    QString m_text;
    QList<QByteArray> m_keys;
};

// Counts the CLIPBOARD requests this process has answered for a text form, so that a
// test knows when a pasting application has asked for the content.
class TextRequestCounter final : public QAbstractNativeEventFilter
{
public:
    TextRequestCounter();
    ~TextRequestCounter() override;
    TextRequestCounter(const TextRequestCounter &) = delete;
    TextRequestCounter &operator=(const TextRequestCounter &) = delete;

    [[nodiscard]] int count() const { return m_count; }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    quint32 m_utf8String;
    int m_count = 0;
};

// `zenity --entry`: a GTK text field that prints its text when Return is pressed.
class GtkTextField final
{
public:
    GtkTextField();
    ~GtkTextField();
    GtkTextField(const GtkTextField &) = delete;
    GtkTextField &operator=(const GtkTextField &) = delete;

    [[nodiscard]] bool start();
    [[nodiscard]] quint32 window() const { return m_window; }
    // Presses Return in the (focused) field and returns the text it printed.
    [[nodiscard]] std::optional<QString> finish();

private:
    QProcess m_process;
    quint32 m_window = 0;
};

// A terminal emulator running a program that reads what is pasted into it, byte for
// byte, into a file: as a shell would read it, with the terminal's own line handling.
class TerminalReader final
{
public:
    enum class Emulator { xterm, xfce4Terminal, lxterminal };

    // folder: where the reader writes what it read.
    TerminalReader(Emulator emulator, QString folder);
    ~TerminalReader();

    // Starts the terminal with a reader for exactly byteCount bytes; false when no
    // window appears.
    [[nodiscard]] bool start(qsizetype byteCount);
    [[nodiscard]] quint32 window() const { return m_window; }
    // What the reader received once it has all of it; nothing before that.
    [[nodiscard]] std::optional<QByteArray> received() const;

private:
    Emulator m_emulator;
    QString m_folder;
    QProcess m_process;
    quint32 m_window = 0;
};

} // namespace E2e

Q_DECLARE_METATYPE(E2e::TerminalReader::Emulator)
