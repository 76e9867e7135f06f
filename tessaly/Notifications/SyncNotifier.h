#pragma once

#include "Core/Clock.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/Notifications/NotifierContext.h"
#include "tessaly/Services/SyncServices.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>

#include <optional>

namespace tessaly {

// Turns the sync engine's reports into four notices: screenshots synced down, screenshots
// uploaded, screenshots that failed to sync, and a full cloud storage. Bursts of reports settle
// (4 s for arrivals, 2 s for failures and uploads) and each of these three kinds is posted at
// most once a minute; a new notice of a kind replaces the one shown. The failed count and the
// uploaded total dealt with last are kept in the settings, so that a value is never announced
// twice in a row, also across launches. The full-storage notice is tried once per run. Nothing
// is posted while a window of the program is in use.
//
// Main thread; fed by the composition root, it calls nothing of the sync engine.
class SyncNotifier : public QObject, public SyncNotifierService {
    Q_OBJECT
public:
    static constexpr const char *lastFailedKey = "SyncNotifier.lastNotifiedFailedCount";
    static constexpr const char *lastUploadedKey = "SyncNotifier.lastNotifiedUploadedTotal";
    static constexpr std::chrono::milliseconds downloadSettle { 4000 };
    static constexpr std::chrono::milliseconds debounce { 2000 };
    static constexpr int64_t throttleSeconds = 60;
    static constexpr int64_t minimumUploadCount = 10;

    using Dependencies = NotifierContext;

    explicit SyncNotifier(Dependencies deps, QObject *parent = nullptr);

    void noteFailedCount(int64_t failed) override;
    void noteUploadProgress(int64_t total, int64_t uploaded, int64_t pending, int64_t failed,
        const std::vector<Screenshot> &library) override;
    void noteDownloadedScreenshots(std::vector<Screenshot> screenshots) override;
    void notifyQuotaExceeded() override;

    int64_t lastNotifiedFailedCount() const;
    int64_t lastNotifiedUploadedTotal() const;

private:
    QCoro::Task<> flushDownloadNotice();
    QCoro::Task<> fireFailureNotice(int64_t failed);
    QCoro::Task<> fireUploadNotice(int64_t count, int64_t uploadedTotal, std::optional<Screenshot> candidate);
    QCoro::Task<> postQuotaNotice();
    // The first screenshot of the store's list (newest first) that is uploaded.
    static std::optional<Screenshot> firstUploaded(const std::vector<Screenshot> &library);
    bool throttled(const std::optional<QDateTime> &lastFired) const;
    // Posts the notice; `delivered` runs once the notification service answered, also when it
    // refused the notice (logged): a refused notice counts as shown, for the minute between
    // notices and for the values dealt with, so a service that refuses is not asked again and
    // again.
    void deliver(const QString &identifier, const QString &category, const QString &title, const QString &body,
        const std::optional<Screenshot> &screenshot, std::function<void()> delivered = {});
    void write(const char *key, int64_t value);

    Dependencies m_deps;
    bool m_quotaAlertFired = false;
    std::optional<QDateTime> m_lastFailureFiredAt;
    std::optional<QDateTime> m_lastDownloadFiredAt;
    std::optional<QDateTime> m_lastSuccessFiredAt;
    std::optional<int64_t> m_uploadedAtPassStart;
    int64_t m_pendingDownloadDelta = 0;
    std::optional<Screenshot> m_pendingDownloadCandidate;
    Clock::Handle m_failureDebounce;
    Clock::Handle m_downloadSettle;
    Clock::Handle m_successDebounce;
};

} // namespace tessaly
