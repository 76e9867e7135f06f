#pragma once

#include <QString>

#include <optional>

namespace tessaly {

// An exclusive advisory lock (flock) on the "Widget" folder, held for the life of the object.
// It is how the program and the widget keep out of each other's way: every writer into the
// folder (the snapshot's writer, the action queue's enqueue and dequeue) holds it while it
// works, so one never sees the other's half-done step. Readers of single files need no lock,
// because every file is replaced atomically.
//
// The folder is opened without following a link: a link in its place gives no lock.
class WidgetFolderLock {
public:
    // Waits until no other holder remains; absent when the folder cannot be opened as a real
    // folder or the lock fails.
    static std::optional<WidgetFolderLock> acquire(const QString &folder);
    // Gives up at once instead of waiting when another holder exists.
    static std::optional<WidgetFolderLock> tryAcquire(const QString &folder);

    WidgetFolderLock(WidgetFolderLock &&other) noexcept;
    WidgetFolderLock &operator=(WidgetFolderLock &&other) noexcept;
    WidgetFolderLock(const WidgetFolderLock &) = delete;
    WidgetFolderLock &operator=(const WidgetFolderLock &) = delete;
    ~WidgetFolderLock();

private:
    explicit WidgetFolderLock(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    static std::optional<WidgetFolderLock> lock(const QString &folder, bool wait);

    int m_descriptor = -1;
};

} // namespace tessaly
