/*
 * Owns the tab's window and moves it between its resting frame at the screen edge and its docked
 * frame beside the panel. show(), dock() and warmUp() build the window on first use, and the calls
 * that only move it do nothing until then. m_isDockedToPanel records which place counts, and
 * rebuildContent() hands it to the view together with the edge. Frames come from PanelGeometry and
 * are converted to native coordinates before they reach the window. Without a desktop that grants
 * window positions, no window is built at all.
 */
#include "tessaly/Panel/PanelAnchorWindow.h"
#include "tessaly/UIKit/UncompositedShape.h"

#include "Platform/PanelWindow/PanelWindowSystem.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/PanelAnchorView.h"
#include "tessaly/App/AppSettings.h"

#include <QAnimationGroup>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace tessaly {

PanelAnchorWindow::PanelAnchorWindow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

PanelAnchorWindow::~PanelAnchorWindow() = default;

QWidget *PanelAnchorWindow::panel() const
{
    return m_panel.get();
}

bool PanelAnchorWindow::dockCheckUndocks(bool generationCurrent, bool isDockedToPanel, bool historyWindowVisible)
{
    return generationCurrent && isDockedToPanel && !historyWindowVisible;
}

void PanelAnchorWindow::ensurePanel()
{
    if (m_panel)
        return;
    // Clicking the tab neither activates the program nor takes the keyboard from the front window.
    m_panel = std::make_unique<QWidget>(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    m_panel->setObjectName(QStringLiteral("panelAnchor"));
    m_panel->setWindowTitle(tr("Tessaly"));
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    UncompositedShape::follow(m_panel.get());
    m_panel->setFixedSize(int(PanelGeometry::anchorWidth), int(PanelGeometry::anchorHeight));
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    PanelAnchorView::Actions actions;
    // The callbacks hold a guarded pointer, so they do nothing once this object has been
    // destroyed.
    QPointer<PanelAnchorWindow> self = this;
    // reveal is looked up at the time of the call, so replacing it later needs no new view.
    actions.reveal = [self] {
        if (self && self->reveal)
            self->reveal(false);
    };
    actions.revealContinuingDrag = [self] {
        if (self && self->reveal)
            self->reveal(true);
    };
    actions.togglePinned = [self] {
        if (self)
            self->m_deps.settings->setPanelPinned(!self->m_deps.settings->panelPinned());
    };
    actions.followAnchorDrag = [self](double offset) {
        if (self)
            self->m_deps.controller->followAnchorDrag(offset);
    };
    actions.hidePanel = [self] {
        if (self)
            self->m_deps.controller->hidePanel();
    };
    m_view = new PanelAnchorView(*m_deps.settings, *m_deps.clock, std::move(actions), m_panel.get());
    layout->addWidget(m_view);
    // Asking for the id creates the native window. Before that windowHandle() is null, and the
    // window system could not prepare the window ahead of its first show.
    m_panel->winId();
    if (QWindow *handle = m_panel->windowHandle())
        m_deps.windowSystem->preparePanelWindow(*handle);
}

void PanelAnchorWindow::rebuildContent()
{
    // Remembers the edge the view was last given. Callers compare it with the setting to avoid a
    // needless reset, which would drop a hover or drag in progress.
    m_renderedEdge = m_deps.settings->panelEdge();
    if (m_view)
        m_view->reset(*m_renderedEdge, m_isDockedToPanel);
}

std::optional<QRectF> PanelAnchorWindow::edgeFrame()
{
    // Without a panel screen there is no frame, and callers then leave the window where it is.
    const std::optional<PanelScreen> screen = m_deps.controller->panelScreen();
    if (!screen)
        return std::nullopt;
    return PanelGeometry::edgeFrame(*screen, m_deps.settings->panelEdge());
}

std::optional<QRectF> PanelAnchorWindow::dockedFrame()
{
    const std::optional<PanelFrames> frames = m_deps.controller->panelFrames();
    if (!frames)
        return std::nullopt;
    return PanelGeometry::dockedFrame(*frames, m_deps.settings->panelEdge());
}

void PanelAnchorWindow::setFrame(const QRectF &frame)
{
    const QRect geometry = m_deps.windowSystem->toNative(frame);
    // Compared in native coordinates, so a refresh that changes nothing does not touch the window.
    if (m_panel->geometry() != geometry)
        m_panel->setGeometry(geometry);
}

bool PanelAnchorWindow::placedAtEdge() const
{
    return m_deps.windowSystem->grantsWindowPositions();
}

void PanelAnchorWindow::placeAtEdge()
{
    if (const std::optional<QRectF> frame = edgeFrame())
        setFrame(*frame);
}

void PanelAnchorWindow::show()
{
    // An unset onboarding or warm-up callback does not stand in the way, but an unset reveal does:
    // the tab would have nothing to open. While the panel is shown, placing the tab is dock()'s
    // job.
    if (!placedAtEdge() || !reveal || (m_deps.onboardingPutAway && !m_deps.onboardingPutAway())
        || (m_deps.warmupWindowOpen && m_deps.warmupWindowOpen()) || m_deps.controller->isPanelShown())
        return;
    const bool first = !m_panel;
    ensurePanel();
    endWarmUp();
    m_isDockedToPanel = false;
    if (first || m_renderedEdge != m_deps.settings->panelEdge())
        rebuildContent();
    placeAtEdge();
    m_panel->show();
    m_panel->raise();
    installScreenObserver();
}

void PanelAnchorWindow::warmUp()
{
    if (!placedAtEdge())
        return;
    const bool first = !m_panel;
    ensurePanel();
    if (first || m_renderedEdge != m_deps.settings->panelEdge())
        rebuildContent();
    // Styling and layout are done now, even for a tab that is already visible or parked and goes
    // no further than the next test.
    m_panel->ensurePolished();
    if (QLayout *layout = m_panel->layout())
        layout->activate();
    if (m_panel->isVisible() || m_warmMapped)
        return;
    const std::optional<QRectF> frame = edgeFrame();
    // Returning before the flag is set lets a later warmUp() try again once there is a screen.
    if (!frame)
        return;
    m_warmMapped = true;
    m_warmUpState = PanelOutOfSight::map(*m_panel, HistoryPanelController::parkedOrigin, m_deps.windowSystem->toNative(*frame).size());
}

void PanelAnchorWindow::endWarmUp()
{
    // Makes the call free to repeat: show() and dock() call it whether or not a warm-up took
    // place.
    if (!m_warmMapped)
        return;
    m_warmMapped = false;
    if (m_panel)
        m_warmUpState.unmap(*m_panel);
}

void PanelAnchorWindow::dock(QAnimationGroup *group, const QEasingCurve &curve)
{
    QWidget *history = m_deps.controller->findHistoryWindow();
    if (!placedAtEdge() || !history || !history->isVisible())
        return;
    // Makes the checks of earlier docks stale. With docks at 0 and 100 ms, the check at 300 ms
    // finds generation 1 against 2 and does nothing; the one at 400 ms decides.
    const int generation = ++m_dockGeneration;
    QPointer<PanelAnchorWindow> self = this;
    // Scheduled before the tab is moved, so the check also runs when there is no docked frame and
    // dock() returns early.
    m_deps.clock->scheduleAfter(dockCheckDelay, this, [self, generation] {
        if (!self)
            return;
        // Looked up again instead of captured, since the panel window may have gone during the
        // delay.
        QWidget *window = self->m_deps.controller->findHistoryWindow();
        if (dockCheckUndocks(generation == self->m_dockGeneration, self->m_isDockedToPanel,
                window && window->isVisible())) {
            self->undock();
            self->show();
        }
    });
    ensurePanel();
    // Comes before the visibility test, so that a window merely parked by the warm-up does not
    // answer it.
    endWarmUp();
    if (!m_panel->isVisible()) {
        // A hidden tab first appears at the edge, which gives the slide its starting point.
        placeAtEdge();
        m_panel->show();
    }
    m_panel->raise();
    // Set before rebuildContent(), which passes it to the view. That reset also cancels a pending
    // hover reveal.
    m_isDockedToPanel = true;
    rebuildContent();
    const std::optional<QRectF> frame = dockedFrame();
    // The tab still counts as docked here, so a later refresh() can place it once a frame exists.
    if (!frame)
        return;
    if (!group) {
        setFrame(*frame);
        return;
    }
    HistoryPanelController::addWindowSlide(*group, *m_panel, m_deps.windowSystem->toNative(*frame), curve);
}

// Only adds the movement. The tab keeps counting as docked, with its pin glyph, until undock() is
// called.
void PanelAnchorWindow::slideToEdge(QAnimationGroup &group, const QEasingCurve &curve)
{
    if (!m_panel)
        return;
    const std::optional<QRectF> frame = edgeFrame();
    if (!frame)
        return;
    HistoryPanelController::addWindowSlide(group, *m_panel, m_deps.windowSystem->toNative(*frame), curve);
}

void PanelAnchorWindow::undock()
{
    if (m_isDockedToPanel) {
        // This alone disarms a pending dock check; the generation stays as it is.
        m_isDockedToPanel = false;
        if (m_panel)
            rebuildContent();
    }
    if (!m_panel)
        return;
    // Runs even when the tab was not docked, so repeated calls just settle it at the edge.
    placeAtEdge();
}

void PanelAnchorWindow::refresh()
{
    if (!m_panel)
        return;
    if (!m_renderedEdge || *m_renderedEdge != m_deps.settings->panelEdge())
        rebuildContent();
    // Without a shown panel or a docked frame, even a docked tab falls through to the edge.
    if (m_isDockedToPanel && m_deps.controller->isPanelShown()) {
        if (const std::optional<QRectF> frame = dockedFrame()) {
            setFrame(*frame);
            return;
        }
    }
    placeAtEdge();
}

void PanelAnchorWindow::installScreenObserver()
{
    if (m_screenObserverInstalled)
        return;
    m_screenObserverInstalled = true;
    connect(m_deps.windowSystem, &PanelWindowSystem::screensChanged, this, [this] {
        // Merges a burst of screen changes into one refresh. Three signals in a row give
        // generations 1, 2 and 3, and only the third delayed call still matches.
        const int generation = ++m_screenParametersGeneration;
        m_deps.clock->scheduleAfter(std::chrono::milliseconds(0), this, [this, generation] {
            if (generation == m_screenParametersGeneration)
                refresh();
        });
    });
}

} // namespace tessaly
