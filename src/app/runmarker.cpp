/*
 * Uses a file's existence as the whole signal: the constructor looks for it before markRunning
 * creates it and markEnded removes it, so an object built after marking would take its own run's
 * mark for an earlier one's.
 */
#include "app/runmarker.h"

#include "app/applog.h"

#include <QFile>
#include <QFileInfo>

RunMarker::RunMarker(QString path)
    : m_path(std::move(path))
    , m_previousRunEndedAbruptly(!m_path.isEmpty() && QFileInfo::exists(m_path))
{ }

void RunMarker::markRunning()
{
    if (m_path.isEmpty())
        return;
    QFile marker(m_path);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(corvelApp, "An abrupt end of this run will not be noticed: %s",
            qUtf8Printable(marker.errorString()));
        return;
    }
    marker.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void RunMarker::markEnded()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}
