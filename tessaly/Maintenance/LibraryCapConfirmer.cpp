/*
 * Runs the store's trim for a confirmed limit as a coroutine and sends one telemetry record of the
 * outcome, a changed setting or a failed action.
 */
#include "tessaly/Maintenance/LibraryCapConfirmer.h"

#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Maintenance/LibraryCapTexts.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

QCoro::Task<bool> LibraryCapConfirmer::confirm(
    QPointer<ScreenshotStore> store, int64_t newCap, int64_t totalCount, std::source_location caller)
{
    bool trimmed = false;
    // A store that is already gone leaves `trimmed` false, so it is reported as a failure just
    // like a trim that did not complete.
    if (store) {
        QCoro::Task<bool> confirming = store->confirmLibraryCap(newCap);
        trimmed = co_await std::move(confirming);
    }
    if (trimmed) {
        recordChanged();
        co_return true;
    }
    ActionFailureReporter::report(
        QStringLiteral("library_cap_confirm"), LibraryCapTexts::failureReason(totalCount, newCap), caller);
    co_return false;
}

void LibraryCapConfirmer::recordChanged()
{
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::settingChanged),
        { { QStringLiteral("setting_name"), QStringLiteral("library_cap") } });
}

} // namespace tessaly
