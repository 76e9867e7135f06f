#pragma once

#include "Platform/Appearance/PortalMotionPreferenceSource.h"
#include "Platform/PanelWindow/PanelWindowSystem.h"
#include "Platform/PanelWindow/PanelWindowSystemFactory.h"
#include "tessaly/Panel/HistoryPanel.h"

#include <memory>

namespace tessaly {

class HistoryPanelPresenter;
class LibraryCapConfirmationHostWindow;
class QuickLookWiring;
class SettingsWiring;
class TrayApplication;
class UploadProgressSource;
class UserActivityAdvertiser;
struct TrayParts;

// The history panel and its feed: the panel over the library store and the desktop's panel
// layer, its presenter, the progress its strip reports and the library limit's confirmation host
// that comes up over it. Main thread.
class PanelWiring {
public:
    PanelWiring(TrayApplication &app, TrayParts &parts, SettingsWiring &settings, QuickLookWiring &quickLook);
    ~PanelWiring();
    PanelWiring(const PanelWiring &) = delete;
    PanelWiring &operator=(const PanelWiring &) = delete;

    // The panel and its presenter.
    void start();
    // The host of the library limit's confirmation, which the delegate shows over the panel.
    void startLibraryCapHost();

    // Null before start() and after the windows are taken down.
    HistoryPanel *historyPanel() const { return m_historyPanel.get(); }
    HistoryPanelPresenter *presenter() const { return m_presenter.get(); }
    LibraryCapConfirmationHostWindow *libraryCapHost() const { return m_libraryCapHost.get(); }
    PanelWindowSystem &windowSystem() { return *m_panelWindows; }
    PortalMotionPreferenceSource &motion() { return m_motion; }

    // The first of the windows that show the library to go: the limit's host and the strip's
    // source.
    void takeDownProgress();
    // The presenter and the panel, after the capture's completion and before the preview.
    void takeDownPanel();

private:
    std::unique_ptr<HistoryPanel> makeHistoryPanel();
    HistoryPanel::Dependencies panelBasics();
    void addTopBarActions(HistoryPanel::Dependencies &deps);
    void addFeedNeighbours(HistoryPanel::Dependencies &deps);
    // What the feed is handed once the library stands: progress, originals, preview, editor.
    void completeFeedNeighbours(FeedScreenNeighbours &neighbours);

    TrayApplication &m_app;
    TrayParts &m_parts;
    SettingsWiring &m_settings;
    QuickLookWiring &m_quickLook;
    // The panel's desktop layer, motion preference and Handoff stand-in.
    // X11's or a Wayland compositor's: whether the panel may place itself at the screen edge.
    std::unique_ptr<PanelWindowSystem> m_panelWindows = makePanelWindowSystem();
    PortalMotionPreferenceSource m_motion;
    std::unique_ptr<UserActivityAdvertiser> m_handoff;
    std::unique_ptr<HistoryPanel> m_historyPanel;
    std::unique_ptr<HistoryPanelPresenter> m_presenter;
    // What the panel's progress strip reports, made with the panel window.
    std::unique_ptr<UploadProgressSource> m_panelProgress;
    std::unique_ptr<LibraryCapConfirmationHostWindow> m_libraryCapHost;
};

} // namespace tessaly
