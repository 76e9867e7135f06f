// The daily library snapshot for product analytics, and the recent-capture count it reports.

#include "tessaly/Store/ScreenshotStore.h"

#include "Persistence/Sql/SqlConnection.h"
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryDefaults.h"
#include "Telemetry/TelemetryService.h"

#include <QVariant>

#include <chrono>

namespace tessaly {

namespace {

// Sends a library snapshot event unless the stored date already falls on the current local day.
// The two counts and the account status are gathered first, the day is marked next, and the event
// is tracked last. A count that fails turns into a number instead of stopping the report.
constexpr std::chrono::seconds accountStatusTimeout { 5 };
constexpr int recentCaptureDays = 7;

bool reportedOnSameDay(const QDateTime &now)
{
    // A missing value or one of another type counts as not yet reported.
    const QVariant stored = TelemetryDefaults::open()->value(ScreenshotStore::librarySnapshotDateKey());
    if (stored.typeId() != QMetaType::QDateTime)
        return false;
    const QDateTime last = stored.toDateTime();
    // Compares local calendar days, not a span of 24 hours: reports at 23:50 and 00:10 belong to
    // two days.
    return last.isValid() && last.toLocalTime().date() == now.toLocalTime().date();
}

QCoro::Task<std::optional<CloudAccountStatus>> askAccountStatus(CloudAccountStatusSource *source)
{
    // Without a source the status stays unknown, which the event reports as "false", like an
    // unavailable account.
    if (!source)
        co_return std::nullopt;
    auto ask = source->accountStatus(accountStatusTimeout);
    co_return co_await ask;
}

} // namespace

QString ScreenshotStore::librarySnapshotDateKey()
{
    return QStringLiteral("telemetry.librarySnapshot.lastReportedDate");
}

QCoro::Task<int64_t> ScreenshotStore::countRecentCaptures(int days)
{
    auto database = m_database;
    // A rolling span and not calendar days: 7 days are 604,800 seconds back from now.
    const QDateTime from = clock().now().addSecs(-int64_t(days) * 86'400);
    try {
        auto read
            = database->dbWriter().read([from](SqlConnection &db) { return recentLiveRowCount(db, from); });
        co_return co_await read;
    } catch (...) {
    }
    // A failed read is reported as 0 and looks the same as no captures.
    co_return 0;
}

QCoro::Task<> ScreenshotStore::reportLibrarySnapshotIfNeeded(QDateTime now)
{
    if (reportedOnSameDay(now))
        co_return;
    QPointer<ScreenshotStore> self(this);
    // All three start now and run side by side; the results are taken in order.
    auto librarySize = liveScreenshotCount();
    auto recentCaptures = countRecentCaptures(recentCaptureDays);
    auto account = askAccountStatus(services().accountStatus);
    const int64_t size = co_await librarySize;
    const int64_t recent = co_await recentCaptures;
    const std::optional<CloudAccountStatus> status = co_await account;
    // If the store is gone by now the day stays unmarked, so a later call can still report it.
    if (!self)
        co_return;

    // The day counts as reported once the inputs are in, whatever then becomes of the event.
    TelemetryDefaults::open()->setValue(librarySnapshotDateKey(), now);
    // Counts are sent as buckets, not as exact numbers; the recent captures use the same scale as
    // the library size.
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::librarySnapshot),
        { { QStringLiteral("library_size_bucket"), AnalyticsBucket::librarySize(size) },
            { QStringLiteral("captures_7d_bucket"), AnalyticsBucket::librarySize(recent) },
            { QStringLiteral("icloud_account_present"),
                status == CloudAccountStatus::available ? QStringLiteral("true")
                                                        : QStringLiteral("false") } });
}

} // namespace tessaly
