#pragma once

#include <QString>

namespace tessaly {

// What kind of capture the user asked for.
enum class CaptureMode { region, fullScreen, window, scrolling, interactive };

// What asked for the capture.
enum class CaptureTrigger { hotkey, menuBar, panel, appMenu, onboarding };

// "region", "fullScreen", ... as log lines name a mode.
QString captureModeDescription(CaptureMode mode);
// "hotkey", "menu_bar", "panel", "app_menu", "onboarding".
QString captureTriggerTelemetryText(CaptureTrigger trigger);

} // namespace tessaly
