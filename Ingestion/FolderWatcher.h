#pragma once

#include "Core/Clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QSocketNotifier;

namespace tessaly {

// Follows changes to the entries of a few folders through inotify (read through a
// QSocketNotifier on the owner's thread) and reports once a burst of changes has settled: 0.4 s
// after the last change, and at the latest 2 s after the first change of a burst, so that a
// steady stream of writes still yields a report every 2 s. All delays run on the injected clock.
// It also remembers which files are being written (modified and not yet closed), so that a
// scan can leave them for the report that follows their closing.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds quietTime { 400 };
    static constexpr std::chrono::milliseconds longestBurst { 2000 };

    explicit FolderWatcher(Clock &clock, QObject *parent = nullptr);
    ~FolderWatcher() override;

    // Called on the owner's thread each time a burst has settled.
    std::function<void()> onSettled;

    // Starts watching; a folder that cannot be watched is logged ("FolderWatcher: open(...)
    // failed, errno=...") and left out. False when none could be watched.
    bool watch(const QStringList &folders);
    bool isBeingWritten(const QString &path) const { return m_beingWritten.contains(path); }
    // Changes were seen that onSettled has not reported yet.
    bool isSettling() const { return m_settle.isPending(); }
    // A change was seen (public so that the settle rule can be driven without a file system).
    void noteChange();

private:
    void readEvents();

    Clock &m_clock;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_folders; // watch descriptor -> folder
    QSet<QString> m_beingWritten;
    std::optional<std::chrono::milliseconds> m_burstStartedAt;
    Clock::Handle m_settle;
};

} // namespace tessaly
