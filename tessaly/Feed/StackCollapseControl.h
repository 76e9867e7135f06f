#pragma once

#include <QAbstractButton>

#include <functional>

namespace tessaly {

// The accent capsule with an upward chevron at the top of an opened stack. With an action it is
// a button announced as "Collapse stack" whose whole 44-point-tall area takes clicks, although
// the capsule shows only 28 points of it, and which looks the same while pressed; without one it
// looks the same, does nothing and is not announced.
class StackCollapseControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit StackCollapseControl(std::function<void()> onToggle, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasAction() const { return bool(m_onToggle); }

    // Draws the capsule in `capsule`; the feed's painter draws it the same way under the control.
    static void paintCapsule(QPainter &painter, const QRectF &capsule, const QColor &accent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onToggle;
};

} // namespace tessaly
