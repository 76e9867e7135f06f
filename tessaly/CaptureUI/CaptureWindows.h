#pragma once

#include "tessaly/CaptureUI/CaptureInteraction.h"
#include "tessaly/CaptureUI/CaptureReporter.h"
#include "tessaly/Shell/AppDelegatePlatform.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QScreen;

namespace tessaly {

class CaptureFlashWindow;
class CaptureInfoWindow;
class CaptureOverlayPanels;
class Clock;
class ShutterSoundPlayer;

// The capture service's windows on the desktop: countdown, selection overlay, flash (one
// window per display, made once), shutter sound, the lazy clipboard copy and the hiding of our
// own windows around a grab. A top-level widget with the property "tessalySharingNone" set to
// true, and the toast panel, are hidden while a grab is taken. Main thread.
class CaptureWindows : public CaptureInteraction {
public:
    CaptureWindows(Clock &clock, CaptureReporter reporter);
    ~CaptureWindows() override;

    QCoro::Task<bool> runCountdown(int seconds, const CaptureDisplay &display) override;
    QCoro::Task<std::optional<CaptureSelection>> presentSelection(const CaptureDisplay &display,
        CaptureOverlayMode initialMode, bool showsToolbar, QImage still, std::vector<CaptureWindow> windows) override;
    void updateSelectionWindows(std::vector<CaptureWindow> windows) override;
    void prepareSelection(const CaptureDisplay &display, bool live) override;
    void playShutterSound() override;
    QCoro::Task<> flash(const CaptureDisplay &display) override;
    void copyImage(const QImage &image) override;
    int hideOwnWindows() override;
    void restoreOwnWindows() override;
    void showPermissionWindow() override;
    void showShortcutsTutorialWindow() override;

    // The Qt screen showing `display` (by output name, then by position); the primary screen
    // when none matches.
    static QScreen *screenFor(const CaptureDisplay &display);

    // The permission window's and the tutorial's sizes.
    static constexpr QSize permissionWindowSize { 480, 536 };
    static constexpr QSize tutorialWindowSize { 480, 560 };
    // The tutorial's "Already turned off": the desktop's screenshot keys never collide with ours
    // on Linux (a definite no), and the freed flag goes to the settings.
    std::function<ShortcutConflict()> systemShortcutsConflict = [] { return ShortcutConflict::no; };
    std::function<void()> markShortcutsFreed;
    // The tutorial's "Show me how"; without it the tutorial has no such button.
    std::function<void()> openKeyboardShortcutsSettings;
    // Made on first use; null before.
    CaptureInfoWindow *permissionWindow() const { return m_permissionWindow.get(); }
    CaptureInfoWindow *tutorialWindow() const { return m_tutorialWindow.get(); }

    // The tutorial's "Already turned off".
    void alreadyTurnedOff();

private:
    Clock &m_clock;
    CaptureReporter m_reporter;
    std::unique_ptr<ShutterSoundPlayer> m_sound;
    QHash<uint32_t, QPointer<CaptureFlashWindow>> m_flashWindows;
    // The overlay's full-screen windows, reused from one capture to the next.
    std::shared_ptr<CaptureOverlayPanels> m_overlayPanels;
    QList<QPointer<QWidget>> m_hidden;
    std::unique_ptr<CaptureInfoWindow> m_permissionWindow;
    std::unique_ptr<CaptureInfoWindow> m_tutorialWindow;
};

} // namespace tessaly
