#pragma once

#include "Platform/PanelWindow/PanelScreen.h"
#include "tessaly/App/AppSettings.h"

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

namespace tessaly {

class Clock;
class PanelWindowSystem;
class PointerZoneSurface;

// The hot zone: the invisible strip on the history panel's screen edge that notices the pointer.
// While the panel is hidden it is a strip `hiddenWidth` wide and as tall as the panel's screen;
// while the panel is shown it covers the panel and its anchor column, so that the pointer leaving
// the panel is noticed too. It reports three events and decides nothing about the panel: the
// pointer entered the zone, entered the panel's part of it, left it.
//
// The zone keeps to the screen's work area: it never lies over a dock, a panel or the tray that
// the desktop reserves room for, so their clicks stay theirs.
//
// Geometry is worked out in the panel's coordinates (bottom-left origin, y up, as the panel's
// window layer hands them out); only the surface's area crosses into Qt's coordinates, through
// the window layer's toNative(). A surface takes every click over it, so one lies only on the
// hidden panel's strip. Around a shown panel none does: the panel's own enter and leave reach
// reconcilePointer() from the shell, and while the pointer is in the rest of the zone (the
// anchor column, over other programs' windows, and the panel's outer strip at the screen edge)
// the surface follows the pointer's moves instead.
// Event driven: after a crossing, a move followed or a frame change the pointer is read once; no
// timer runs and nothing follows the pointer while it is elsewhere. Main thread.
class HotSideTrackingWindow : public QObject {
    Q_OBJECT
public:
    static constexpr double hiddenWidth = 5;

    struct Dependencies {
        PointerZoneSurface *surface = nullptr;
        PanelWindowSystem *windowSystem = nullptr; // pointer, conversions, screen changes
        Clock *clock = nullptr; // the deferred update after screen changes
        // The screen the panel uses; none without any screen.
        std::function<std::optional<PanelScreen>()> panelScreen;
        // The panel window's frame; none without a window.
        std::function<std::optional<QRectF>()> panelFrame;
        std::function<bool()> isPanelShown;
        std::function<PanelEdge()> panelEdge;
        // Whether the hidden panel's strip takes the pointer (the shell's setting and the
        // onboarding); around a shown panel the zone always does, to notice the pointer leaving.
        std::function<bool()> active;
        double panelWidth = 240;
        double anchorWidth = 33;
    };

    // Where the zone lies for one state of the panel.
    struct Frame {
        QRectF zone;
        // The panel's part, in the zone's own coordinates (origin at the zone's bottom-left).
        std::optional<QRectF> panelPart;
        friend bool operator==(const Frame &, const Frame &) = default;
    };
    // `screen` places the zone on the screen's edge; `workArea` (what the desktop leaves free of
    // docks and panels) bounds it. An edge the desktop reserves entirely gives an empty zone.
    static Frame frameFor(const QRectF &screen, const QRectF &workArea, PanelEdge edge, bool shown,
        const std::optional<QRectF> &panel, double panelWidth, double anchorWidth);

    explicit HotSideTrackingWindow(Dependencies dependencies, QObject *parent = nullptr);

    std::function<void()> onEnter;
    std::function<void()> onExit;
    std::function<void()> onPanelEnter;

    // Places and sizes the zone for the panel's state now, then reads the pointer once.
    void updateFrame();
    // Follows screen changes from now on: a burst of them ends in one update. Once.
    void startObservingScreens();
    // Reads the pointer and reports what changed (the surface's crossings, the panel's own enter
    // and leave).
    void reconcilePointer();
    // Stores the pointer's state and calls, in this order, onEnter, onPanelEnter, onExit for the
    // changes that happened.
    void applyPointerState(bool inside, bool insidePanel);

    bool isPointerInside() const { return m_inside; }
    bool isPointerInsidePanel() const { return m_insidePanel; }
    // Whether the surface follows the pointer's moves now.
    bool isFollowingPointer() const { return m_following; }
    // The zone takes the pointer somewhere (the hot edge is live, or the panel is shown).
    bool takesPointer() const { return m_takesPointer; }
    std::optional<Frame> frame() const { return m_frame; }
    int screenParametersGeneration() const { return m_screenParametersGeneration; }
    // How often updateFrame() ran to its end (a screen burst counts once).
    int frameUpdates() const { return m_frameUpdates; }

private:
    void screenParametersChanged();

    Dependencies m_deps;
    std::optional<Frame> m_frame;
    // The shown panel's window, in panel coordinates: its own enter and leave tell of it.
    std::optional<QRectF> m_panel;
    bool m_takesPointer = false;
    bool m_inside = false;
    bool m_insidePanel = false;
    bool m_following = false;
    bool m_observingScreens = false;
    int m_screenParametersGeneration = 0;
    int m_frameUpdates = 0;
};

} // namespace tessaly
