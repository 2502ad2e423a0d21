#pragma once

#include "clipboardowners.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace E2e {

// The corvel executable in a session of its own: HOME and XDG folders in a temporary
// folder, copies made by real clipboard owners, and what it recorded read straight
// from its database file. Ends corvel when it goes.
class CorvelSession final
{
public:
    CorvelSession();
    ~CorvelSession();
    CorvelSession(const CorvelSession &) = delete;
    CorvelSession &operator=(const CorvelSession &) = delete;

    [[nodiscard]] bool isValid() const { return m_home.isValid(); }
    // A path below the session's HOME.
    [[nodiscard]] QString filePath(const QString &relative) const;
    [[nodiscard]] QString databasePath() const;
    // The session's settings file, as corvel and later starts read it.
    [[nodiscard]] QString settingsPath() const;
    [[nodiscard]] ClipboardOwners &owners() { return m_owners; }
    [[nodiscard]] QProcess &process() { return *m_corvel; }

    // Starts corvel with the welcome acknowledged and returns once it records copies.
    [[nodiscard]] bool start();
    // Ends corvel with SIGTERM; true when it left by itself with status 0.
    [[nodiscard]] bool terminate();

    // What corvel recorded, without the copies that showed it was recording.
    [[nodiscard]] QStringList recordedTexts() const;
    // Copies text from another client and waits until corvel has recorded it.
    [[nodiscard]] bool copy(const QString &text, const QStringList &ownerOptions = {});

    // corvel's environment; a test may add to it before start().
    QProcessEnvironment environment;

private:
    [[nodiscard]] QStringList allTexts() const;

    QTemporaryDir m_home;
    ClipboardOwners m_owners;
    std::unique_ptr<QProcess> m_corvel;
};

} // namespace E2e
