#pragma once

#include "Core/Clock.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <chrono>
#include <functional>

namespace tessaly {

// The hot edge: resting the pointer at the panel's screen edge for 0.5 s reveals the history
// panel (unpinned); leaving an unpinned panel after having entered it hides it at once. Going
// from the panel into a window of its own (the preview beside it) is not leaving: the panel
// hides when the pointer leaves that window for somewhere that is neither. The
// edge's tracking window reports the three pointer events; this turns them into the dwell timer,
// the reveal and the hide. Main thread.
class HotEdgeController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds dwell { 500 };

    // What the controller reads and does; every member must be set.
    struct Environment {
        // The onboarding is finished or its window was closed (AppDelegate::onboardingPutAway()).
        std::function<bool()> onboardingPutAway;
        std::function<bool()> hotSideEnabled;
        std::function<bool()> panelPinnedSetting; // the setting "panel pinned"
        // The tracking window exists and the pointer is in the hot zone now.
        std::function<bool()> pointerInHotZone;
        std::function<bool()> panelShown;
        std::function<bool()> panelAnimating;
        // The panel window exists, has frames (a screen) and is visible at its shown position.
        std::function<bool()> panelRestsAtShownPosition;
        std::function<bool()> panelPinnedFlag;
        std::function<bool()> awaitingPointer;
        std::function<void()> clearAwaitingPointer;
        std::function<int()> autoHideSuppressionCount;
        std::function<void()> presentUnpinned;
        std::function<void()> hidePanel;
        // The window of ours under the pointer that belongs to the shown panel without being the
        // panel (the preview opened from it, a menu of the preview); null when there is none.
        std::function<QWindow *()> panelWindowUnderPointer;
        // Makes the hot zone read the pointer now (pointerInHotZone() is then up to date, and
        // the zone's crossings have been reported).
        std::function<void()> readPointer;
    };

    HotEdgeController(Clock &clock, Environment environment, QObject *parent = nullptr);

    void pointerEntered();
    void pointerExited();
    void pointerEnteredPanel();
    // After any settings change.
    void reconcile();

    bool dwellPending() const { return m_dwell.isPending(); }
    // The panel's window the pointer went into on leaving the panel, which holds the panel up
    // until the pointer leaves it too; null when none does.
    QWindow *holdingWindow() const { return m_holdingWindow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void holdFor(QWindow *window);
    void releaseHold();
    void startDwell();
    void cancelDwell();
    void dwellFired();
    bool flagsOn() const;

    Clock &m_clock;
    Environment m_env;
    Clock::Handle m_dwell;
    QPointer<QWindow> m_holdingWindow;
};

} // namespace tessaly
