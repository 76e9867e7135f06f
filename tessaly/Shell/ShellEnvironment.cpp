/*
 * Fills the environment with process-wide objects and telemetry calls, and derives hooks for menu
 * flags and capture digits from it. Those hooks copy the pointers and functions they need, so they
 * do not depend on the struct they came from.
 */
#include "tessaly/Shell/ShellEnvironment.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastKind.h"

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcTray)

ShellEnvironment ShellEnvironment::system()
{
    ShellEnvironment env;
    env.settings = &AppSettings::shared();
    env.activity = &ActivityCenter::shared();
    env.clock = &Clock::system();
    env.isFeatureEnabled = [](const QString &name) { return TelemetryService::isFeatureEnabled(name); };
    env.hasFeatureFlags = [] { return TelemetryService::hasFeatureFlags(); };
    env.track = [](const QString &name, const QMap<QString, QString> &properties) {
        TelemetryService::track(name, properties);
    };
    env.setDiagnosticsConsent = [](bool shared) { TelemetryService::setUserConsent(shared); };
    return env;
}

bool ShellEnvironment::flag(const char *name) const
{
    // isFeatureEnabled has to be set, since calling an empty std::function throws
    // std::bad_function_call.
    return isFeatureEnabled(QLatin1String(name));
}

bool ShellEnvironment::menuFeatureEnabled(const QString &name) const
{
    return menuFeatureHook()(name);
}

std::function<bool(const QString &)> ShellEnvironment::menuFeatureHook() const
{
    return [enabled = isFeatureEnabled, flags = hasFeatureFlags](const QString &name) {
        // Applies to this one name. When flags() is false the answer is true without asking
        // enabled(); when flags() is true, enabled() decides.
        if (name == QLatin1String("scrolling_capture_enabled") && !flags())
            return true;
        return enabled(name);
    };
}

std::function<HotKeyConfig::CaptureDigits()> ShellEnvironment::captureDigitsHook() const
{
    return [settings = settings, enabled = isFeatureEnabled] {
        // Settings and flag are read on each call, so a change shows the next time the digits are
        // asked for.
        return HotKeyConfig::captureDigits(*settings, enabled(QStringLiteral("show_system_shortcuts")));
    };
}

void showShellToast(ToastKind kind, std::source_location caller)
{
    // Logged first, because the next line moves from kind.
    qCInfo(lcTray).noquote() << "toast shown:" << kind.title();
    ToastHUD::shared().show(std::move(kind), std::nullopt, caller);
}

void showShellFailureToast(QString message)
{
    showShellToast(ToastKind::failed(message));
}

} // namespace tessaly
