#pragma once

#include "model/error.h"

#include <QString>

// Starting Corvel at login through XDG autostart: a desktop entry named after the
// application in the user's autostart folder.
class LoginItemClient final
{
public:
    // autostartDirectory: $XDG_CONFIG_HOME/autostart when empty; executable: the
    // program the entry starts, this very one when empty.
    explicit LoginItemClient(QString autostartDirectory = {}, QString executable = {});

    [[nodiscard]] QString entryPath() const;

    // The entry exists and neither hides itself (Hidden=true) nor is switched off the
    // way GNOME's session settings do (X-GNOME-Autostart-enabled=false).
    [[nodiscard]] bool isEnabled() const;
    // Writes the entry, starting this executable, or removes it. The error carries
    // the file system's description.
    [[nodiscard]] Result<void> setEnabled(bool enabled);

    // The entry as written: a valid desktop entry whose Exec runs `executable`.
    [[nodiscard]] static QByteArray entry(const QString &executable);

private:
    QString m_directory;
    QString m_executable;
};
