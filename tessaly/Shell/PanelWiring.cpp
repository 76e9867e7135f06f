#include "tessaly/Shell/PanelWiring.h"

#include "Core/Clock.h"
#include "Platform/Handoff/UserActivityAdvertiser.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Editor/ScreenshotEditorWindow.h"
#include "tessaly/Feed/SharePresenter.h"
#include "tessaly/Maintenance/LibraryCapConfirmationHostWindow.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Onboarding/AboutWindow.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Settings/ProductAddresses.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HotEdgeWiring.h"
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"
#include "tessaly/Shell/QuickLookWiring.h"
#include "tessaly/Shell/SettingsWiring.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/TrayPanelWiring.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/UIKit/CoachmarkPresenter.h"
#include "tessaly/UIKit/UploadProgressSource.h"
#include "tessaly/UIKit/WindowPlacement.h"

#include <QCoreApplication>

namespace tessaly {

PanelWiring::PanelWiring(
    TrayApplication &app, TrayParts &parts, SettingsWiring &settings, QuickLookWiring &quickLook)
    : m_app(app)
    , m_parts(parts)
    , m_settings(settings)
    , m_quickLook(quickLook)
    , m_handoff(makeSystemUserActivityAdvertiser())
{
}

PanelWiring::~PanelWiring() = default;

void PanelWiring::start()
{
    QPointer<TrayApplication> self = &m_app;
    HistoryPanelPresenter::Dependencies deps;
    deps.servicesReady = [self, this] { return self && m_parts.services && m_parts.services->isReady(); };
    m_historyPanel = makeHistoryPanel();
    deps.surface = m_historyPanel.get();
    deps.contentInstalled = [self, this] { return self && m_parts.services && m_parts.services->store(); };
    m_parts.hooks.record(deps);
    m_presenter = std::make_unique<HistoryPanelPresenter>(std::move(deps));
}

void PanelWiring::startLibraryCapHost()
{
    m_libraryCapHost = std::make_unique<LibraryCapConfirmationHostWindow>();
}

std::unique_ptr<HistoryPanel> PanelWiring::makeHistoryPanel()
{
    QPointer<TrayApplication> self = &m_app;
    HistoryPanel::Dependencies deps = panelBasics();
    addTopBarActions(deps);
    addFeedNeighbours(deps);
    deps.updateHotZone = [self, this] {
        if (self)
            m_parts.hotEdgeWiring.updateVisibility();
    };
    deps.dismissCoachmark = [] { CoachmarkPresenter::shared().dismiss(); };
    // The hot zone leaves the panel its own clicks: the panel's enter and leave make the zone
    // read the pointer.
    deps.pointerEnteredPanel = [self, this] {
        if (self && m_parts.hotEdgeWiring.hotSide())
            m_parts.hotEdgeWiring.hotSide()->reconcilePointer();
    };
    deps.pointerLeftPanel = [self, this] {
        if (self && m_parts.hotEdgeWiring.hotSide())
            m_parts.hotEdgeWiring.hotSide()->reconcilePointer();
    };
    // The start-up rules: the warm-up window while the library loads, the panel once it may show.
    deps.wrapContent = true;
    deps.syncSettled = [self, this] {
        return self && m_parts.syncWiring.progress() && m_parts.syncWiring.progress()->isSettled();
    };
    deps.presentOnboarding = [self, this] {
        if (self && m_parts.delegate && m_parts.delegate->platform().presentOnboarding)
            m_parts.delegate->platform().presentOnboarding();
    };
    m_parts.hooks.record(deps);
    return std::make_unique<HistoryPanel>(std::move(deps));
}

HistoryPanel::Dependencies PanelWiring::panelBasics()
{
    TrayParts &p = m_parts;
    QPointer<TrayApplication> self = &m_app;
    HistoryPanel::Dependencies deps;
    deps.store = [self, this]() -> ScreenshotStore * {
        return self && m_parts.services ? m_parts.services->store() : nullptr;
    };
    deps.semanticSearch = [self, this]() -> FeedSemanticSearch * {
        return self && m_parts.services ? m_parts.services->semanticSearch() : nullptr;
    };
    deps.settings = p.env.settings;
    deps.clock = p.env.clock;
    deps.notifications = &p.notifications;
    deps.windowSystem = m_panelWindows.get();
    deps.motion = &m_motion;
    deps.handoff = m_handoff.get();
    // The panel's root hands every new upload progress to the activity centre (not the first
    // value: until the first change the centre keeps zeros).
    if (p.syncWiring.progress())
        QObject::connect(p.syncWiring.progress(), &SyncProgressModel::progressChanged, p.env.activity,
            &ActivityCenter::updateSync, Qt::UniqueConnection);
    deps.ownPid = QCoreApplication::applicationPid();
    deps.onboardingDone
        = [self, this] { return self && m_parts.delegate && m_parts.delegate->onboardingDone(); };
    deps.onboardingPutAway
        = [self, this] { return self && m_parts.delegate && m_parts.delegate->onboardingPutAway(); };
    // A copy from the feed and one from the preview go to the same clipboard the same way.
    deps.feedNeighbours.pasteboard = &m_quickLook.pasteboard();
    deps.feedNeighbours.importFiles = [self, this](QStringList paths) -> QCoro::Task<FeedImportCounts> {
        OpenedFilesImporter *importer
            = self && m_parts.services ? m_parts.services->openedFilesImporter() : nullptr;
        QCoro::Task<OpenedFilesImporter::Counts> importing
            = OpenRequestHandler::importDroppedFiles(importer, std::move(paths));
        const OpenedFilesImporter::Counts counts = co_await std::move(importing);
        co_return FeedImportCounts { counts.newCount, counts.duplicates, counts.failures };
    };
    deps.performCapture = [self, this](CaptureMode mode) {
        if (self)
            m_parts.delegate->performCapture(mode, CaptureTrigger::panel);
    };
    return deps;
}

void PanelWiring::addTopBarActions(HistoryPanel::Dependencies &deps)
{
    QPointer<TrayApplication> self = &m_app;
    deps.topBarActions.onSettings = [self, this] {
        if (self)
            m_parts.delegate->openSettings();
    };
    deps.topBarActions.onTrash = [self, this] {
        if (self)
            m_parts.delegate->openTrash();
    };
    deps.topBarActions.onQuit = [self] {
        if (self)
            self->quit();
    };
    deps.topBarActions.captureDigits = m_parts.env.captureDigitsHook();
    deps.topBarActions.isFeatureEnabled = m_parts.env.menuFeatureHook();
    deps.topBarActions.onAbout = [self, this] {
        if (self)
            AboutWindow::showAboutWindow(m_settings.aboutWindowHooks());
    };
    deps.topBarActions.onRefresh = [self, this] {
        [[maybe_unused]] auto refreshing
            = TrayPanelWiring::refreshLibrary(self ? m_parts.services.get() : nullptr);
    };
}

void PanelWiring::addFeedNeighbours(HistoryPanel::Dependencies &deps)
{
    QPointer<TrayApplication> self = &m_app;
    // The feed follows hand-offs (links, notices, "Show in library") and panel reveals, shows the
    // library's background work, and re-reads the library on "Refresh".
    deps.feedNeighbours.notifications = &m_parts.notifications;
    // "Share Link…": the screenshot shared (sealed first) and the share dialog shown beside the
    // row it was asked from, clear of the panel, which it holds up while it is open.
    deps.feedNeighbours.shareShot = [self, this](const Screenshot &shot, QRect anchor) {
        if (!self)
            return;
        AppServices *services = m_parts.services.get();
        SharePresenter::Flow flow;
        flow.manager = services ? services->shareManagerDependencies() : std::nullopt;
        flow.store = services ? services->store() : nullptr;
        flow.clock = m_parts.env.clock;
        QPointer<HistoryPanel> panel = m_historyPanel.get();
        flow.holdPanel = [panel](bool hold) {
            if (panel)
                panel->holdForFeed(hold);
        };
        if (!anchor.isNull()) {
            const QWidget *window = panel ? panel->window() : nullptr;
            flow.anchor = WindowPlacement::clearOf(
                anchor, window && window->isVisible() ? window->frameGeometry() : QRect());
        }
        SharePresenter::shareScreenshot(std::move(flow), shot.id());
    };
    deps.feedNeighbours.isPanelVisible = [self, this] { return self && m_presenter->isPanelShown(); };
    deps.feedNeighbours.revealPanel = [self, this] {
        if (self)
            m_historyPanel->slideIn(false);
    };
    // The onboarding-done window applies its checkbox to the setting and the desktop's login item.
    deps.feedNeighbours.onboardingDoneSetup = [self, this] {
        OnboardingDoneSetup setup = OnboardingDoneSetup::fromSharedSettings();
        // The home page the settings name ("website.url"), as About & Support links to it.
        setup.productLink = ProductAddresses::website(m_parts.env.settings->defaults()).toString();
        ScreenshotStore *store = self && m_parts.services ? m_parts.services->store() : nullptr;
        setup.syncConfigured = store && store->isCloudConfigured();
        setup.applyOpenAtLogin = [self, this](bool openAtLogin) {
            if (self)
                m_settings.applyOpenAtLogin(openAtLogin);
        };
        setup.trackWindow = [self, this](QWidget *window) {
            if (self)
                m_settings.windows()->trackRegularWindow(window);
        };
        return setup;
    };
    deps.completeFeedNeighbours = [self, this](FeedScreenNeighbours &neighbours) {
        if (self)
            completeFeedNeighbours(neighbours);
    };
}

void PanelWiring::completeFeedNeighbours(FeedScreenNeighbours &neighbours)
{
    if (!m_parts.services)
        return;
    AppServices &services = *m_parts.services;
    if (!m_panelProgress)
        m_panelProgress = TrayPanelWiring::makeProgressSource(services);
    neighbours.progress = m_panelProgress.get();
    neighbours.overallProgress = &m_parts.syncWiring.overallProgress();
    neighbours.motion = &m_motion;
    neighbours.originals = services.feedOriginalFetcher();
    neighbours.activity = m_parts.env.activity;
    neighbours.cloud = services.cloudService();
    neighbours.quickLook = m_quickLook.make();
    neighbours.editor = m_quickLook.editor();
}

void PanelWiring::takeDownProgress()
{
    m_libraryCapHost.reset();
    m_panelProgress.reset();
}

void PanelWiring::takeDownPanel()
{
    m_presenter.reset();
    m_historyPanel.reset();
}

} // namespace tessaly
