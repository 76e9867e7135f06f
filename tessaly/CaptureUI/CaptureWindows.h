#pragma once

#include "tessaly/CaptureUI/CaptureInteraction.h"
#include "tessaly/CaptureUI/CaptureReporter.h"
#include "tessaly/Services/AppDelegatePlatform.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

class QScreen;

namespace tessaly {

class CaptureFlashWindow;
class CaptureInfoWindow;
class CaptureOverlayPanels;
class Clock;
class InputIdle;
class LazyClipboardImage;
class KeyGrabber;
class ScrollingCaptureRegionOutlineWindow;
class ShutterSoundPlayer;

// The capture service's windows on the desktop: countdown, selection overlay, flash (one
// window per display, made once), shutter sound, the lazy clipboard copy and the hiding of our
// own windows around a grab. While a grab is taken every floating window of ours is hidden: a
// top-level widget with the property "tessalySharingNone" set to true, the toast panel, the
// screen-edge strip, the panel and its anchor tab (unless the panel is to show in captures),
// and any other tool, pop-up or unmanaged window. The application's ordinary windows (settings,
// editor, onboarding) stay in the picture, as a window the user opened would. Main thread.
class CaptureWindows : public CaptureInteraction {
public:
    CaptureWindows(Clock &clock, CaptureReporter reporter);
    ~CaptureWindows() override;

    QCoro::Task<bool> runCountdown(int seconds, const CaptureDisplay &display) override;
    QCoro::Task<std::optional<CaptureSelection>> presentSelection(const CaptureDisplay &display,
        CaptureOverlayMode initialMode, bool showsToolbar, QImage still,
        std::vector<CaptureWindow> windows) override;
    void updateSelectionWindows(std::vector<CaptureWindow> windows) override;
    void prepareSelection(const CaptureDisplay &display, bool live) override;
    void prepareShutterSound() override;
    void playShutterSound() override;
    QCoro::Task<> flash(const CaptureDisplay &display) override;
    void prepareFlash(const CaptureDisplay &display) override;
    void copyImage(const QImage &image) override;
    void copiedImageEncoded(const QImage &image, const QByteArray &png) override;
    QRegion ownWindowsArea() override;
    QRegion vacatedArea() override;
    int hideOwnWindows() override;
    void restoreOwnWindows() override;
    void showPermissionWindow() override;
    void showShortcutsTutorialWindow() override;
    void showScrollingOutline(const CaptureDisplay &display, QRect pixels) override;
    void closeScrollingOutline() override;
    QCoro::Task<> presentScrollingHint(const CaptureDisplay &display, QRect pixels) override;

    // The user's input, for the scrolling hint's idle end; unset, the hint ends only by Stop,
    // Escape or the tray's stop item.
    InputIdle *inputIdle = nullptr;
    // A key grabber of its own for each scrolling capture's Escape; unset, Escape is not grabbed.
    std::function<std::unique_ptr<KeyGrabber>()> makeEscapeGrabber;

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

    // An area a window kept out of captures left (hidden, moved or shrunk) this recently may not
    // have been painted over yet: the next grab waits for it to be drawn.
    static constexpr std::chrono::milliseconds recentlyHidden { 250 };

    // Starts (or widens) the display's note of what is drawn in an area a window of ours has
    // just left, and answers the part of it that has to be drawn again: where other windows
    // stacked above ours covered it, the screen already shows them, and nothing will draw
    // there. `goingTo`: where a move takes the window (null when it is hidden). The second ends
    // the note once nothing is left to wait for. Unset: nothing is noted, and a grab gives the
    // whole area the settle time.
    std::function<QRegion(const QRegion &area, uint32_t leavingWindow, const QRect &goingTo)> watchVacated;
    std::function<void()> endVacatedWatch;

    // Whether the panel and its anchor tab belong in captures ("panel.visibleInCaptures").
    std::function<bool()> panelVisibleInCaptures;
    // Where the display server has the window with this native id (root pixels), when it can
    // tell: a window manager may have moved a window away from where the toolkit asked.
    std::function<std::optional<QRect>(uint32_t window)> windowAreaOnScreen;
    // Whether a grab must leave `window` (a visible top-level widget of ours) out.
    bool keepsOutOfCaptures(const QWidget *window) const;

private:
    // The flash window of `display` (made when there is none yet), with the area it covers and
    // whether it shows dark.
    CaptureFlashWindow &flashWindowFor(const CaptureDisplay &display, QRect *area, bool *dark);

    Clock &m_clock;
    CaptureReporter m_reporter;
    std::unique_ptr<ShutterSoundPlayer> m_sound;
    QHash<uint32_t, QPointer<CaptureFlashWindow>> m_flashWindows;
    // The last capture put on the clipboard; the clipboard owns it and deletes it once something
    // else is copied.
    QPointer<LazyClipboardImage> m_copiedCapture;
    // The overlay's full-screen windows, reused from one capture to the next.
    std::shared_ptr<CaptureOverlayPanels> m_overlayPanels;
    QList<QPointer<QWidget>> m_hidden;
    // Areas windows kept out of captures left, and when.
    struct RecentHide {
        QRegion area;
        std::chrono::milliseconds at;
    };
    std::vector<RecentHide> m_recentHides;
    // Where each shown window kept out of captures was last seen (root pixels), and the part of
    // that it covers (its shape).
    struct OnScreen {
        QRect area;
        QRegion covered;
    };
    std::unordered_map<const QWidget *, OnScreen> m_onScreen;
    bool m_grabbing = false;
    bool m_watchEndScheduled = false;
    std::unique_ptr<QObject> m_geometryWatcher;
    void noteGeometry(const QWidget *window, QEvent::Type type);
    void scheduleWatchEnd();
    QRect rootArea(const QWidget *window) const;
    static QRect toolkitArea(const QWidget *window);
    // The part of `area` (the window's frame placed somewhere, root pixels) that the window
    // covers: a window cut to a shape (the rounded tab) never showed the rest of its frame.
    static QRegion coveredPart(const QWidget *window, const QRect &area);
    std::unique_ptr<CaptureInfoWindow> m_permissionWindow;
    std::unique_ptr<CaptureInfoWindow> m_tutorialWindow;
    // Owns the overlay's warm-ups that wait for an open popup to close; they go with it.
    QObject m_warmUps;
    std::unique_ptr<ScrollingCaptureRegionOutlineWindow> m_scrollingOutline;
};

} // namespace tessaly
