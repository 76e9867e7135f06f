#pragma once

#include "Persistence/AppDatabaseUploadCounts.h"
#include "tessaly/Services/SyncServices.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class AppSettings;

// The upload and download counts the interface shows while sync runs. Raw counters change only
// through the event operations, the launch seed and a reconciliation with the database;
// progress() limits them to the library limit the user confirmed. A reconciliation whose read
// overlapped an upload event drops its figures, so an older read never overwrites newer counts.
//
// Every counter has its change signal, emitted only when an operation gives it a new value, so
// producers may repeat the same figures without redrawing the strip or the dashboard.
//
// Main thread only.
class SyncProgressModel : public QObject, public SyncProgressModelService {
    Q_OBJECT
public:
    // Reads the database's upload counts under a limit; none when there is no database or the
    // read failed.
    using CountReader
        = std::function<QCoro::Task<std::optional<AppDatabaseUploadCounts>>(std::optional<int64_t>)>;

    // `settings` gives the confirmed limit (AppSettings::shared() when null).
    explicit SyncProgressModel(
        CountReader readCounts, AppSettings *settings = nullptr, QObject *parent = nullptr);

    // "halvrn7.tessaly.progress".
    static const QLoggingCategory &logger();
    // The limit the counts are held to: none unless the user confirmed a limit; at least 200.
    static std::optional<int64_t> confirmedLibraryCap(const AppSettings &settings);

    SyncProgress progress() const override;
    void setProgressObserver(std::function<void(SyncProgress)> observer) override;
    void recordUploadEnqueued(int64_t n) override;
    void recordUploadDone(int64_t n) override;
    void recordDownload(int64_t n) override;
    void recordUploadFailed(int64_t n) override;
    void recordUploadFailureResolved(int64_t n) override;
    void recordUploadTerminallyFailed(int64_t n) override;
    void recordBulkRemoval(int64_t n) override;
    void recordDownloadBulkRemoval(int64_t n) override;
    void seed(int64_t uploaded, int64_t total, int64_t failed, int64_t terminalFailed) override;
    QCoro::Task<> reconcileFromDatabase() override;

    int64_t rawUploadDone() const { return m_rawUploadDone; }
    int64_t rawUploadTotal() const { return m_rawUploadTotal; }
    int64_t uploadMutationVersion() const { return m_uploadMutationVersion; }
    int64_t rawDownloadedThisSession() const { return m_rawDownloadedThisSession; }
    int64_t rawFailedCount() const { return m_rawFailedCount; }
    int64_t rawTerminalFailedCount() const { return m_rawTerminalFailedCount; }
    bool isSettled() const { return m_isSettled; }
    int64_t uploadTotalHighWaterMark() const { return m_uploadTotalHighWaterMark; }
    // Called once, when the launch seed settles the counts (isSettled() turns true).
    std::function<void()> onSettled;
    // The limit progress() holds the counts to now (see confirmedLibraryCap).
    std::optional<int64_t> cap() const;
    // `value` held to that limit.
    int64_t limited(int64_t value) const;

Q_SIGNALS:
    void rawUploadDoneChanged();
    void rawUploadTotalChanged();
    void uploadMutationVersionChanged();
    void rawDownloadedThisSessionChanged();
    void rawFailedCountChanged();
    void rawTerminalFailedCountChanged();
    void isSettledChanged();
    void uploadTotalHighWaterMarkChanged();
    // progress() took a new value: a counter under it or the confirmed limit changed.
    void progressChanged(tessaly::SyncProgress progress);
    // The confirmed limit changed, so every limited figure may have.
    void confirmedLibraryCapChanged();

private:
    using Signal = void (SyncProgressModel::*)();
    // Stores `value` and emits `signal` when it differs from the field's value.
    void assign(int64_t &field, int64_t value, Signal signal);
    // Bumps the version and tells the observer when progress() changed.
    void changed(bool bump);
    void applyReconciled(int64_t uploaded, int64_t total, int64_t failed, int64_t terminalFailed);

    CountReader m_readCounts;
    AppSettings *m_settings;
    std::function<void(SyncProgress)> m_observer;
    SyncProgress m_lastReported;
    int64_t m_rawUploadDone = 0;
    int64_t m_rawUploadTotal = 0;
    int64_t m_uploadMutationVersion = 0;
    int64_t m_rawDownloadedThisSession = 0;
    int64_t m_rawFailedCount = 0;
    int64_t m_rawTerminalFailedCount = 0;
    bool m_isSettled = false;
    int64_t m_uploadTotalHighWaterMark = 0;
    // Expires with the model; a reconciliation whose read ends later leaves nothing behind.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace tessaly
