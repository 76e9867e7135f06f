/*
 * Stands in for the desktop's windowing in tests: setters replace the stored state, the overrides
 * hand it back, and the two conversions derive their flip from the current displays. Changing the
 * displays or the active window also emits the matching signal, while pointer, button and
 * position-grant changes are silent.
 */
#pragma once

#include "Platform/PanelWindow/PanelWindowSystem.h"

#include <QList>

namespace tessaly {

// Displays, pointer and active window that a test sets by hand. Conversions flip y about the
// top of the displays' union, as the real layer does.
class FakePanelWindowSystem final : public PanelWindowSystem {
    Q_OBJECT
public:
    explicit FakePanelWindowSystem(std::vector<PanelScreen> screens = {}, QObject *parent = nullptr)
        : PanelWindowSystem(parent)
        , m_screens(std::move(screens))
    {
    }

    std::vector<PanelScreen> screens() const override { return m_screens; }
    std::optional<QPointF> pointerLocation() const override { return m_pointer; }
    bool mouseButtonsPressed() const override { return m_buttons; }

    QRect toNative(const QRectF &frame) const override
    {
        // The height is subtracted because y names the lower edge in the panel's coordinates and
        // the upper one in Qt's. With one 1920x1080 display at the origin, a 400x300 frame at y 0
        // lands at 1080 - 0 - 300 = 780. Fractions are rounded outwards, so converting back can
        // give a slightly larger frame.
        return QRectF(frame.x(), top() - frame.y() - frame.height(), frame.width(), frame.height()).toAlignedRect();
    }
    QRectF fromNative(const QRect &geometry) const override
    {
        return QRectF(geometry.x(), top() - geometry.y() - geometry.height(), geometry.width(), geometry.height());
    }

    void preparePanelWindow(QWindow &window) override { prepared.append(&window); }
    std::optional<qint64> activeWindowPid() const override { return m_activePid; }
    bool grantsWindowPositions() const override { return m_grantsPositions; }

    void setScreens(std::vector<PanelScreen> screens)
    {
        // Stored before the signal, so a slot that calls screens() sees the new displays.
        m_screens = std::move(screens);
        Q_EMIT screensChanged();
    }
    void setPointer(std::optional<QPointF> pointer) { m_pointer = pointer; }
    void setMouseButtonsPressed(bool pressed) { m_buttons = pressed; }
    void setGrantsWindowPositions(bool granted) { m_grantsPositions = granted; }
    void activate(std::optional<qint64> pid)
    {
        // Emits even when the pid is unchanged or none.
        m_activePid = pid;
        Q_EMIT activeWindowChanged();
    }

    // One entry per call, so a window prepared twice is listed twice; the pointers are not owned.
    QList<QWindow *> prepared;

private:
    double top() const
    {
        // Without displays the result stays 0 and the flip only mirrors about y 0.
        double t = 0;
        for (const PanelScreen &screen : m_screens)
            t = std::max(t, screen.frame.y() + screen.frame.height());
        return t;
    }

    std::vector<PanelScreen> m_screens;
    std::optional<QPointF> m_pointer;
    std::optional<qint64> m_activePid;
    bool m_buttons = false;
    bool m_grantsPositions = true;
};

} // namespace tessaly
