#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// Helpers that reach the X session from other processes, as other applications do.
// They keep this process's event loop running while they wait, so that this process
// can serve its own clipboard to them.
namespace E2e {

// The environment for helper processes: their own home and XDG folders.
[[nodiscard]] QProcessEnvironment helperEnvironment();

// The environment of the corvel under test: HOME, and config, data and runtime XDG
// folders below it, in a session of its own.
[[nodiscard]] QProcessEnvironment corvelEnvironment(const QString &home);
// Marks the first-run welcome as seen, or not, in the settings below home; a welcome
// window would take the keyboard focus from the test's windows.
void acknowledgeWelcome(const QString &home, bool acknowledged);

struct ToolResult
{
    int exitCode = -1;
    QByteArray output;
};

// Runs a tool to its end (at most the time-out) and returns what it printed.
[[nodiscard]] ToolResult runTool(
    const QString &program, const QStringList &arguments, int timeoutMs = 10000);

// The CLIPBOARD in one format, as `xclip` reads it; nothing when it is not offered.
[[nodiscard]] std::optional<QByteArray> readClipboard(const QByteArray &target);
// The formats the CLIPBOARD owner offers.
[[nodiscard]] QList<QByteArray> clipboardTargets();

// Another application owning the CLIPBOARD with a text, until it loses it or is
// destroyed.
class ClipboardOwner final
{
public:
    explicit ClipboardOwner(const QByteArray &text);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner &) = delete;
    ClipboardOwner &operator=(const ClipboardOwner &) = delete;

    // True once the owner has the CLIPBOARD and serves the text.
    [[nodiscard]] bool waitUntilOwning();

private:
    QByteArray m_text;
    QProcess m_process;
};

} // namespace E2e
