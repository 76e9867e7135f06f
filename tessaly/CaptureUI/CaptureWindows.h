#pragma once

#include "tessaly/CaptureUI/CaptureInteraction.h"
#include "tessaly/CaptureUI/CaptureReporter.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QScreen;

namespace tessaly {

class CaptureFlashWindow;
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

private:
    Clock &m_clock;
    CaptureReporter m_reporter;
    std::unique_ptr<ShutterSoundPlayer> m_sound;
    QHash<uint32_t, QPointer<CaptureFlashWindow>> m_flashWindows;
    QList<QPointer<QWidget>> m_hidden;
};

} // namespace tessaly
