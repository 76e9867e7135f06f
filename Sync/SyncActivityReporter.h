#pragma once

#include <QObject>

namespace tessaly {

// What the sync engine is doing, as the library store and the progress views follow it. The
// sync engine writes it; readers connect to the change signals. Belongs to the main thread.
// Each setter notifies only when the value changes.
class SyncActivityReporter : public QObject {
    Q_OBJECT
public:
    explicit SyncActivityReporter(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    // Fetched records are being downloaded and applied now.
    bool isSyncingDown() const { return m_isSyncingDown; }
    // The sync engine is running.
    bool isSyncEngineActive() const { return m_isSyncEngineActive; }
    // The first complete download after launch has finished.
    bool hasCompletedInitialSyncDown() const { return m_hasCompletedInitialSyncDown; }

    void setIsSyncingDown(bool value)
    {
        if (m_isSyncingDown == value)
            return;
        m_isSyncingDown = value;
        Q_EMIT isSyncingDownChanged();
    }
    void setIsSyncEngineActive(bool value)
    {
        if (m_isSyncEngineActive == value)
            return;
        m_isSyncEngineActive = value;
        Q_EMIT isSyncEngineActiveChanged();
    }
    void setHasCompletedInitialSyncDown(bool value)
    {
        if (m_hasCompletedInitialSyncDown == value)
            return;
        m_hasCompletedInitialSyncDown = value;
        Q_EMIT hasCompletedInitialSyncDownChanged();
    }

    // The engine's fetch reports, by start generation: a fetch call is about to be made or has
    // returned, a stretch of fetch activity began or ended. Sessions are counted by the
    // reporter's own area; until then these keep nothing.
    void reportFetchRequested(int generation) { Q_UNUSED(generation) }
    void reportFetchEnded(int generation, bool succeeded)
    {
        Q_UNUSED(generation)
        Q_UNUSED(succeeded)
    }
    void reportFetchActivityBegan(int generation) { Q_UNUSED(generation) }
    void reportFetchActivityEnded(int generation) { Q_UNUSED(generation) }

Q_SIGNALS:
    void isSyncingDownChanged();
    void isSyncEngineActiveChanged();
    void hasCompletedInitialSyncDownChanged();

private:
    bool m_isSyncingDown = false;
    bool m_isSyncEngineActive = false;
    bool m_hasCompletedInitialSyncDown = false;
};

} // namespace tessaly
