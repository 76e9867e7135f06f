#pragma once

#include "Platform/PanelWindow/QtScreensPanelWindowSystem.h"

#include <memory>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace tessaly {

// The panel's windowing on X11: displays from Qt's screens (RandR outputs or monitors, with the
// work area as visible frame), EWMH states written through Qt's own xcb connection, and the
// active window followed on a connection of its own (`_NET_ACTIVE_WINDOW` on the root window,
// its owner from `_NET_WM_PID`). Outside X11 the displays still come from Qt and the hints and
// the active window are absent.
class X11PanelWindowSystem final : public QtScreensPanelWindowSystem {
    Q_OBJECT
public:
    explicit X11PanelWindowSystem(QObject *parent = nullptr);
    ~X11PanelWindowSystem() override;

    void preparePanelWindow(QWindow &window) override;
    std::optional<qint64> activeWindowPid() const override;

private:
    void openActiveWindowWatch();
    void readEvents();
    // Reads the active window's owner; false when no window is active.
    bool readActiveWindow();
    // The atoms the panel's hints use, interned once on Qt's connection (one round trip).
    bool internHintAtoms(xcb_connection_t *connection);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_activeAtom = 0;
    uint32_t m_pidAtom = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<qint64> m_activePid;
    // _NET_WM_DESKTOP, _NET_WM_STATE, then the panel's states; empty until interned.
    std::vector<uint32_t> m_hintAtoms;
};

} // namespace tessaly
