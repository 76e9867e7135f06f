#pragma once

#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Panel/PanelTopBar.h"
#include "tessaly/Services/CaptureRequestTypes.h"
#include "tessaly/Services/HistoryPanelSurface.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace tessaly {

class AppSettings;
class Clock;
class FeedSemanticSearch;
class HistoryPanelController;
class HistoryPanelWindow;
class InProcessNotificationCenter;
class FeedViewModel;
class HandoffAdvertiser;
class PanelWarmupWindow;
class PanelWindowHost;
class MotionPreferenceSource;
class PanelAnchorWindow;
class PanelAutoHide;
class PanelSwipeGesture;
class PanelWindowSystem;
class ScreenshotStore;
class ThumbnailCache;
class UserActivityAdvertiser;

// The history panel as the shell presents it: the panel window around the feed (top bar, search
// row, feed screen), its controller, anchor tab and automatic hiding, and the Handoff advertiser
// fed from the feed's selection. Made by the composition root; the window itself is built on the
// first presentation. Main thread.
class HistoryPanel : public QObject, public HistoryPanelSurface {
    Q_OBJECT
public:
    struct Dependencies {
        // The library store once the services built it.
        std::function<ScreenshotStore *()> store;
        // The feed's search by meaning once the services built it; none: text search only.
        std::function<FeedSemanticSearch *()> semanticSearch;
        AppSettings *settings = nullptr;
        Clock *clock = nullptr;
        InProcessNotificationCenter *notifications = nullptr;
        PanelWindowSystem *windowSystem = nullptr;
        MotionPreferenceSource *motion = nullptr;
        ThumbnailCache *thumbnails = nullptr; // ThumbnailCache::shared() when null
        UserActivityAdvertiser *handoff = nullptr; // no Handoff when null
        qint64 ownPid = 0;
        std::function<bool()> onboardingDone;
        // The onboarding is finished or its window was closed: the anchor tab may show. The
        // onboarding's finish when unset.
        std::function<bool()> onboardingPutAway;
        std::function<bool()> captureEnabled; // granted when unset
        std::function<void(CaptureMode)> performCapture;
        // The top bar's remaining actions (onClose, capture buttons and close bookkeeping are the
        // panel's own).
        PanelTopBar::Actions topBarActions;
        FeedScreenNeighbours feedNeighbours;
        // Sizes the hot zone by the panel's state.
        std::function<void()> updateHotZone;
        std::function<void()> dismissCoachmark;
        // The start-up rules around the content (warm-up window, parking until onboarding is
        // done, the reveal once it may show) apply to the window made by createWindow().
        bool wrapContent = false;
        // The first sync status is determined (library readiness with the store's first load).
        std::function<bool()> syncSettled;
        std::function<void()> presentOnboarding;
        // The pointer entered the panel window, and left it.
        std::function<void()> pointerEnteredPanel;
        std::function<void()> pointerLeftPanel;
        // Fills in the feed's neighbours that exist only once the library is open (the progress
        // of its background work); runs as the window is made.
        std::function<void(FeedScreenNeighbours &)> completeFeedNeighbours;
    };

    // How long the panel stays held after a dialog of the feed closed.
    static constexpr std::chrono::milliseconds feedHoldRelease { 500 };

    explicit HistoryPanel(Dependencies dependencies, QObject *parent = nullptr);
    ~HistoryPanel() override;

    // ---- HistoryPanelSurface -------------------------------------------------------------------
    bool windowExists() const override;
    bool createWindow() override;
    bool isPanelShown() const override;
    bool isAnimating() const override;
    bool isPinned() const override;
    void setPinned() override;
    void slideIn(bool continuingDrag) override;
    void hidePanel() override;
    void activateApplication() override;

    HistoryPanelController &controller() const { return *m_controller; }
    PanelAutoHide &autoHide() const { return *m_autoHide; }
    PanelAnchorWindow &anchor() const { return *m_anchor; }
    HistoryPanelWindow *window() const { return m_window.get(); }
    FeedViewModel *viewModel() const { return m_viewModel.get(); }
    PanelSwipeGesture *swipe() const { return m_swipe.get(); }
    PanelWarmupWindow &warmupWindow() const { return *m_warmup; }
    // Null until a wrapped window exists.
    PanelWindowHost *wrapper() const { return m_wrapper.get(); }

    void hidePanelImmediately();
    // Takes the keyboard from an editing field; the focused control's class before, empty for none.
    QString reclaimFirstResponder();
    // Installs the anchor's reveal and shows the tab at the edge.
    void showAnchor(std::function<void(bool)> reveal);
    // Holds the panel up while something it opened is on screen (true), and lets it go once that
    // closed and the focus settled (false): the feed's dialogs, pickers and shares.
    void holdForFeed(bool hold);

private:
    void bindSearchRow(ScreenshotStore &store);
    void installSwipe();
    void wrapContent(ScreenshotStore &store);

    Dependencies m_deps;
    std::unique_ptr<HistoryPanelController> m_controller;
    std::unique_ptr<PanelAutoHide> m_autoHide;
    std::unique_ptr<PanelAnchorWindow> m_anchor;
    std::unique_ptr<HandoffAdvertiser> m_handoff;
    std::unique_ptr<FeedViewModel> m_viewModel;
    std::unique_ptr<HistoryPanelWindow> m_window;
    std::unique_ptr<PanelSwipeGesture> m_swipe;
    std::unique_ptr<PanelWarmupWindow> m_warmup;
    std::unique_ptr<PanelWindowHost> m_wrapper;
};

} // namespace tessaly
