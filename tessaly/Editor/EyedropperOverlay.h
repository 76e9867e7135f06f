#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// Laid over the picture while the eyedropper is active: a click on the picture hands its
// normalized point to `onSample`, a click beside it hands nothing. Keyboard users move a sample
// point with the arrow keys (5 % a step) and sample with Return or Space; a screen reader sees
// one element whose value is the sample point's position, with "Move Sample Left", "Right",
// "Up" and "Down" to move it and its default action to sample there.
class EyedropperOverlay : public QWidget {
    Q_OBJECT
public:
    using OnSample = std::function<void(std::optional<QPointF>)>;
    static constexpr double step = 0.05;

    EyedropperOverlay(std::optional<double> imageAspect, OnSample onSample, QWidget *parent = nullptr);

    // The click's point on the picture fitted into `size`, or nothing beside it.
    static std::optional<QPointF> normalizedSamplePoint(
        const QPointF &click, const QSizeF &size, std::optional<double> imageAspect);
    QPointF samplePoint() const { return m_samplePoint; }
    void moveSample(double dx, double dy);
    // Samples at the sample point; nothing while no picture is decoded.
    void sampleAtSamplePoint();

    struct MoveAction {
        QString name;
        QPointF step;
    };
    // The named moves of the sample point, in the order the screen reader offers them.
    static std::vector<MoveAction> moveActions();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<double> m_aspect;
    OnSample m_onSample;
    QPointF m_samplePoint { 0.5, 0.5 };
};

} // namespace tessaly
