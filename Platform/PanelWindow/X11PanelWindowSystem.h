#pragma once

#include "Platform/PanelWindow/PanelWindowSystem.h"

#include <memory>
#include <vector>

class QScreen;
class QSocketNotifier;
struct xcb_connection_t;

namespace tessaly {

// The panel's windowing on X11: displays from Qt's screens (RandR outputs or monitors, with the
// work area as visible frame), EWMH states written through Qt's own xcb connection, and the
// active window followed on a connection of its own (`_NET_ACTIVE_WINDOW` on the root window,
// its owner from `_NET_WM_PID`). Outside X11 the displays still come from Qt and the hints and
// the active window are absent.
class X11PanelWindowSystem final : public PanelWindowSystem {
    Q_OBJECT
public:
    explicit X11PanelWindowSystem(QObject *parent = nullptr);
    ~X11PanelWindowSystem() override;

    std::vector<PanelScreen> screens() const override;
    std::optional<QPointF> pointerLocation() const override;
    bool mouseButtonsPressed() const override;
    QRect toNative(const QRectF &frame) const override;
    QRectF fromNative(const QRect &geometry) const override;
    void preparePanelWindow(QWindow &window) override;
    std::optional<qint64> activeWindowPid() const override;

private:
    void watchScreen(QScreen *screen);
    void openActiveWindowWatch();
    void readEvents();
    // Reads the active window's owner; false when no window is active.
    bool readActiveWindow();
    // The y of the virtual desktop's bottom edge in Qt coordinates: where the panel's y is 0.
    double flipBase() const;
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
