/*
 * Turns raw inotify events into one callback for each burst. The first watch call opens a single
 * descriptor and ties it to a notifier; later calls add folders to the same one. When it becomes
 * readable, readEvents drains the queue, updates the set of files being written and calls
 * noteChange once for the whole batch. noteChange restarts one timer, whose end runs onSettled.
 */
#include "Ingestion/FolderWatcher.h"

#include "Core/Logging.h"
#include "Ingestion/ScreenshotFinder.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace tessaly {

FolderWatcher::FolderWatcher(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

FolderWatcher::~FolderWatcher()
{
    m_settle.cancel();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderWatcher::watch(const QStringList &folders)
{
    if (m_fd < 0) {
        // Non-blocking, because readEvents reads until nothing is left; a blocking descriptor
        // would hang the thread there.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            qCWarning(ScreenshotFinder::logger()) << "FolderWatcher: inotify_init1 failed, errno=" << errno;
            return false;
        }
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
    }
    constexpr uint32_t mask
        = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;
    for (const QString &folder : folders) {
        const int wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask);
        if (wd < 0) {
            qCWarning(ScreenshotFinder::logger()).noquote()
                << QStringLiteral("FolderWatcher: open(%1) failed, errno=%2").arg(privateArg(folder)).arg(errno);
            continue;
        }
        // inotify gives the same descriptor for a folder already watched, so a repeated folder
        // replaces its entry instead of adding one.
        m_folders.insert(wd, folder);
        qCInfo(ScreenshotFinder::logger()) << "FolderWatcher: watching" << privateArg(folder);
    }
    return !m_folders.isEmpty();
}

void FolderWatcher::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Advances before the checks below, so that a skipped event cannot stall the loop; len
            // counts the name's NUL padding too.
            at += ssize_t(sizeof(inotify_event) + event->len);
            const QString folder = m_folders.value(event->wd);
            // Tested before the folder check, which would drop this event: it belongs to no watch.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost, closings among them: what was being written is unknown, and
                // the settle's scan of the whole folder finds whatever arrived meanwhile.
                qCWarning(ScreenshotFinder::logger()) << "FolderWatcher: event queue overflowed, rescanning";
                m_beingWritten.clear();
                changed = true;
                continue;
            }
            if (folder.isEmpty() || event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            const QString path = folder + QLatin1Char('/') + QFile::decodeName(event->name);
            if (event->mask & IN_MODIFY)
                m_beingWritten.insert(path);
            if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE))
                m_beingWritten.remove(path);
            changed = true;
        }
    }
    if (changed)
        noteChange();
}

void FolderWatcher::noteChange()
{
    const std::chrono::milliseconds now = m_clock.elapsed();
    m_settle.cancel();
    if (!m_burstStartedAt)
        m_burstStartedAt = now;
    // The quiet time, cut to what is left of the burst: a change 1700 ms after the first waits 300
    // ms, and one after 2100 ms waits 0.
    const std::chrono::milliseconds delay
        = std::clamp(longestBurst - (now - *m_burstStartedAt), std::chrono::milliseconds(0), quietTime);
    m_settle = m_clock.scheduleAfter(delay, this, [this] {
        // Reset before the callback, so that a change noted during it starts a new burst.
        m_burstStartedAt.reset();
        if (onSettled)
            onSettled();
    });
}

} // namespace tessaly
