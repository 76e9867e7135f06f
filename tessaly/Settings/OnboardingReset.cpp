#include "tessaly/Settings/OnboardingReset.h"

#include "Telemetry/TelemetryConsent.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"

#include <QSettings>

namespace tessaly {

const std::array<const char *, 37> &OnboardingReset::keys()
{
    static const std::array<const char *, 37> list { "onboardingDone", "actionButtonSetupHandled",
        "macOnboardingDone", "macOnboardingStep", "screenshotFolderBookmark", "hotkey.keyCode",
        "hotkey.modifiers", "panel.visibleInCaptures", "hotSide.enabled", "panel.edge", "panel.pinned",
        "openAtLogin", "directAccessWarmedUp", "screenRecordingPermission.hasUserInitiatedPermissionFlow",
        "filter.activeSource", "search.lastQuery", "capture.shortcuts.freed", "capture.delay",
        "capture.autoCopy", "capture.soundEnabled", "hotkey.captureFullScreen.keyCode",
        "hotkey.captureFullScreen.modifiers", "hotkey.captureRegion.keyCode",
        "hotkey.captureRegion.modifiers", "hotkey.captureInteractive.keyCode",
        "macPanel.multiSelectionHintShown", "import.screenshotCount", "library.capConfirmed",
        "coachmark.panelCloseCount", "feedback.contactEmail", "liveText.firstRunDemoShown",
        "crossPromo.captureCount", "crossPromo.launchCount", "editor.toolHelpSeenTools",
        "spotlight.namedIndexReDonated", "telemetry.onboardingCompletedReported",
        "intelligence.noticeShown" };
    return list;
}

void OnboardingReset::reset(AppSettings &settings)
{
    QSettings &defaults = settings.defaults();
    for (const char *key : keys())
        defaults.remove(QLatin1String(key));
    settings.reload();
    TelemetryConsent::resetConsent();
    defaults.remove(QLatin1String(ScreenshotFolderPicker::bookmarkKey));
}

} // namespace tessaly
