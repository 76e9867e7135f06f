/*
 * Turns a capture mode or trigger into a fixed, untranslated word; modes keep the enumerator's own
 * spelling, while two-word triggers are written with an underscore.
 */
#include "tessaly/Services/CaptureRequestTypes.h"

namespace tessaly {

QString captureModeDescription(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::region:
        return QStringLiteral("region");
    case CaptureMode::fullScreen:
        return QStringLiteral("fullScreen");
    case CaptureMode::window:
        return QStringLiteral("window");
    case CaptureMode::scrolling:
        return QStringLiteral("scrolling");
    case CaptureMode::interactive:
        return QStringLiteral("interactive");
    }
    // Reached only by a value outside the enumerators, which gives a null string. With no default
    // case, compilers can warn when a new enumerator is left out.
    return {};
}

QString captureTriggerTelemetryText(CaptureTrigger trigger)
{
    switch (trigger) {
    case CaptureTrigger::hotkey:
        return QStringLiteral("hotkey");
    case CaptureTrigger::menuBar:
        return QStringLiteral("menu_bar");
    case CaptureTrigger::panel:
        return QStringLiteral("panel");
    case CaptureTrigger::appMenu:
        return QStringLiteral("app_menu");
    case CaptureTrigger::onboarding:
        return QStringLiteral("onboarding");
    }
    return {};
}

} // namespace tessaly
