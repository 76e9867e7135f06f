#pragma once

#include "Platform/PanelWindow/QtScreensPanelWindowSystem.h"

#include <QMetaObject>

namespace tessaly {

// The panel's windowing under a Wayland compositor, which places every window itself and keeps
// other programs' windows to itself: the panel is an ordinary top-level window of its own size
// (no hints, no position), and the active window is known only as far as Qt sees it. While one
// of our windows has the keyboard the active window is ours; once none has, another program's
// window was turned to (whose is unknown).
class WaylandPanelWindowSystem final : public QtScreensPanelWindowSystem {
    Q_OBJECT
public:
    explicit WaylandPanelWindowSystem(QObject *parent = nullptr);
    ~WaylandPanelWindowSystem() override;

    void preparePanelWindow(QWindow &window) override;
    std::optional<qint64> activeWindowPid() const override;
    bool grantsWindowPositions() const override { return false; }

    // What follows from the application's state: active (one of our windows has the keyboard)
    // or not. The composition follows QGuiApplication; tests call it directly.
    void applicationActivityChanged(bool active);

private:
    std::optional<qint64> m_activePid;
    QMetaObject::Connection m_state;
};

} // namespace tessaly
