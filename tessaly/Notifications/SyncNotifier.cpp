/*
 * Collects sync reports, waits for them to settle on the clock's timers, and posts one notice per
 * kind. The note...() methods run synchronously: they filter a report, update the pending state
 * and restart that kind's timer. The timer starts a coroutine that checks the foreground, the
 * throttle and the authorization in that order, then calls deliver(), whose callback records what
 * was announced and when. Full storage takes the same path without throttle or record. Timers and
 * postings need a clock in the context.
 */
#include "tessaly/Notifications/SyncNotifier.h"

#include "Core/Logging.h"
#include "tessaly/Notifications/NotificationSettings.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSyncNotifier, "SyncNotifier")

using Authorization = NotifierContext::Authorization;

SyncNotifier::SyncNotifier(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

namespace {
// Gives -1 for missing settings, an absent key or a value that is no number. noteFailedCount()
// compares only positive counts with it, so -1 never holds back a failure notice.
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

// secsTo() drops fractions: 59.9 s after the last notice counts as 59 and is throttled, 60 s is
// not. The times live in memory only, so the first notice of a kind in a run is never throttled.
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
    // Batches add up until the timer runs out: 3 screenshots and then 2 more within 4 s make one
    // notice of 5.
    m_pendingDownloadDelta += int64_t(screenshots.size());
    const Screenshot *newest = &screenshots.front();
    for (const Screenshot &screenshot : screenshots) {
        if (screenshot.createdAt > newest->createdAt)
            newest = &screenshot;
    }
    // The newest screenshot across all pending batches gives the picture; on equal times the one
    // already held stays.
    if (!m_pendingDownloadCandidate || newest->createdAt > m_pendingDownloadCandidate->createdAt)
        m_pendingDownloadCandidate = *newest;
    // Each batch restarts the wait, so arrivals less than 4 s apart keep putting the notice off.
    m_downloadSettle.cancel();
    m_downloadSettle = m_deps.clock->scheduleAfter(downloadSettle, this, [this] {
        QCoro::Task<> flushing = flushDownloadNotice();
        Q_UNUSED(flushing)
    });
}

QCoro::Task<> SyncNotifier::flushDownloadNotice()
{
    // Taken and reset before any check or wait: a sum dropped below is not counted again, and
    // screenshots arriving during the authorization start a new one.
    const int64_t count = std::exchange(m_pendingDownloadDelta, 0);
    const std::optional<Screenshot> candidate = std::exchange(m_pendingDownloadCandidate, std::nullopt);
    if (count <= 0)
        co_return;
    if (m_deps.foregrounded()) {
        qCDebug(lcSyncNotifier) << "sync download — cleared (app foregrounded)";
        co_return;
    }
    if (throttled(m_lastDownloadFiredAt)) {
        qCDebug(lcSyncNotifier) << "sync download — skipped (too soon after last notification)";
        co_return;
    }
    QCoro::Task<Authorization> asking = m_deps.authorize(
        this, lcSyncNotifier(), QStringLiteral("sync download notification skipped — not authorized"));
    const Authorization answer = co_await std::move(asking);
    // Covers denied and notifierGone alike, since downloads keep no stored count to update after a
    // denial.
    if (answer != Authorization::granted)
        co_return;
    const QString body = count == 1 ? tr("1 screenshot downloaded") : tr("%1 screenshots downloaded").arg(count);
    // Taken before posting, so the minute runs from here and not from the service's answer.
    const QDateTime now = m_deps.clock->now();
    deliver(QStringLiteral("tessaly.syncDownloaded"), QStringLiteral("SYNC_DOWNLOADED"), tr("Synced from the Cloud"), body,
        candidate, [this, now, count] {
            m_lastDownloadFiredAt = now;
            qCInfo(lcSyncNotifier).noquote() << QStringLiteral("sync download notification fired (count=%1)").arg(count);
        });
}

void SyncNotifier::noteFailedCount(int64_t failed)
{
    // Forgets the announced count once nothing fails: after a notice for 3, the reports 0 and then
    // 3 announce 3 again, because the stored value is now -1.
    if (failed <= 0) {
        write(lastFailedKey, -1);
        m_failureDebounce.cancel();
        return;
    }
    if (failed == lastNotifiedFailedCount())
        return;
    m_failureDebounce.cancel();
    m_failureDebounce = m_deps.clock->scheduleAfter(debounce, this, [this, failed] {
        QCoro::Task<> firing = fireFailureNotice(failed);
        Q_UNUSED(firing)
    });
}

QCoro::Task<> SyncNotifier::fireFailureNotice(int64_t failed)
{
    if (m_deps.foregrounded()) {
        qCDebug(lcSyncNotifier) << "sync failed — skipped (app foregrounded)";
        write(lastFailedKey, failed);
        co_return;
    }
    // Unlike the foreground case this stores nothing, so a later report of the same count can
    // still be announced.
    if (throttled(m_lastFailureFiredAt)) {
        qCDebug(lcSyncNotifier) << "sync failed — skipped (too soon after last notification)";
        co_return;
    }
    QCoro::Task<Authorization> asking = m_deps.authorize(
        this, lcSyncNotifier(), QStringLiteral("sync failed notification skipped — not authorized"));
    const Authorization answer = co_await std::move(asking);
    // A denial counts as dealt with, and the same number is not asked about again. Written for
    // denied only: after notifierGone there is no object left to write through.
    if (answer == Authorization::denied)
        write(lastFailedKey, failed);
    if (answer != Authorization::granted)
        co_return;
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
    int64_t total, int64_t uploaded, int64_t pending, int64_t failed, const std::vector<Screenshot> &library)
{
    if (total <= 0)
        return;
    // The first report with uploads pending opens a pass and fixes its starting total; later ones
    // leave it alone, so the count covers the whole pass.
    if (pending != 0) {
        if (!m_uploadedAtPassStart)
            m_uploadedAtPassStart = uploaded;
        return;
    }
    if (!m_uploadedAtPassStart)
        return;
    // The pass ends here even if it had failures or was too small, so the next one starts from its
    // own total. From 40 to 52 uploaded gives 12 and a notice; from 40 to 49 gives 9 and none.
    const int64_t start = *std::exchange(m_uploadedAtPassStart, std::nullopt);
    if (failed != 0)
        return;
    const int64_t count = uploaded - start;
    if (count < minimumUploadCount || uploaded == lastNotifiedUploadedTotal())
        return;
    // Copied now, because `library` is only borrowed for this call and the timer fires later.
    std::optional<Screenshot> candidate = firstUploaded(library);
    m_successDebounce.cancel();
    m_successDebounce = m_deps.clock->scheduleAfter(
        debounce, this, [this, count, uploaded, candidate = std::move(candidate)] {
            QCoro::Task<> firing = fireUploadNotice(count, uploaded, candidate);
            Q_UNUSED(firing)
        });
}

std::optional<Screenshot> SyncNotifier::firstUploaded(const std::vector<Screenshot> &library)
{
    const auto found = std::find_if(library.begin(), library.end(),
        [](const Screenshot &s) { return s.syncState == Screenshot::SyncState::uploaded; });
    return found == library.end() ? std::nullopt : std::optional<Screenshot>(*found);
}

QCoro::Task<> SyncNotifier::fireUploadNotice(
    int64_t count, int64_t uploadedTotal, std::optional<Screenshot> candidate)
{
    if (m_deps.foregrounded()) {
        qCDebug(lcSyncNotifier) << "sync upload success — skipped (app foregrounded)";
        write(lastUploadedKey, uploadedTotal);
        co_return;
    }
    // The total stays unstored here, whereas a visible window or a denial marks it as dealt with.
    if (throttled(m_lastSuccessFiredAt)) {
        qCDebug(lcSyncNotifier) << "sync upload success — skipped (too soon after last notification)";
        co_return;
    }
    QCoro::Task<Authorization> asking = m_deps.authorize(
        this, lcSyncNotifier(), QStringLiteral("sync upload success notification skipped — not authorized"));
    const Authorization answer = co_await std::move(asking);
    if (answer == Authorization::denied)
        write(lastUploadedKey, uploadedTotal);
    if (answer != Authorization::granted)
        co_return;
    const QDateTime now = m_deps.clock->now();
    deliver(QStringLiteral("tessaly.syncUploaded"), QStringLiteral("SYNC_COMPLETE"), tr("Synced to the Cloud"),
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
    // Set before scheduling, so further calls in the same turn of the event loop queue nothing
    // more.
    m_quotaAlertFired = true;
    // Once per run, whether it is shown or not; posted from the event loop like every notice.
    m_deps.clock->scheduleAfter(std::chrono::milliseconds(0), this, [this] {
        QCoro::Task<> posting = postQuotaNotice();
        Q_UNUSED(posting)
    });
}

QCoro::Task<> SyncNotifier::postQuotaNotice()
{
    if (m_deps.foregrounded())
        co_return;
    // The empty line makes authorize() keep a denial out of the log.
    QCoro::Task<Authorization> asking = m_deps.authorize(this, lcSyncNotifier(), QString());
    const Authorization answer = co_await std::move(asking);
    if (answer != Authorization::granted)
        co_return;
    deliver(QStringLiteral("tessaly.iCloudFull"), QStringLiteral("ICLOUD_FULL"), tr("Cloud Storage Is Full"),
        tr("New screenshots aren't syncing until you free up cloud storage."), std::nullopt);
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
            }
            // `delivered` may capture a bare `this`, as the callers here do, so it runs only while
            // `self` is still set.
            if (self && delivered)
                delivered();
        });
}

} // namespace tessaly
