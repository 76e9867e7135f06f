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

    // The engine started a session with this start generation.
    void beginSession(int generation)
    {
        Q_UNUSED(generation);
        m_activeFetches = 0;
        setIsSyncingDown(false);
        setIsSyncEngineActive(true);
        setHasCompletedInitialSyncDown(false);
    }
    // A fetch activity of the engine's session `generation` began or ended (a fetch pass from
    // its will-fetch to its did-fetch event).
    void reportFetchActivityBegan(int generation)
    {
        Q_UNUSED(generation);
        ++m_activeFetches;
        setIsSyncingDown(true);
    }
    void reportFetchActivityEnded(int generation)
    {
        Q_UNUSED(generation);
        if (m_activeFetches == 0)
            return;
        if (--m_activeFetches == 0) {
            setIsSyncingDown(false);
            setHasCompletedInitialSyncDown(true);
        }
    }

Q_SIGNALS:
    void isSyncingDownChanged();
    void isSyncEngineActiveChanged();
    void hasCompletedInitialSyncDownChanged();

private:
    bool m_isSyncingDown = false;
    bool m_isSyncEngineActive = false;
    bool m_hasCompletedInitialSyncDown = false;
    int m_activeFetches = 0;
};

} // namespace tessaly
