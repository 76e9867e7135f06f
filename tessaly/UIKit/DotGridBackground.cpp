/*
 * Computes a centred grid of dots and paints it in a colour derived from the accent. Each paint
 * reads the theme's scheme, lays the grid out afresh for the current size and draws it, so no dot
 * positions are kept between paints. Separately, child events switch the widget between mere
 * decoration and a container that takes part in mouse and accessibility handling.
 */
#include "tessaly/UIKit/DotGridBackground.h"

#include "tessaly/UIKit/AccessibilityHiding.h"

#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tessaly {

DotGridBackground::DotGridBackground(
    Strength strength, bool fadesAtEdges, qreal dotRadius, qreal gridSpacing, QWidget *parent)
    : QWidget(parent)
    , m_strength(strength)
    , m_fadesAtEdges(fadesAtEdges)
    , m_dotRadius(dotRadius)
    , m_gridSpacing(gridSpacing)
{
    setFocusPolicy(Qt::NoFocus);
    followChildren();
    // The colour is worked out in paintEvent, so a repaint is all a scheme change needs.
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void DotGridBackground::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
        followChildren();
}

void DotGridBackground::followChildren()
{
    // Child windows such as dialogs do not lie on the grid, so they do not make it a container.
    const QObjectList &objects = children();
    const bool holdsWidgets = std::any_of(objects.begin(), objects.end(), [](const QObject *object) {
        return object->isWidgetType() && !static_cast<const QWidget *>(object)->isWindow();
    });
    // Returns early only when both settings already match; checking one alone could leave the
    // other stale.
    if (testAttribute(Qt::WA_TransparentForMouseEvents) == !holdsWidgets
        && isHiddenFromAccessibility(this) == !holdsWidgets)
        return;
    setAttribute(Qt::WA_TransparentForMouseEvents, !holdsWidgets);
    setHiddenFromAccessibility(this, !holdsWidgets);
}

DotGridBackground::Grid DotGridBackground::layout(qreal w, qreal h, qreal s, bool fadesAtEdges)
{
    Grid grid;
    // Written as !(s > 0) so that a NaN spacing is refused as well.
    if (!(s > 0) || !std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0) {
        grid.columns = grid.rows = 0;
        return grid;
    }
    // At least one column and row, so a canvas smaller than the spacing still gets one centred
    // dot. For a width of 100 and a spacing of 28 there are 3 columns, at 22, 50 and 78.
    grid.columns = std::max(1, int(std::floor(w / s)));
    grid.rows = std::max(1, int(std::floor(h / s)));
    const qreal x0 = (w - (grid.columns - 1) * s) / 2;
    const qreal y0 = (h - (grid.rows - 1) * s) / 2;
    // Capped at half the shorter side so that fades from opposite edges meet at most in the
    // middle. A zero-sized canvas makes this 0, and the check below then prevents a division by
    // it.
    grid.fadeDistance = std::min(std::min(w, h) / 2, 1.5 * s);
    const bool fading = fadesAtEdges && grid.fadeDistance > 0;
    grid.dots.reserve(size_t(grid.columns) * size_t(grid.rows));
    for (int j = 0; j < grid.rows; ++j) {
        const qreal y = y0 + j * s;
        for (int i = 0; i < grid.columns; ++i) {
            const qreal x = x0 + i * s;
            const qreal d = std::min({ x, w - x, y, h - y });
            Dot dot { QPointF(x, y), 1, false };
            if (fading && d < grid.fadeDistance) {
                const qreal t = std::clamp(d / grid.fadeDistance, 0.0, 1.0);
                // Smoothstep: a dot 22 from the edge with a fade distance of 42 has t of about
                // 0.52 and an opacity of about 0.54.
                dot.opacity = t * t * (3 - 2 * t);
                dot.fadesAlone = true;
            }
            grid.dots.push_back(dot);
        }
    }
    return grid;
}

QColor DotGridBackground::dotColor(ColorScheme scheme, Strength strength)
{
    const bool dark = scheme == ColorScheme::dark;
    const QColor accent = AppColor::accent(scheme);
    const QColor base = dark ? mixPerceptual(accent, Qt::white, 0.55) : mixPerceptual(accent, Qt::black, 0.35);
    const bool prominent = strength == Strength::prominent;
    const qreal opacity = dark ? (prominent ? 0.22 : 0.10) : (prominent ? 0.28 : 0.13);
    return withOpacity(base, opacity);
}

void DotGridBackground::paintGrid(QPainter &painter, const QSizeF &size, const QColor &color,
    qreal r, qreal spacing, bool fadesAtEdges)
{
    const Grid grid = layout(size.width(), size.height(), spacing, fadesAtEdges);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Full-strength dots are gathered and filled in one go. With the winding rule, overlapping
    // dots merge into one even tint instead of leaving holes or darker spots.
    QPainterPath shared;
    shared.setFillRule(Qt::WindingFill);
    for (const Dot &dot : grid.dots) {
        const QRectF square(dot.centre.x() - r, dot.centre.y() - r, 2 * r, 2 * r);
        if (dot.fadesAlone) {
            painter.setBrush(withOpacity(color, dot.opacity));
            painter.drawEllipse(square);
        } else {
            shared.addEllipse(square);
        }
    }
    painter.fillPath(shared, color);
    painter.restore();
}

void DotGridBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintGrid(painter, size(), dotColor(AppTheme::shared().colorScheme(), m_strength), m_dotRadius,
        m_gridSpacing, m_fadesAtEdges);
}

AppCanvas::AppCanvas(Strength strength, bool fadesAtEdges, QWidget *parent)
    : DotGridBackground(strength, fadesAtEdges, 1.5, 28, parent)
{
}

void AppCanvas::paintEvent(QPaintEvent *event)
{
    {
        // This painter must end before the base class opens its own on the same widget, hence the
        // inner block.
        QPainter painter(this);
        painter.fillRect(rect(), AppColor::background());
    }
    DotGridBackground::paintEvent(event);
}

} // namespace tessaly
