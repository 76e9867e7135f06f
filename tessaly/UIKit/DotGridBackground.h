#pragma once

#include "Platform/Appearance/ColorScheme.h"

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <vector>

class QPainter;

namespace tessaly {

// The dotted texture behind the app's windows: a centred grid of small accent-coloured dots,
// optionally fading out towards the edges. Never focusable. While nothing lies on it, it only
// draws: transparent for the mouse and hidden from accessibility. Once it holds widgets it is
// their container and takes part in both like any other, since Qt leaves the children of a
// widget transparent for the mouse out of mouse delivery, and an accessible object that hides
// itself hides its children from screen readers too.
class DotGridBackground : public QWidget {
    Q_OBJECT
public:
    enum class Strength { prominent, subdued };

    struct Dot {
        QPointF centre;
        // 1 for a dot of the shared path; the smoothstep fade for one filled on its own.
        qreal opacity = 1;
        bool fadesAlone = false;
    };

    struct Grid {
        int columns = 1;
        int rows = 1;
        qreal fadeDistance = 0;
        std::vector<Dot> dots;
    };

    explicit DotGridBackground(Strength strength = Strength::prominent, bool fadesAtEdges = false,
        qreal dotRadius = 1.5, qreal gridSpacing = 28, QWidget *parent = nullptr);

    // The dots of a width × height canvas. A spacing of 0 or less, or a size that is not finite,
    // gives no dots.
    static Grid layout(qreal width, qreal height, qreal spacing, bool fadesAtEdges);
    // The dot colour: the accent mixed with white (dark) or black (light) at the strength's opacity.
    static QColor dotColor(ColorScheme scheme, Strength strength);
    static void paintGrid(QPainter &painter, const QSizeF &size, const QColor &color, qreal dotRadius,
        qreal spacing, bool fadesAtEdges);

    Strength strength() const { return m_strength; }
    bool fadesAtEdges() const { return m_fadesAtEdges; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void followChildren();

    Strength m_strength;
    bool m_fadesAtEdges;
    qreal m_dotRadius;
    qreal m_gridSpacing;
};

// The window canvas: AppColor::background() under a dot grid of radius 1.5 and spacing 28.
class AppCanvas : public DotGridBackground {
    Q_OBJECT
public:
    explicit AppCanvas(Strength strength = Strength::prominent, bool fadesAtEdges = false,
        QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tessaly
