#include "tessaly/Notifications/SyncNotifier.h"

#include "Core/Logging.h"
#include "tessaly/Notifications/NotificationSettings.h"

#include <QPointer>
#include <QSettings>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSyncNotifier, "SyncNotifier")

SyncNotifier::SyncNotifier(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

namespace {
int64_t readCount(const QSettings *defaults, const char *key)
{
    if (!defaults)
        return -1;
    bool ok = false;
    const qlonglong value = defaults->value(QLatin1String(key)).toLongLong(&ok);
    return ok ? int64_t(value) : -1;
}
} // namespace

int64_t SyncNotifier::lastNotifiedFailedCount() const
{
    return readCount(m_deps.defaults, lastFailedKey);
}

int64_t SyncNotifier::lastNotifiedUploadedTotal() const
{
    return readCount(m_deps.defaults, lastUploadedKey);
}

void SyncNotifier::write(const char *key, int64_t value)
{
    if (m_deps.defaults)
        m_deps.defaults->setValue(QLatin1String(key), qlonglong(value));
}

bool SyncNotifier::throttled(const std::optional<QDateTime> &lastFired) const
{
    return lastFired && lastFired->secsTo(m_deps.clock->now()) < throttleSeconds;
}

void SyncNotifier::noteDownloadedScreenshots(std::vector<Screenshot> screenshots)
{
    if (screenshots.empty())
        return;
    // Cross-device arrival notices tell of these when they are on.
    if (!m_deps.defaults || NotificationSettings::crossDeviceEnabled(*m_deps.defaults))
        return;
    m_pendingDownloadDelta += int64_t(screenshots.size());
    const Screenshot *newest = &screenshots.front();
    for (const Screenshot &screenshot : screenshots) {
        if (screenshot.createdAt > newest->createdAt)
            newest = &screenshot;
    }
    if (!m_pendingDownloadCandidate || newest->createdAt > m_pendingDownloadCandidate->createdAt)
        m_pendingDownloadCandidate = *newest;
    m_downloadSettle.cancel();
    m_downloadSettle = m_deps.clock->scheduleAfter(downloadSettle, this, [this] { flushDownloadNotice(); });
}

void SyncNotifier::flushDownloadNotice()
{
    const int64_t count = std::exchange(m_pendingDownloadDelta, 0);
    const std::optional<Screenshot> candidate = std::exchange(m_pendingDownloadCandidate, std::nullopt);
    if (count <= 0)
        return;
    if (m_deps.foregrounded()) {
        qCDebug(lcSyncNotifier) << "sync download — cleared (app foregrounded)";
        return;
    }
    if (throttled(m_lastDownloadFiredAt)) {
        qCDebug(lcSyncNotifier) << "sync download — skipped (too soon after last notification)";
        return;
    }
    const QString body = count == 1 ? tr("1 screenshot downloaded") : tr("%1 screenshots downloaded").arg(count);
    const QDateTime now = m_deps.clock->now();
    deliver(QStringLiteral("tessaly.syncDownloaded"), QStringLiteral("SYNC_DOWNLOADED"), tr("Synced from iCloud"), body,
        candidate, [this, now, count] {
            m_lastDownloadFiredAt = now;
            qCInfo(lcSyncNotifier).noquote() << QStringLiteral("sync download notification fired (count=%1)").arg(count);
        });
}

void SyncNotifier::noteFailedCount(int64_t failed)
{
    if (failed <= 0) {
        write(lastFailedKey, -1);
        m_failureDebounce.cancel();
        return;
    }
    if (failed == lastNotifiedFailedCount())
        return;
    m_failureDebounce.cancel();
    m_failureDebounce = m_deps.clock->scheduleAfter(debounce, this, [this, failed] { fireFailureNotice(failed); });
}

void SyncNotifier::fireFailureNotice(int64_t failed)
{
    if (m_deps.foregrounded()) {
        qCDebug(lcSyncNotifier) << "sync failed — skipped (app foregrounded)";
        write(lastFailedKey, failed);
        return;
    }
    if (throttled(m_lastFailureFiredAt)) {
        qCDebug(lcSyncNotifier) << "sync failed — skipped (too soon after last notification)";
        return;
    }
    const QString body
        = failed == 1 ? tr("Couldn't sync 1 screenshot") : tr("Couldn't sync %1 screenshots").arg(failed);
    const QDateTime now = m_deps.clock->now();
    deliver(QStringLiteral("tessaly.syncFailed"), QStringLiteral("SYNC_FAILED"), tr("Sync failed"), body, std::nullopt,
        [this, now, failed] {
            write(lastFailedKey, failed);
            m_lastFailureFiredAt = now;
            qCInfo(lcSyncNotifier).noquote() << QStringLiteral("sync failed notification fired (failed=%1)").arg(failed);
        });
}

void SyncNotifier::noteUploadProgress(
    int64_t total, int64_t uploaded, int64_t pending, int64_t failed, std::optional<Screenshot> latest)
{
    if (total <= 0)
        return;
    if (pending != 0) {
        if (!m_uploadedAtPassStart)
            m_uploadedAtPassStart = uploaded;
        return;
    }
    if (!m_uploadedAtPassStart)
        return;
    const int64_t start = *std::exchange(m_uploadedAtPassStart, std::nullopt);
    if (failed != 0)
        return;
    const int64_t count = uploaded - start;
    if (count < minimumUploadCount || uploaded == lastNotifiedUploadedTotal())
        return;
    m_successDebounce.cancel();
    m_successDebounce = m_deps.clock->scheduleAfter(debounce, this,
        [this, count, uploaded, latest = std::move(latest)] { fireUploadNotice(count, uploaded, latest); });
}

void SyncNotifier::fireUploadNotice(int64_t count, int64_t uploadedTotal, std::optional<Screenshot> candidate)
{
    if (m_deps.foregrounded()) {
        qCDebug(lcSyncNotifier) << "sync upload success — skipped (app foregrounded)";
        write(lastUploadedKey, uploadedTotal);
        return;
    }
    if (throttled(m_lastSuccessFiredAt)) {
        qCDebug(lcSyncNotifier) << "sync upload success — skipped (too soon after last notification)";
        return;
    }
    const QDateTime now = m_deps.clock->now();
    deliver(QStringLiteral("tessaly.syncUploaded"), QStringLiteral("SYNC_COMPLETE"), tr("Synced to iCloud"),
        tr("%1 screenshots uploaded").arg(count), candidate, [this, now, count, uploadedTotal] {
            write(lastUploadedKey, uploadedTotal);
            m_lastSuccessFiredAt = now;
            qCInfo(lcSyncNotifier).noquote()
                << QStringLiteral("sync upload success notification fired (count=%1)").arg(count);
        });
}

void SyncNotifier::notifyQuotaExceeded()
{
    if (m_quotaAlertFired)
        return;
    m_quotaAlertFired = true;
    // Once per run, whether it is shown or not; posted from the event loop like every notice.
    m_deps.clock->scheduleAfter(std::chrono::milliseconds(0), this, [this] { postQuotaNotice(); });
}

void SyncNotifier::postQuotaNotice()
{
    if (m_deps.foregrounded())
        return;
    deliver(QStringLiteral("tessaly.iCloudFull"), QStringLiteral("ICLOUD_FULL"), tr("iCloud Is Full"),
        tr("New screenshots aren't syncing until you free up iCloud storage."), std::nullopt);
    qCInfo(lcSyncNotifier) << "iCloud-full notification fired";
}

void SyncNotifier::deliver(const QString &identifier, const QString &category, const QString &title,
    const QString &body, const std::optional<Screenshot> &screenshot, std::function<void()> delivered)
{
    QPointer<SyncNotifier> self(this);
    m_deps.postAbout(identifier, category, title, body, screenshot, {},
        [self, identifier, delivered = std::move(delivered)](std::optional<uint32_t> id) {
            if (!id) {
                qCCritical(lcSyncNotifier).noquote()
                    << QStringLiteral("notification delivery failed (%1): the notification service refused the notice")
                           .arg(identifier);
                return;
            }
            if (self && delivered)
                delivered();
        });
}

} // namespace tessaly
