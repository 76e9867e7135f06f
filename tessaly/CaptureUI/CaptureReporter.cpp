/*
 * Fills two structs of callbacks with lambdas that forward to the app's telemetry, toasts,
 * notifications and settings. Wiring calls none of these services; each is reached only when its
 * callback runs.
 */
#include "tessaly/CaptureUI/CaptureReporter.h"

#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/FirstValueMilestones.h"
#include "Telemetry/MemoryFootprint.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Onboarding/CrossPromotionPromptState.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <QPointer>

namespace tessaly {

// showScreenshot is left empty here, so callers test it first, as showAlreadyInLibrary() does:
// calling an empty std::function throws.
CaptureReporter CaptureReporter::live(InProcessNotificationCenter *notifications)
{
    CaptureReporter reporter;
    reporter.track = [](const QString &name, const Properties &properties) {
        TelemetryService::track(name, properties);
    };
    reporter.reportFailure = [](const QString &operation, const QString &reason) {
        ActionFailureReporter::report(operation, reason);
    };
    reporter.showFailureToast
        = [](const QString &message) { ToastHUD::shared().show(ToastKind::failed(message), std::nullopt); };
    reporter.showAlreadyInLibraryToast
        = [] { ToastHUD::shared().show(ToastKind::alreadyInLibrary(), std::nullopt); };
    // The lambda may outlive the center: a QPointer turns null when its object is destroyed, so a
    // late post is dropped. A null argument behaves the same.
    QPointer<InProcessNotificationCenter> center(notifications);
    reporter.post = [center](const QString &name) {
        if (center)
            center->post(name);
    };
    // The caller passes the time because this runs after the flash, later than the ingest it
    // dates.
    reporter.markFirstCapture = [](const QDateTime &now) {
        FirstValueMilestones::markReached(FirstValueMilestones::Milestone::firstCaptureMac, now);
    };
    reporter.recordCaptureForCrossPromotion
        = [] { CrossPromotionPromptState::shared().recordCaptureForCrossPromotion(AppSettings::shared()); };
    reporter.footprint = [] { return MemoryFootprint::formattedMegabytes(); };
    return reporter;
}

CaptureSettingsSource CaptureSettingsSource::live()
{
    CaptureSettingsSource settings;
    // In seconds; at zero or below, fullScreenFlow() skips the countdown.
    settings.captureDelay = [] { return AppSettings::shared().captureDelay(); };
    settings.autoCopyAfterCapture = [] { return AppSettings::shared().autoCopyAfterCapture(); };
    settings.captureSoundEnabled = [] { return AppSettings::shared().captureSoundEnabled(); };
    return settings;
}

} // namespace tessaly
