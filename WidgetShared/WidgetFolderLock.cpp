/*
 * Holds an exclusive flock() on a folder for as long as the object lives. The lock belongs to the
 * open descriptor, so a thread that calls acquire() again for a folder it already holds waits on
 * itself.
 */
#include "WidgetShared/WidgetFolderLock.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessaly {

std::optional<WidgetFolderLock> WidgetFolderLock::acquire(const QString &folder)
{
    return lock(folder, true);
}

std::optional<WidgetFolderLock> WidgetFolderLock::tryAcquire(const QString &folder)
{
    return lock(folder, false);
}

std::optional<WidgetFolderLock> WidgetFolderLock::lock(const QString &folder, bool wait)
{
    // O_NOFOLLOW refuses a link as the last path component, and O_CLOEXEC keeps programs started
    // meanwhile from inheriting the descriptor and prolonging the lock.
    const int descriptor
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    int result;
    // A signal can interrupt the wait, which is then resumed; other errors, including a busy
    // folder without waiting, end it.
    do {
        result = ::flock(descriptor, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(descriptor);
        return std::nullopt;
    }
    return WidgetFolderLock(descriptor);
}

WidgetFolderLock::WidgetFolderLock(WidgetFolderLock &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

WidgetFolderLock &WidgetFolderLock::operator=(WidgetFolderLock &&other) noexcept
{
    if (this != &other) {
        // The lock held so far is released before the other one is taken over.
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

WidgetFolderLock::~WidgetFolderLock()
{
    // Closing the only descriptor of the open file releases the lock.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace tessaly
