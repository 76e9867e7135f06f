#pragma once

#include <QMap>
#include <QString>

#include <functional>

namespace tessaly {

class AppSettings;
class ImportCoordinator;
class ScreenshotStore;
class SettingsViewState;

// Everything the settings window's cards reach: the shared settings, the library's services
// (each may be absent) and the calls into the rest of the program. The composition root fills it;
// the window adds its own view state before it builds the pages. A plain struct: a card that
// needs one more service gets one more member here, never a reach into the shell.
struct SettingsContext {
    AppSettings *settings = nullptr;
    ScreenshotStore *store = nullptr;
    ImportCoordinator *importCoordinator = nullptr;
    // The window's view state, shared by all its cards; set by the window itself.
    SettingsViewState *state = nullptr;

    // Records an analytics event (TelemetryService::track in the program).
    std::function<void(const QString &name, const QMap<QString, QString> &properties)> track;
    // A remote feature flag, read afresh each time.
    std::function<bool(const QString &flag)> isFeatureEnabled;
    // Registers or removes the login item; true when the desktop now matches the wish.
    std::function<bool(bool openAtLogin)> setOpenAtLogin;
    // Drop the hot keys and register them again from the settings just written.
    std::function<void()> registerPanelHotKey;
    std::function<void()> registerCaptureHotKeys;
};

} // namespace tessaly
