#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

namespace tessaly {

// Key caps that light up: a content drawn larger about its centre while it is highlighted, over a
// rounded backdrop of its own (a fill and an inner outline). The content is this widget's hidden
// child, painted through it, so the grown picture never gets cut off at the content's edge; the
// widget keeps room for the largest size, and its accessible name is the content's. Main thread.
class ScaledHighlight : public QWidget {
    Q_OBJECT
public:
    // `padding` lies between the content and the backdrop's edge; `radius` rounds the backdrop.
    ScaledHighlight(QWidget *content, QMargins padding, qreal radius, qreal highlightedScale,
        QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    bool isHighlighted() const { return m_highlighted; }
    // The backdrop's colours while highlighted and while not (transparent: none).
    void setHighlighted(bool highlighted, const QColor &fill, const QColor &outline);
    // What the content is drawn at now: the highlighted scale or 1.
    qreal currentScale() const { return m_highlighted ? m_scale : 1.0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QSize backdropSize() const;

    QWidget *m_content;
    QMargins m_padding;
    qreal m_radius;
    qreal m_scale;
    bool m_highlighted = false;
    QColor m_fill;
    QColor m_outline;
};

} // namespace tessaly
