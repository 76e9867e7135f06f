/*
 * Deletes the lock file beside a settings file when it is blank or names a process that no longer
 * exists.
 */
#include "Core/SettingsLock.h"

#include <QFile>

#include <cerrno>
#include <csignal>

namespace tessaly {

bool clearAbandonedSettingsLock(const QString &settingsFile)
{
    const QString lockPath = settingsFile + QStringLiteral(".lock");
    QFile lock(lockPath);
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = lock.read(4096);
    lock.close();
    bool abandoned = content.trimmed().isEmpty();
    if (!abandoned) {
        bool ok = false;
        const qint64 pid = content.left(content.indexOf('\n')).trimmed().toLongLong(&ok);
        // Signal 0 only probes the process; EPERM means it exists under another user, so only
        // ESRCH counts.
        abandoned = ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    }
    return abandoned && QFile::remove(lockPath);
}

} // namespace tessaly
