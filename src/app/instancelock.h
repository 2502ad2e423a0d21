#pragma once

#include "model/error.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QString>

#include <chrono>

// The session's one-Corvel lock. A lock is a running Corvel's only while that
// process holds it open and locked; anything else at the path (a file left by a
// killed run, an empty or garbled file, an empty folder) is taken over at once,
// whatever its age. A path that cannot serve as a lock is reported as what it is
// and left alone.
class InstanceLock final
{
    Q_DECLARE_TR_FUNCTIONS(InstanceLock)

public:
    enum class Claim {
        // This process holds the lock until it ends.
        ours,
        // A live process holds it: the running Corvel.
        running,
    };

    explicit InstanceLock(QString path);

    [[nodiscard]] Result<Claim> acquire();

    // An unlocked empty file this young may be a start in progress that has created
    // the file and not yet locked it; it is given this long before it counts as left over.
    static constexpr std::chrono::milliseconds startGrace {500};

private:
    enum class Found { vanished, heldOpen, leftOver, starting };

    [[nodiscard]] Result<Found> examine();
    [[nodiscard]] Result<Found> examineFile();
    // What makes the path unusable, after the path itself.
    [[nodiscard]] std::unexpected<Error> unusable(const QString &why) const;

    QString m_path;
    QLockFile m_lock;
};
