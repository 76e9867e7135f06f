/*
 * Builds the panel's long-lived helpers in the constructor and the window itself on demand, and
 * joins them with callbacks. The controller carries out showing and hiding, and most of the short
 * calls near the end forward to it. createWindow() needs a store; it makes the view model, top
 * bar, search field and feed, hands the window to the controller, then binds search, swipe and
 * hand-over. The anchor, auto-hide and optional wrapper are given the same controller, so they act
 * on one shared state.
 */
#include "tessaly/Panel/HistoryPanel.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/PanelWindow/PanelWindowSystem.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Panel/HandoffAdvertiser.h"
#include "tessaly/Panel/PanelWarmupWindow.h"
#include "tessaly/Panel/PanelWindowHost.h"
#include "tessaly/Panel/PanelAnchorWindow.h"
#include "tessaly/Panel/PanelAutoHide.h"
#include "tessaly/Panel/PanelSearchField.h"
#include "tessaly/Panel/PanelSwipeGesture.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/CoachmarkPresenter.h"
#include "tessaly/UIKit/Coachmarks.h"
#include "tessaly/UIKit/TelemetryScreenModifier.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWindow>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcFocus)

HistoryPanel::HistoryPanel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The controller and the auto-hide need each other. These callbacks look up m_autoHide when
    // they are called, and it is created further down, so nothing may trigger them before then.
    HistoryPanelController::Dependencies controllerDeps;
    controllerDeps.windowSystem = m_deps.windowSystem;
    controllerDeps.settings = m_deps.settings;
    controllerDeps.clock = m_deps.clock;
    controllerDeps.notifications = m_deps.notifications;
    controllerDeps.motion = m_deps.motion;
    controllerDeps.startAutoHideWatchers = [this] { m_autoHide->startAutoHideWatchers(); };
    controllerDeps.completeAutoHideInstall = [this] {
        m_autoHide->installMonitor();
        m_autoHide->startAutoHideWatchers();
    };
    controllerDeps.stopAutoHide = [this] { m_autoHide->stopAutoHide(); };
    controllerDeps.updateHotZone = m_deps.updateHotZone;
    controllerDeps.dismissCoachmark = m_deps.dismissCoachmark;
    m_controller = std::make_unique<HistoryPanelController>(std::move(controllerDeps));
    connect(m_controller.get(), &HistoryPanelController::revealCompleted, this,
        [] { qCInfo(lcFocus) << "panel: revealed"; });
    connect(m_controller.get(), &HistoryPanelController::hideCompleted, this,
        [] { qCInfo(lcFocus) << "panel: hidden"; });

    PanelAnchorWindow::Dependencies anchorDeps;
    anchorDeps.controller = m_controller.get();
    anchorDeps.settings = m_deps.settings;
    anchorDeps.clock = m_deps.clock;
    anchorDeps.windowSystem = m_deps.windowSystem;
    // Without a callback of its own, the anchor takes onboarding as put away once it is done.
    anchorDeps.onboardingPutAway = m_deps.onboardingPutAway ? m_deps.onboardingPutAway : m_deps.onboardingDone;
    // m_warmup is made after the anchor, so the null test also covers a call during construction.
    anchorDeps.warmupWindowOpen = [this] { return m_warmup && m_warmup->current(); };
    m_anchor = std::make_unique<PanelAnchorWindow>(std::move(anchorDeps));
    // The anchor takes the controller when it is built, so the link back can only be set
    // afterwards.
    m_controller->setAnchor(m_anchor.get());

    PanelAutoHide::Dependencies hideDeps;
    hideDeps.controller = m_controller.get();
    hideDeps.settings = m_deps.settings;
    hideDeps.windowSystem = m_deps.windowSystem;
    hideDeps.ownPid = m_deps.ownPid;
    // Compares native windows, since that is what the auto-hide passes in. Without an anchor panel
    // no window counts as the panel's own.
    hideDeps.isPanelOwnWindow = [this](QWindow *window) {
        QWidget *anchorPanel = m_anchor->panel();
        return anchorPanel && window == anchorPanel->windowHandle();
    };
    m_autoHide = std::make_unique<PanelAutoHide>(std::move(hideDeps));

    m_warmup = std::make_unique<PanelWarmupWindow>(
        PanelWarmupWindow::Dependencies { m_deps.clock, m_deps.windowSystem });
    connect(m_controller.get(), &HistoryPanelController::slideRunningChanged, m_warmup.get(),
        &PanelWarmupWindow::holdSpinner);

    // Stays null when no platform hand-over was supplied; createWindow() then leaves out the
    // hand-over connections.
    if (m_deps.handoff)
        m_handoff = std::make_unique<HandoffAdvertiser>(*m_deps.handoff);
    // The edge can change before the window exists: the top bar is updated only if there is one,
    // the controller in either case.
    connect(m_deps.settings, &AppSettings::panelEdgeChanged, this, [this] {
        if (m_window)
            m_window->topBar()->setEdge(m_deps.settings->panelEdge());
        m_controller->applyPanelEdgeChange();
    });
}

HistoryPanel::~HistoryPanel()
{
    // The window's feed reads the view model: the window goes first.
    m_wrapper.reset();
    // The wrapper holds a plain pointer to the warm-up window, so it has to be gone by now. The
    // swipe follows for a like reason: its callback looks up children of m_window.
    m_warmup.reset();
    m_swipe.reset();
    m_window.reset();
    m_viewModel.reset();
}

bool HistoryPanel::windowExists() const
{
    return bool(m_window);
}

// Returns true when a window exists, whether new or made earlier, so repeated calls do not connect
// anything twice. Without a store it returns false before changing any member, and a later call
// can try again.
bool HistoryPanel::createWindow()
{
    if (m_window)
        return true;
    ScreenshotStore *store = m_deps.store ? m_deps.store() : nullptr;
    if (!store)
        return false;
    FeedViewModel::Services services;
    services.notifications = m_deps.notifications;
    services.semanticSearch = m_deps.semanticSearch ? m_deps.semanticSearch() : nullptr;
    m_viewModel = std::make_unique<FeedViewModel>(*store, *m_deps.settings, services);

    PanelTopBar::Actions actions = m_deps.topBarActions;
    // Builds one callback per capture mode. performCapture is looked up when the button is used;
    // while it is unset the callback does nothing.
    const auto capture = [this](CaptureMode mode) {
        return [this, mode] {
            if (m_deps.performCapture)
                m_deps.performCapture(mode);
        };
    };
    actions.onRegion = capture(CaptureMode::region);
    actions.onWindow = capture(CaptureMode::window);
    actions.onScreen = capture(CaptureMode::fullScreen);
    actions.onScrollingCapture = capture(CaptureMode::scrolling);
    // Clears the search focus itself and is left out of the wrapping below.
    actions.onClose = [this] {
        if (m_window && m_window->feed())
            m_window->feed()->clearSearchFocus();
        m_controller->hidePanel();
    };
    // Every other control first takes the keyboard out of the search, closes the preview and
    // gives the feed the focus; a capture the delegate refuses has had that done all the same.
    const auto prepared = [this](std::function<void()> action) -> std::function<void()> {
        // An unset action stays unset instead of becoming a wrapper around an empty function,
        // which would throw when called.
        if (!action)
            return action;
        return [this, action = std::move(action)] {
            if (m_window && m_window->feed())
                m_window->feed()->prepareForSurroundingAction();
            action();
        };
    };
    // The list holds addresses so that each slot is replaced in place by its wrapped form.
    for (std::function<void()> *slot : { &actions.onRegion, &actions.onWindow, &actions.onScreen,
             &actions.onScrollingCapture, &actions.onSettings, &actions.onTrash })
        *slot = prepared(std::move(*slot));
    // The reminder is handed over as a callback: countPanelClose() gets it and decides about
    // running it, so a close does not show it directly.
    actions.registerPanelClose = [this] {
        Coachmarks::countPanelClose(*m_deps.settings, *m_deps.clock, this, [] {
            CoachmarkPresenter::shared().present(
                Coachmarks::panelShortcutReminder(&HotKeyConfig::panelShortcutText));
        });
    };
    // The default is put in before the wrapping, so a refresh of either origin prepares the feed
    // first.
    if (!actions.onRefresh)
        actions.onRefresh = [this] { m_viewModel->scheduleRecompute(false, false, false); };
    actions.onRefresh = prepared(std::move(actions.onRefresh));
    // With no callback set, capture counts as enabled.
    const bool captureEnabled = !m_deps.captureEnabled || m_deps.captureEnabled();
    auto *topBar
        = new PanelTopBar(m_deps.settings->panelEdge(), captureEnabled, *m_deps.settings, std::move(actions));
    auto *search = new PanelSearchField;
    // The system search's query preparation has no counterpart yet: focusing does nothing more.
    search->prepareSystemSearch = [] { };
    FeedScreenNeighbours neighbours = m_deps.feedNeighbours;
    // Runs on the local copy and before the two assignments below, so whatever it puts into
    // holdPanel or hidePanelAfterDropOut is replaced.
    if (m_deps.completeFeedNeighbours)
        m_deps.completeFeedNeighbours(neighbours);
    // The feed's confirmations, prompts and shares keep the panel up while they are open.
    neighbours.holdPanel = [self = QPointer<HistoryPanel>(this)](bool hold) {
        if (self)
            self->holdForFeed(hold);
    };
    // Guarded by a QPointer like the hold above, so that a drop that finishes after the panel
    // object has gone does nothing.
    neighbours.hidePanelAfterDropOut = [self = QPointer<HistoryPanel>(this)] {
        if (self)
            self->m_controller->hidePanelAfterDropOut();
    };
    auto *feed = new FeedScreen(*m_viewModel,
        m_deps.thumbnails ? *m_deps.thumbnails : ThumbnailCache::shared(), std::move(neighbours));
    m_window = std::make_unique<HistoryPanelWindow>(topBar, search, feed);
    TelemetryScreenModifier::apply(m_window.get(), ProductScreen::library);
    m_window->onEscape = [this] {
        qCInfo(lcFocus) << "panel: Escape hides the panel";
        m_controller->hidePanel();
    };
    m_window->onBecameKey = [this] { m_controller->panelDidBecomeKey(); };
    m_window->onPointerEntered = m_deps.pointerEnteredPanel;
    m_window->onPointerLeft = m_deps.pointerLeftPanel;
    // Escape in the search field empties the search and gives the keyboard to the feed; the
    // panel stays.
    connect(search, &PanelSearchField::escapePressed, this, [this, search, feed] {
        // Logs the length and not the text, and has to read it before the field is emptied.
        qCInfo(lcFocus).noquote() << QStringLiteral(
            "search: Escape cleared a search of %1 characters, the panel stays")
                                         .arg(search->query().size());
        search->setQuery(QString());
        // The model is emptied directly, without relying on setQuery() to report the change as an
        // edit.
        m_viewModel->setSearchQuery(QString());
        feed->feedView()->setFocus(Qt::OtherFocusReason);
    });
    // From here on the order counts: the controller gets the window before it prepares it, and the
    // search row and the swipe both read m_window.
    m_controller->setWindow(m_window.get());
    m_controller->prepareHistoryWindow();
    bindSearchRow(*store);
    installSwipe();

    // Selection changes are offered only while the panel is shown. One made while it is hidden is
    // caught up on reveal, which advertises the current selection; hiding withdraws the offer.
    if (m_handoff && m_deps.notifications) {
        connect(m_viewModel.get(), &FeedViewModel::selectedShotChanged, this, [this] {
            if (m_controller->isPanelShown())
                m_handoff->advertise(m_viewModel->selectedShot());
        });
        connect(m_deps.notifications, &InProcessNotificationCenter::posted, this, [this](const QString &name) {
            if (name == QStringLiteral("tessaly.panelDidReveal"))
                m_handoff->advertise(m_viewModel->selectedShot());
            else if (name == QStringLiteral("tessaly.panelDidHide"))
                m_handoff->advertise(std::nullopt);
        });
    }
    // Comes last because the wrapper is told about the finished window.
    if (m_deps.wrapContent)
        wrapContent(*store);
    return true;
}

// Each hold of true must be followed by one of false, since the controller counts them. If a
// second dialog opens before the delayed release of the first, its own raise is already counted
// when that release comes, so the panel remains held.
void HistoryPanel::holdForFeed(bool hold)
{
    if (hold) {
        m_controller->raisePresentationCount();
        return;
    }
    // A dialog that closes leaves the window manager to pick the next active window, which
    // can be none or another program's for a moment. The panel asks for the focus back and
    // stays held until that has settled.
    if (m_window && m_window->isVisible())
        m_window->activateWindow();
    // The release runs later and reaches the controller through a QPointer, so it does nothing if
    // the controller has been destroyed meanwhile.
    QPointer<HistoryPanelController> controller = m_controller.get();
    m_deps.clock->scheduleAfter(feedHoldRelease, this, [controller] {
        if (controller)
            controller->lowerPresentationCount();
    });
}

void HistoryPanel::wrapContent(ScreenshotStore &store)
{
    PanelWindowHost::Dependencies deps;
    deps.controller = m_controller.get();
    deps.warmup = m_warmup.get();
    deps.anchor = m_anchor.get();
    deps.store = &store;
    deps.onboardingDone = m_deps.onboardingDone;
    deps.syncSettled = m_deps.syncSettled;
    deps.presentOnboarding = m_deps.presentOnboarding;
    m_wrapper = std::make_unique<PanelWindowHost>(std::move(deps));
    // The wrapper is the connection's context object, so the connection ends with it and m_wrapper
    // is not used after its destruction.
    connect(m_deps.settings, &AppSettings::desktopOnboardingDoneChanged, m_wrapper.get(),
        [this] { m_wrapper->onboardingDoneChanged(m_deps.settings->desktopOnboardingDone()); });
    // The content shows with the window; then the window is known to the rules.
    m_wrapper->contentAppeared();
    m_wrapper->windowReported(m_window.get());
}

namespace {
// Controls whose own horizontal drag means something: selecting text, moving a slider or a
// scroll bar. A press on them is theirs alone.
bool dragsByItself(const QWidget *hit)
{
    // Walks up from the widget that was hit, because a press in a text area lands on its inner
    // viewport and not on the editor itself. The walk stops at the window, and a null hit gives
    // false.
    for (const QWidget *w = hit; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
            || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSlider *>(w)
            || qobject_cast<const QAbstractSpinBox *>(w))
            return true;
    }
    return false;
}
} // namespace

// Needs m_window. The edge and the at-rest test are callbacks and not stored values, so each use
// sees the current setting and state.
void HistoryPanel::installSwipe()
{
    PanelSwipeGesture::Actions actions;
    actions.followSwipe = [this](double offset) { m_controller->followSwipe(offset); };
    actions.snapPanelBack = [this] { m_controller->snapPanelBack(); };
    actions.hidePanel = [this] { m_controller->hidePanel(); };
    // A swipe that started while the panel slides would fight the slide for the window.
    actions.canBegin = [this] { return m_controller->isPanelAtRest(); };
    actions.edge = [this] { return m_deps.settings->panelEdge(); };
    actions.pressOwnedByControl = [this](QPointF at) { return dragsByItself(m_window->childAt(at.toPoint())); };
    m_swipe = std::make_unique<PanelSwipeGesture>(*m_deps.clock, std::move(actions));
    // Qt returns a null windowHandle() until the native window has been created, so the window
    // must have one by the time this runs.
    m_swipe->watch(m_window->windowHandle());
}

// Ties the search field to the model in both directions. An edit goes from the field to the model,
// and the model's change signal writes the query back, so a query set elsewhere shows in the field
// too.
void HistoryPanel::bindSearchRow(ScreenshotStore &store)
{
    PanelSearchField *search = m_window->searchField();
    FeedViewModel *model = m_viewModel.get();
    // The signals report changes only, so the present values are copied in first.
    search->setQuery(model->searchQuery());
    search->setScope(model->activeFilter());
    search->setSourceCounts(store.originCounts());
    connect(search, &PanelSearchField::queryEdited, model, &FeedViewModel::setSearchQuery);
    // Through the feed, which also reports the device choice.
    connect(search, &PanelSearchField::scopeChosen, m_window->feed(), &FeedScreen::chooseScope);
    connect(model, &FeedViewModel::searchQueryChanged, search,
        [search, model] { search->setQuery(model->searchQuery()); });
    connect(model, &FeedViewModel::activeFilterChanged, search,
        [search, model] { search->setScope(model->activeFilter()); });
    // The search field is the context object, so the connection ends with the field, although the
    // store can live longer.
    connect(&store, &ScreenshotStore::originCountsChanged, search,
        [&store, search] { search->setSourceCounts(store.originCounts()); });
}

bool HistoryPanel::isPanelShown() const
{
    return m_controller->isPanelShown();
}

bool HistoryPanel::isAnimating() const
{
    return m_controller->isPanelAnimating();
}

// Pinned is the controller's own flag for an explicit reveal; no second copy is kept here.
bool HistoryPanel::isPinned() const
{
    return m_controller->panelRevealedExplicitly();
}

void HistoryPanel::setPinned()
{
    m_controller->setPanelRevealedExplicitly(true);
}

void HistoryPanel::slideIn(bool continuingDrag)
{
    m_controller->slideIn(continuingDrag);
}

void HistoryPanel::hidePanel()
{
    m_controller->hidePanel();
}

void HistoryPanel::hidePanelImmediately()
{
    m_controller->hidePanelImmediately();
}

// Returns the class name of the widget that had the focus before the controller moved it, so the
// name must be read first. It is empty without a window or a focused widget.
QString HistoryPanel::reclaimFirstResponder()
{
    QWidget *focused = m_window ? m_window->focusWidget() : nullptr;
    const QString before = focused ? QString::fromLatin1(focused->metaObject()->className()) : QString();
    m_controller->reclaimFirstResponder();
    return before;
}

// Raising changes the stacking order and activating asks for the keyboard; neither implies the
// other. Without a window nothing happens.
void HistoryPanel::activateApplication()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

// The callback is stored before the anchor shows, so it is in place for anything the showing sets
// off. It replaces the one from an earlier call.
void HistoryPanel::showAnchor(std::function<void(bool)> reveal)
{
    m_anchor->reveal = std::move(reveal);
    m_anchor->show();
}

} // namespace tessaly
