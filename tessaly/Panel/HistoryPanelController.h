#pragma once

#include "tessaly/Panel/PanelAnchorWindow.h"
#include "tessaly/Panel/PanelGeometry.h"
#include "tessaly/Panel/PanelOutOfSight.h"

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class QAnimationGroup;
class QPropertyAnimation;
class QWidget;

namespace tessaly {

class AppSettings;
class Clock;
class InProcessNotificationCenter;
class MotionPreferenceSource;
class PanelWindowSystem;

// The panel controller: finds the panel window a screen, computes its hidden and shown frames,
// slides it in and out (or moves it at once when the desktop wants motion reduced), lets it
// follow an anchor drag or a swipe, keeps text fields from holding the keyboard focus when it
// comes up, follows screen and edge changes and announces "tessaly.panelWillReveal",
// "tessaly.panelDidReveal" and "tessaly.panelDidHide". Main thread.
class HistoryPanelController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds slideDuration { 150 };

    struct Dependencies {
        PanelWindowSystem *windowSystem = nullptr;
        AppSettings *settings = nullptr;
        Clock *clock = nullptr;
        InProcessNotificationCenter *notifications = nullptr; // none posted when null
        MotionPreferenceSource *motion = nullptr; // slides when null
        // The automatic-hide rules: started at every reveal, completed (monitor installed) at its
        // end, stopped by every hide.
        std::function<void()> startAutoHideWatchers;
        std::function<void()> completeAutoHideInstall;
        std::function<void()> stopAutoHide;
        // The hot zone sizes itself by isPanelShown().
        std::function<void()> updateHotZone;
        std::function<void()> dismissCoachmark;
    };

    explicit HistoryPanelController(Dependencies dependencies, QObject *parent = nullptr);
    ~HistoryPanelController() override;

    // The reveal's curve (control points 0.2, 0.8, 0.2, 1.0) and the hide's ease-in.
    static QEasingCurve revealCurve();
    static QEasingCurve hideCurve();
    // Adds to `group` the slide of `window` from where it is to `to` (Qt geometry), over the
    // slide's duration on `curve`.
    static QPropertyAnimation *addWindowSlide(QAnimationGroup &group, QWidget &window, const QRect &to, const QEasingCurve &curve);

    void setWindow(QWidget *window);
    QWidget *findHistoryWindow() const { return m_window; }
    void setAnchor(PanelAnchorWindow *anchor) { m_anchor = anchor; }

    // ---- state -------------------------------------------------------------------------------
    bool isPanelAnimating() const { return m_isPanelAnimating; }
    bool awaitingPointerEntry() const { return m_awaitingPointerEntry; }
    void setAwaitingPointerEntry(bool value) { m_awaitingPointerEntry = value; }
    bool panelRevealedExplicitly() const { return m_panelRevealedExplicitly; }
    void setPanelRevealedExplicitly(bool value) { m_panelRevealedExplicitly = value; }
    int panelPresentationCount() const { return m_panelPresentationCount; }
    void raisePresentationCount() { ++m_panelPresentationCount; }
    void lowerPresentationCount() { m_panelPresentationCount = std::max(0, m_panelPresentationCount - 1); }

    // ---- queries -----------------------------------------------------------------------------
    std::optional<PanelScreen> panelScreen();
    void refreshPanelScreen();
    std::optional<PanelFrames> panelFrames();
    bool isPanelShown();
    // Shown and not moving: what the automatic hides require.
    bool isPanelAtRest();
    // The window's frame in the panel's coordinates.
    std::optional<QRectF> windowFrame() const;

    // ---- operations --------------------------------------------------------------------------
    void prepareHistoryWindow();
    void slideIn(bool continuingDrag);
    void hidePanel();
    void hidePanelImmediately();
    // After screenshots were dropped into another program: hides a panel that is shown and at
    // rest, unless it is pinned or a presentation of the feed holds it.
    void hidePanelAfterDropOut();
    void followAnchorDrag(double offset);
    void followSwipe(double offset);
    void snapPanelBack();
    void reclaimFirstResponder();
    void applyPanelEdgeChange();
    // The panel window became the active window; a click (button down) keeps the focus.
    void panelDidBecomeKey();

    // Maps, lays out and paints the hidden panel once, far outside every screen and without
    // taking the focus, then puts it away again: the first reveal after launch then costs what
    // later ones do. Once per window; does nothing while the window is visible.
    void warmUpWindow();
    bool isWarmingUp() const { return m_warmingUp; }
    // No warm-up at all (measuring the first reveal without one).
    void skipWarmUp() { m_warmUpSkipped = true; }
    // Where the window waits while it warms up (Qt coordinates), and for how long.
    static constexpr QPoint parkedOrigin { -20000, -20000 };
    static constexpr std::chrono::milliseconds warmUpDuration { 400 };

    // A slide in progress jumps to its end and completes (tests, and measuring).
    void finishAnimation();
    QAbstractAnimation *runningAnimation() const { return m_animation; }

Q_SIGNALS:
    // Each step of a running slide (the frames of the animation).
    void slideStepped();
    // A slide started (true) or ended, however it ended (false).
    void slideRunningChanged(bool running);
    void revealCompleted();
    void hideCompleted();

private:
    void setFrame(const QRectF &frame);
    bool reduceMotion() const;
    void screenParametersChanged();
    // Runs `group` (replacing a running slide) and `completion` at its end; at once without motion.
    void runSlide(QAnimationGroup *group, std::function<void()> completion);
    void addPanelSlide(QAnimationGroup &group, const QRectF &to, const QEasingCurve &curve);
    void stopRunningSlide();
    // What every hide does first; false without a window (the anchor then just goes back).
    bool beginHide();
    void finishReveal();
    void finishHide();
    void post(const char *name);
    void undockAndShowAnchor();
    // Ends a warm-up: the window and the anchor tab go away again.
    void endWarmUp();

    Dependencies m_deps;
    QPointer<QWidget> m_window;
    QPointer<PanelAnchorWindow> m_anchor;
    QPointer<QAbstractAnimation> m_animation;
    // The running reveal and the frame it slides to: a second reveal toward the same frame lets
    // it run instead of starting over from the hidden frame.
    QPointer<QAbstractAnimation> m_reveal;
    QRectF m_revealTarget;
    std::optional<PanelScreen> m_cachedPanelScreen;
    bool m_isPanelAnimating = false;
    bool m_awaitingPointerEntry = false;
    bool m_panelRevealedExplicitly = false;
    int m_panelPresentationCount = 0;
    int m_panelScreenChangeGeneration = 0;
    bool m_observersInstalled = false;
    bool m_warmingUp = false;
    bool m_warmedUp = false;
    bool m_warmUpSkipped = false;
    PanelOutOfSight m_warmUpState;
};

} // namespace tessaly
