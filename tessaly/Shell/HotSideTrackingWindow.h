#pragma once

#include <QWidget>

#include <functional>

namespace tessaly {

// A thin window along the panel's screen edge that reports the pointer entering and leaving it.
// Event driven: no timer and no polling while the pointer is elsewhere. Main thread.
class HotSideTrackingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int thickness = 2;

    HotSideTrackingWindow();

    std::function<void()> onEnter;
    std::function<void()> onExit;

    bool isPointerInside() const { return m_inside; }
    // Along the right or left edge of the primary screen's available area.
    void updateFrame(bool rightEdge);
    // The frame for an edge of an area.
    static QRect frameFor(const QRect &area, bool rightEdge);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_inside = false;
};

} // namespace tessaly
