/*
 * Keeps raw upload and download counters and turns them into the limited figures the interface
 * shows. The record operations, seed() and applyReconciled() store counters through assign(),
 * which signals each new value, then call changed(), which reports progress() when it differs from
 * the last report. Upload events and the seed also move a version number; reconcileFromDatabase()
 * notes it before its read and drops the result if it has moved. The counters themselves are
 * stored without the limit, which is applied on reading, so a new limit takes effect without a
 * recount.
 */
#include "tessaly/Services/SyncProgressModel.h"

#include "Core/Logging.h"
#include "tessaly/App/AppSettings.h"

#include <algorithm>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcProgress, "progress")

SyncProgressModel::SyncProgressModel(CountReader readCounts, AppSettings *settings, QObject *parent)
    : QObject(parent)
    , m_readCounts(std::move(readCounts))
    , m_settings(settings)
{
    // The shown figures follow the limit the user confirms or changes.
    AppSettings &source = m_settings ? *m_settings : AppSettings::shared();
    // No counter moves here, so the version stays as it is. The first signal goes out even when
    // progress() keeps its value: with a total of 100, a limit going from 500 to 1000 alters no
    // figure.
    auto limitChanged = [this] {
        Q_EMIT confirmedLibraryCapChanged();
        changed(false);
    };
    connect(&source, &AppSettings::libraryCapChanged, this, limitChanged);
    connect(&source, &AppSettings::libraryCapConfirmedChanged, this, limitChanged);
}

void SyncProgressModel::assign(int64_t &field, int64_t value, Signal signal)
{
    if (field == value)
        return;
    // Stored before the signal, so a slot that reads the counter finds the new value. Other
    // counters of the same operation may still be old at that moment.
    field = value;
    Q_EMIT(this->*signal)();
}

const QLoggingCategory &SyncProgressModel::logger()
{
    return lcProgress();
}

std::optional<int64_t> SyncProgressModel::confirmedLibraryCap(const AppSettings &settings)
{
    if (!settings.libraryCapConfirmed() || !settings.libraryCap())
        return std::nullopt;
    // A confirmed limit of 50 gives 200, one of 500 stays 500.
    return std::max<int64_t>(*settings.libraryCap(), 200);
}

std::optional<int64_t> SyncProgressModel::cap() const
{
    return confirmedLibraryCap(m_settings ? *m_settings : AppSettings::shared());
}

int64_t SyncProgressModel::limited(int64_t value) const
{
    const std::optional<int64_t> limit = cap();
    // Under a limit of 200, 350 becomes 200 and 120 stays 120.
    return limit ? std::min(value, *limit) : value;
}

SyncProgress SyncProgressModel::progress() const
{
    SyncProgress value;
    value.total = limited(m_rawUploadTotal);
    value.uploaded = limited(m_rawUploadDone);
    value.failed = limited(m_rawFailedCount);
    // Each figure is limited before the subtraction. With a limit of 200, a raw total of 500, 150
    // done and 10 failed, pending is 200 - 150 - 10 = 40; with 300 done it would be -10, hence the
    // floor of 0. Terminal failures are not subtracted, because recordUploadTerminallyFailed()
    // already counts them as done.
    value.pending = std::max<int64_t>(value.total - value.uploaded - value.failed, 0);
    return value;
}

void SyncProgressModel::setProgressObserver(std::function<void(SyncProgress)> observer)
{
    m_observer = std::move(observer);
    // Takes the present figures as already reported, so the new observer first hears of the next
    // difference.
    m_lastReported = progress();
}

void SyncProgressModel::changed(bool bump)
{
    // The version moves even when progress() stays equal, since a reconciliation must notice
    // events that leave the limited figures alone.
    if (bump)
        assign(m_uploadMutationVersion, m_uploadMutationVersion + 1,
            &SyncProgressModel::uploadMutationVersionChanged);
    const SyncProgress now = progress();
    if (now == m_lastReported)
        return;
    // Stored before the observer and the signal run, so an event recorded from inside either is
    // compared with this value and not with the older one.
    m_lastReported = now;
    if (m_observer)
        m_observer(now);
    Q_EMIT progressChanged(now);
}

void SyncProgressModel::recordUploadEnqueued(int64_t n)
{
    // A negative n adds nothing, though the version still moves.
    assign(m_rawUploadTotal, m_rawUploadTotal + std::max<int64_t>(n, 0),
        &SyncProgressModel::rawUploadTotalChanged);
    changed(true);
    qCDebug(lcProgress).noquote() << QStringLiteral("upload enqueue +%1 \u2192 %2/%3")
                                         .arg(n)
                                         .arg(m_rawUploadDone)
                                         .arg(m_rawUploadTotal);
}

void SyncProgressModel::recordUploadDone(int64_t n)
{
    // Done never passes the raw total here: with 9 of 10 done, n = 3 gives 10. Uploads must
    // therefore be recorded as enqueued first, or the surplus is lost.
    assign(m_rawUploadDone, std::min(m_rawUploadDone + std::max<int64_t>(n, 0), m_rawUploadTotal),
        &SyncProgressModel::rawUploadDoneChanged);
    changed(true);
    qCDebug(lcProgress).noquote() << QStringLiteral("upload done +%1 \u2192 %2/%3")
                                         .arg(n)
                                         .arg(limited(m_rawUploadDone))
                                         .arg(limited(m_rawUploadTotal));
}

void SyncProgressModel::recordDownload(int64_t n)
{
    assign(m_rawDownloadedThisSession, m_rawDownloadedThisSession + std::max<int64_t>(n, 0),
        &SyncProgressModel::rawDownloadedThisSessionChanged);
    // Downloads are no part of progress() and a reconciliation does not write them, so the version
    // stays.
    changed(false);
    qCDebug(lcProgress).noquote()
        << QStringLiteral("download +%1 \u2192 %2").arg(n).arg(m_rawDownloadedThisSession);
}

void SyncProgressModel::recordUploadFailed(int64_t n)
{
    // Retryable failures stay out of the done count; progress() takes them off pending instead.
    assign(m_rawFailedCount, m_rawFailedCount + std::max<int64_t>(n, 0),
        &SyncProgressModel::rawFailedCountChanged);
    changed(true);
    qCDebug(lcProgress).noquote() << QStringLiteral("upload failed +%1 \u2192 %2")
                                         .arg(n)
                                         .arg(limited(m_rawFailedCount + m_rawTerminalFailedCount));
}

void SyncProgressModel::recordUploadFailureResolved(int64_t n)
{
    // The engine revives retryable failures on its own, and a user's retry revives the ones it
    // gave up on as well: what the retryable count cannot take comes off the terminal count, or
    // an upload that went through on a retry would stay "Couldn't upload" until the next
    // reconcile. The done count keeps them (an upload's done is capped at the total).
    const int64_t resolved = std::max<int64_t>(n, 0);
    // With 2 retryable and 3 terminal failures, n = 4 takes 2 from each and leaves 0 and 1. What
    // exceeds both counts is dropped, so neither goes below zero.
    const int64_t retryable = std::min(resolved, m_rawFailedCount);
    const int64_t terminal = std::min(resolved - retryable, m_rawTerminalFailedCount);
    // Revived retryable uploads become pending again: with a total of 10, 5 done and 2 failed,
    // pending rises from 3 to 5. Terminal ones leave pending alone, as they stay in done.
    assign(m_rawFailedCount, m_rawFailedCount - retryable, &SyncProgressModel::rawFailedCountChanged);
    assign(m_rawTerminalFailedCount, m_rawTerminalFailedCount - terminal,
        &SyncProgressModel::rawTerminalFailedCountChanged);
    changed(true);
    qCDebug(lcProgress).noquote() << QStringLiteral("upload failure resolved -%1 \u2192 %2")
                                         .arg(n)
                                         .arg(limited(m_rawFailedCount + m_rawTerminalFailedCount));
}

void SyncProgressModel::recordUploadTerminallyFailed(int64_t n)
{
    const int64_t count = std::max<int64_t>(n, 0);
    assign(m_rawTerminalFailedCount, m_rawTerminalFailedCount + count,
        &SyncProgressModel::rawTerminalFailedCountChanged);
    // An upload that was given up counts as finished, so pending can reach zero. With 6 of 10 done
    // and no retryable failures, n = 2 gives 8 done and pending falls from 4 to 2.
    assign(m_rawUploadDone, std::min(m_rawUploadDone + count, m_rawUploadTotal),
        &SyncProgressModel::rawUploadDoneChanged);
    changed(true);
    qCDebug(lcProgress).noquote() << QStringLiteral(
        "upload terminally failed +%1 \u2192 terminal=%2 done=%3/%4")
                                         .arg(n)
                                         .arg(m_rawTerminalFailedCount)
                                         .arg(limited(m_rawUploadDone))
                                         .arg(limited(m_rawUploadTotal));
}

void SyncProgressModel::recordBulkRemoval(int64_t n)
{
    // Unlike the other upload events, an empty removal does not move the version; a negative n
    // would raise the total below.
    if (n <= 0)
        return;
    // The total stops at the done count: 100 with 90 done, less 30, gives 90.
    assign(m_rawUploadTotal, std::max(m_rawUploadDone, m_rawUploadTotal - n),
        &SyncProgressModel::rawUploadTotalChanged);
    // The mark has to come down as well, or the next reconciliation would lift the total back to
    // it. The total is stored first because it is the floor here: a mark of 120 less 30 gives 90,
    // level with that total.
    assign(m_uploadTotalHighWaterMark, std::max(m_rawUploadTotal, m_uploadTotalHighWaterMark - n),
        &SyncProgressModel::uploadTotalHighWaterMarkChanged);
    changed(true);
    qCDebug(lcProgress).noquote() << QStringLiteral("bulk removal -%1 \u2192 total %2, high-water mark %3")
                                         .arg(n)
                                         .arg(m_rawUploadTotal)
                                         .arg(m_uploadTotalHighWaterMark);
}

void SyncProgressModel::recordDownloadBulkRemoval(int64_t n)
{
    if (n <= 0)
        return;
    assign(m_rawDownloadedThisSession, std::max<int64_t>(m_rawDownloadedThisSession - n, 0),
        &SyncProgressModel::rawDownloadedThisSessionChanged);
    changed(false);
    qCDebug(lcProgress).noquote()
        << QStringLiteral("download bulk removal -%1 \u2192 %2").arg(n).arg(m_rawDownloadedThisSession);
}

void SyncProgressModel::seed(int64_t uploaded, int64_t total, int64_t failed, int64_t terminalFailed)
{
    // Each counter takes the larger of its own and the seeded value, so events recorded before the
    // seed are not undone. The two are not added: 3 enqueued and a seeded total of 1000 give 1000.
    assign(m_rawUploadTotal, std::max<int64_t>(std::max(m_rawUploadTotal, total), 0),
        &SyncProgressModel::rawUploadTotalChanged);
    assign(m_rawUploadDone, std::max<int64_t>(std::max(m_rawUploadDone, uploaded), 0),
        &SyncProgressModel::rawUploadDoneChanged);
    assign(m_rawFailedCount, std::max<int64_t>(std::max(m_rawFailedCount, failed), 0),
        &SyncProgressModel::rawFailedCountChanged);
    assign(m_rawTerminalFailedCount, std::max<int64_t>(std::max(m_rawTerminalFailedCount, terminalFailed), 0),
        &SyncProgressModel::rawTerminalFailedCountChanged);
    const bool settling = !m_isSettled;
    // Set before changed(), so an observer called from there already reads the counts as settled.
    // A later seed can still raise counters but does not settle them again.
    m_isSettled = true;
    changed(true);
    if (settling) {
        Q_EMIT isSettledChanged();
        if (onSettled)
            onSettled();
    }
    qCDebug(lcProgress).noquote() << QStringLiteral("SEED up=%1/%2 failed=%3")
                                         .arg(limited(m_rawUploadDone))
                                         .arg(limited(m_rawUploadTotal))
                                         .arg(m_rawFailedCount);
}

QCoro::Task<> SyncProgressModel::reconcileFromDatabase()
{
    if (!m_readCounts)
        co_return;
    const int64_t version = m_uploadMutationVersion;
    // Lives in the coroutine's frame, so it can be tested without touching the model. The check
    // after the read tests it first, because comparing the version reads a member.
    const std::weak_ptr<const bool> alive = m_alive;
    QCoro::Task<std::optional<AppDatabaseUploadCounts>> reading = m_readCounts(cap());
    const std::optional<AppDatabaseUploadCounts> counts = co_await std::move(reading);
    // A read can outlast the model (the program quit meanwhile); the read failing or racing an
    // upload event leaves the model as it was.
    if (alive.expired() || !counts || version != m_uploadMutationVersion)
        co_return;
    const int64_t t = std::max<int64_t>(counts->total, 0);
    // The raw total takes part because enqueues and the seed raise it without raising the mark.
    assign(m_uploadTotalHighWaterMark, std::max({ m_uploadTotalHighWaterMark, m_rawUploadTotal, t }),
        &SyncProgressModel::uploadTotalHighWaterMarkChanged);
    // Rows the database no longer has, up to the mark, count as uploaded; otherwise they would
    // show as pending. With a mark of 100, 80 rows, 10 unsent and 5 failed, uploaded is 80 - 10 -
    // 5 + 20 = 85, and pending comes to 100 - 85 - 5 = 10, the unsent ones.
    const int64_t uploaded = t - std::max<int64_t>(counts->unsent, 0) - std::max<int64_t>(counts->failed, 0)
        + std::max<int64_t>(m_uploadTotalHighWaterMark - t, 0);
    applyReconciled(uploaded, m_uploadTotalHighWaterMark, counts->failed, counts->terminalFailed);
}

void SyncProgressModel::applyReconciled(
    int64_t uploaded, int64_t total, int64_t failed, int64_t terminalFailed)
{
    // Replaces the counters, so unlike the seed it can lower them. The total goes first because
    // the done count is held to it.
    assign(m_rawUploadTotal, std::max<int64_t>(total, 0), &SyncProgressModel::rawUploadTotalChanged);
    assign(m_rawUploadDone, std::min(std::max<int64_t>(uploaded, 0), m_rawUploadTotal),
        &SyncProgressModel::rawUploadDoneChanged);
    assign(m_rawFailedCount, std::max<int64_t>(failed, 0), &SyncProgressModel::rawFailedCountChanged);
    assign(m_rawTerminalFailedCount, std::max<int64_t>(terminalFailed, 0),
        &SyncProgressModel::rawTerminalFailedCountChanged);
    changed(false);
    qCDebug(lcProgress).noquote() << QStringLiteral("reconcile up=%1/%2 failed=%3")
                                         .arg(limited(m_rawUploadDone))
                                         .arg(limited(m_rawUploadTotal))
                                         .arg(m_rawFailedCount);
}

} // namespace tessaly
