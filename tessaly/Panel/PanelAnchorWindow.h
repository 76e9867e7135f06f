#pragma once

#include "Core/Clock.h"
#include "tessaly/Panel/PanelAnchorView.h"
#include "tessaly/Panel/PanelGeometry.h"
#include "tessaly/Panel/PanelOutOfSight.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAnimationGroup;
class QWidget;

namespace tessaly {

class AppSettings;
class HistoryPanelController;
class PanelWindowSystem;

// The floating, non-activating window that holds the anchor tab: resting at the middle of the
// panel's screen edge while the panel is hidden, docked beside the shown panel while it is up.
// Follows screen and edge changes. One per process (the panel owns it). Main thread.
class PanelAnchorWindow : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds dockCheckDelay { 300 };

    struct Dependencies {
        HistoryPanelController *controller = nullptr;
        AppSettings *settings = nullptr;
        Clock *clock = nullptr;
        PanelWindowSystem *windowSystem = nullptr;
        // The tab shows only once the onboarding is finished or its window was closed.
        std::function<bool()> onboardingPutAway;
        std::function<bool()> warmupWindowOpen; // none open when unset
    };

    explicit PanelAnchorWindow(Dependencies dependencies, QObject *parent = nullptr);
    ~PanelAnchorWindow() override;

    // Asks for the panel; the argument says whether the reveal continues a drag. Set at start-up.
    std::function<void(bool)> reveal;

    QWidget *panel() const;
    PanelAnchorView *view() const { return m_view; }
    bool isDockedToPanel() const { return m_isDockedToPanel; }
    int dockGeneration() const { return m_dockGeneration; }

    void show();
    // Builds the tab's window and lays it out; a hidden tab is also mapped far outside every
    // screen, without taking the focus, until endWarmUp(): the first dock then costs what later
    // ones do, and nothing shows meanwhile.
    void warmUp();
    void endWarmUp();
    // Beside the shown panel; with a group, slides there with the panel's reveal.
    void dock(QAnimationGroup *group = nullptr, const QEasingCurve &curve = {});
    void undock();
    void refresh();
    // Adds the slide back to the edge to a hide's group (when the window exists and has a frame).
    void slideToEdge(QAnimationGroup &group, const QEasingCurve &curve);
    std::optional<QRectF> edgeFrame();
    std::optional<QRectF> dockedFrame();

    // The dock check 0.3 s after a dock: the tab goes back to the edge when nothing has docked
    // or undocked since, the tab still counts as docked, and the panel window is gone or hidden.
    static bool dockCheckUndocks(bool generationCurrent, bool isDockedToPanel, bool historyWindowVisible);

private:
    void ensurePanel();
    void rebuildContent();
    // The desktop puts the tab where it is asked: without that there is no tab at all (no edge
    // to rest at, no panel side to dock beside).
    bool placedAtEdge() const;
    void placeAtEdge();
    void setFrame(const QRectF &frame);
    void installScreenObserver();

    Dependencies m_deps;
    std::unique_ptr<QWidget> m_panel;
    // Mapped out of sight by warmUp(); a real show or dock unmaps it first.
    bool m_warmMapped = false;
    PanelOutOfSight m_warmUpState;
    QPointer<PanelAnchorView> m_view;
    std::optional<PanelEdge> m_renderedEdge;
    bool m_isDockedToPanel = false;
    bool m_screenObserverInstalled = false;
    int m_screenParametersGeneration = 0;
    int m_dockGeneration = 0;
};

} // namespace tessaly
