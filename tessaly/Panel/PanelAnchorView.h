#pragma once

#include "Core/Clock.h"
#include "tessaly/App/AppSettings.h"

#include <QPointF>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tessaly {

// The small vertical tab that marks the panel's place at the screen edge. Resting (panel
// hidden): a pointer dwell (with the hot edge enabled), a click or a drag of 80 px into the
// screen reveals the panel; the panel follows the drag. Docked beside the shown panel: a click
// pins or unpins it. What happens is the anchor window's callbacks' business. Main thread.
class PanelAnchorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabWidth = 18;
    static constexpr int tabHeight = 68;
    static constexpr double hoverWidening = 1.25;
    static constexpr int glyphSize = 12;
    static constexpr double pinTilt = 8;
    static constexpr std::chrono::milliseconds hoverRevealDelay { 220 };
    static constexpr int dragMinimumDistance = 3;
    static constexpr double dragRevealThreshold = 80;

    struct Actions {
        std::function<void()> reveal;
        std::function<void()> revealContinuingDrag;
        std::function<void()> togglePinned;
        // The panel controller's drag-follow and hide.
        std::function<void(double)> followAnchorDrag;
        std::function<void()> hidePanel;
    };

    PanelAnchorView(AppSettings &settings, Clock &clock, Actions actions, QWidget *parent = nullptr);

    // A new edge or docked state starts the tab afresh: not hovering, not dragging, nothing pending.
    void reset(PanelEdge edge, bool isDockedToPanel);
    PanelEdge edge() const { return m_edge; }
    bool isDockedToPanel() const { return m_docked; }
    bool isHovering() const { return m_hovering; }
    bool isDragging() const { return m_dragging; }
    bool hasPendingHoverReveal() const { return m_hoverTask.isPending(); }

    // Click and the accessibility default action.
    void activate();
    void setHovering(bool hovering);
    // The drag, in global pointer positions.
    void dragChanged(double dx);
    void dragEnded(double dx);

    // The panel hot key as registered ("Ctrl+Shift+2").
    QString panelShortcutText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateTexts();

    AppSettings &m_settings;
    Clock &m_clock;
    Actions m_actions;
    PanelEdge m_edge = PanelEdge::right;
    bool m_docked = false;
    bool m_hovering = false;
    bool m_dragging = false;
    bool m_pressed = false;
    QPointF m_pressAt;
    Clock::Handle m_hoverTask;
};

} // namespace tessaly
