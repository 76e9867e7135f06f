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

    // The cloud account signed out during this session.
    bool isSignedOut() const { return m_isSignedOut; }
    void setIsSignedOut(bool value) { m_isSignedOut = value; }
    // The engine stopped working without a new session.
    void markEngineInactive()
    {
        setIsSyncingDown(false);
        setIsSyncEngineActive(false);
    }
    // The signed-in account is not the one this library syncs with: uploads and fetches wait
    // until the user adopts the account or the library's own account returns.
    bool accountMismatch() const { return m_accountMismatch; }
    void setAccountMismatch(bool value) { m_accountMismatch = value; }

Q_SIGNALS:
    void isSyncingDownChanged();
    void isSyncEngineActiveChanged();
    void hasCompletedInitialSyncDownChanged();

private:
    bool m_isSyncingDown = false;
    bool m_isSyncEngineActive = false;
    bool m_hasCompletedInitialSyncDown = false;
    bool m_isSignedOut = false;
    bool m_accountMismatch = false;
};

} // namespace tessaly
