#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace tessaly {

// Laid over the picture while the eyedropper is active: a click on the picture hands its
// normalized point to `onSample`, a click beside it hands nothing. Keyboard users move a sample
// point with the arrow keys (5 % a step) and sample with Return or Space.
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

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<double> m_aspect;
    OnSample m_onSample;
    QPointF m_samplePoint { 0.5, 0.5 };
};

} // namespace tessaly
