#pragma once

#include <memory>

namespace tessaly {

class HotEdgeController;
class HotSideTrackingWindow;
class PanelWiring;
class TrayApplication;
class X11PointerZoneSurface;
struct TrayParts;

// The hot zone at the panel's edge (input-only windows, which no capture contains) and what its
// crossings do to the panel. Made once onboarding is put away; main thread.
class HotEdgeWiring {
public:
    HotEdgeWiring(TrayApplication &app, TrayParts &parts, PanelWiring &panels);
    ~HotEdgeWiring();
    HotEdgeWiring(const HotEdgeWiring &) = delete;
    HotEdgeWiring &operator=(const HotEdgeWiring &) = delete;

    // Builds the zone and its controller the first time; later calls do nothing.
    void install();
    // The zone follows the panel's frame and the settings that open or close it.
    void updateVisibility();
    // Destroys the controller, then the zone, then its windows, while the panel still stands.
    void takeDown();

    // None before install() and after takeDown().
    HotSideTrackingWindow *hotSide() const { return m_hotSide.get(); }
    HotEdgeController *hotEdge() const { return m_hotEdge.get(); }

private:
    void makeZone();
    void makeController();

    TrayApplication &m_app;
    TrayParts &m_parts;
    PanelWiring &m_panels;
    std::unique_ptr<X11PointerZoneSurface> m_surface;
    std::unique_ptr<HotSideTrackingWindow> m_hotSide;
    std::unique_ptr<HotEdgeController> m_hotEdge;
};

} // namespace tessaly
