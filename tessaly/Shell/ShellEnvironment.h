#pragma once

#include "tessaly/HotKeys/HotKeyConfig.h"

#include <QMap>
#include <QString>

#include <functional>
#include <source_location>

namespace tessaly {

class ActivityCenter;
class AppSettings;
class Clock;
class ToastKind;

// The process-wide objects the wiring units reach from their hooks, handed to them once by the
// composition root: the program passes its shared settings, activity centre, system clock and
// telemetry; a test builds a unit with its own. The pointers stay valid for the program's life
// (the hooks copy them, never this struct).
struct ShellEnvironment {
    AppSettings *settings = nullptr;
    ActivityCenter *activity = nullptr;
    Clock *clock = nullptr;
    // Remote feature flags and usage events.
    std::function<bool(const QString &)> isFeatureEnabled;
    std::function<bool()> hasFeatureFlags;
    std::function<void(const QString &, const QMap<QString, QString> &)> track;
    std::function<void(bool)> setDiagnosticsConsent;

    // The program's own: AppSettings::shared(), ActivityCenter::shared(), Clock::system() and the
    // telemetry service.
    static ShellEnvironment system();

    bool flag(const char *name) const;
    // A remote flag as the menus read it. Scrolling capture is flagged for a staged roll-out where
    // a flag service runs; without one (the usual Linux set-up) it is simply on.
    bool menuFeatureEnabled(const QString &name) const;
    // The same as a hook of its own, for the menus that keep one.
    std::function<bool(const QString &)> menuFeatureHook() const;
    // The digits of the capture shortcuts the menus and pages show, as the settings hold them.
    std::function<HotKeyConfig::CaptureDigits()> captureDigitsHook() const;
};

// A toast of the program's own at the screen's edge, logged by its title (our own words and
// counts, never a file's name).
void showShellToast(ToastKind kind, std::source_location caller = std::source_location::current());
// A failure the user is told of in the toast at the screen's edge.
void showShellFailureToast(QString message);

} // namespace tessaly
