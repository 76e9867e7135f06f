#pragma once

#include "Platform/HotKeys/XcbKeyGrabber.h"
#include "Platform/ScreenRecording/CaptureScreenRecordingAccess.h"
#include "tessaly/HotKeys/X11HotKeyRegistrar.h"
#include "tessaly/Services/CaptureRequestTypes.h"
#include "tessaly/Shell/PortalShortcutsWiring.h"
#include "tessaly/Shell/TrayApplication.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

namespace tessaly {

class CaptureCompletion;
class CaptureService;
class CaptureServiceClient;
class CaptureWindows;
class HookLedger;
class HotKeyRegistrar;
class PanelWiring;
class ScreenCapture;
class ScreenRecordingPermission;
class ScreenshotStore;
class ScrollingCaptureStopItem;
class X11InputIdle;
struct ShellEnvironment;
struct TrayParts;

// Capture and hot keys: the X11 key grabs and their registrar, the screen capture layer and its
// recording permission, the capture windows and the capture service over the library store, the
// capture's completion (the panel shown after it) and the tray's stop item of a scrolling
// capture. Main thread.
class CaptureWiring {
public:
    CaptureWiring(TrayApplication &app, TrayParts &parts, PanelWiring &panels);
    ~CaptureWiring();
    CaptureWiring(const CaptureWiring &) = delete;
    CaptureWiring &operator=(const CaptureWiring &) = delete;

    // Set before launch by a test of the running program; the program runs on the system clock.
    void setSeams(TrayApplication::CaptureSeams seams) { m_seams = std::move(seams); }
    const TrayApplication::CaptureSeams &seams() const { return m_seams; }

    // The screen recording permission, before anything asks whether captures may run.
    void startPermission();
    // The capture service over the library store, with the X11 layer and the capture windows.
    std::unique_ptr<CaptureServiceClient> makeCaptureService(ScreenshotStore &store);
    // What a capture does once taken; reaches the panel's presenter.
    void startCompletion();
    // The tray's second item while a scrolling capture runs.
    void startScrollingStop();

    // The registrar of the global hot keys, none where this session has no X11 key grabs.
    HotKeyRegistrar *hotKeys();
    // How the shortcuts are bound, for the settings' rows and the onboarding's page.
    GlobalShortcutStatus &shortcutStatus() { return m_shortcuts.status(); }
    ScreenCapture &screenCapture() const { return *m_screenCapture; }
    ScreenRecordingPermission *screenRecording() const { return m_screenRecording.get(); }
    // None until the capture completion is made, and after the windows are taken down.
    CaptureCompletion *completion() const { return m_completion.get(); }
    // The permission page's warm-up after a grant, through the delegate's capture service.
    std::function<QCoro::Task<bool>()> screenAccessWarmUp() const;

    // Goes with the windows that show the library, after the hot zone and before the panel.
    void takeDownCompletion();

private:
    TrayApplication &m_app;
    TrayParts &m_parts;
    PanelWiring &m_panels;
    XcbKeyGrabber m_keyGrabber;
    X11HotKeyRegistrar m_registrar;
    // The key grabs, or the desktop portal's global shortcuts on a Wayland session.
    PortalShortcutsWiring m_shortcuts;
    // X11, the desktop portal of a Wayland session, or a layer that says neither is there.
    std::unique_ptr<ScreenCapture> m_screenCapture;
    // Always granted on this desktop; the probe is a one-pixel grab through the capture layer.
    CaptureScreenRecordingAccess m_screenAccess;
    std::unique_ptr<ScreenRecordingPermission> m_screenRecording;
    std::unique_ptr<X11InputIdle> m_inputIdle;
    std::unique_ptr<CaptureWindows> m_captureWindows;
    TrayApplication::CaptureSeams m_seams;
    // Owned by the delegate (its captureService); made with the library store.
    QPointer<CaptureService> m_captureService;
    // Shows itself only while a scrolling capture runs.
    std::unique_ptr<ScrollingCaptureStopItem> m_scrollingStop;
    std::unique_ptr<CaptureCompletion> m_completion;
};

} // namespace tessaly
