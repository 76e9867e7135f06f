/*
 * Builds a caption line and, below it, two small painted pictures side by side, each with its own
 * caption. Both pictures share one widget class that paints the surface, the clip and the outline,
 * and calls a drawing function in between for the content. The drawing functions work in the area
 * they are handed and keep no state, so a repaint at a new width simply places everything again.
 */
#include "tessaly/Settings/ShortcutLocationHint.h"

#include "tessaly/Settings/SettingsPages.h"
#include "tessaly/UIKit/AppIcon.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <functional>

namespace tessaly {

namespace {

using SettingsPages::withAlpha;

// Fixed height of both pictures. The contents are laid out from the top edge and have to fit in
// it: the tray strip takes 26, the panel bar 8 + 19 = 27.
constexpr int drawingHeight = 62;

// A drawing on the faint screen surface, clipped to its rounded corners and outlined.
class LocationDrawing : public QWidget {
public:
    LocationDrawing(std::function<void(QPainter &, const QRectF &, const QColor &)> draw, QWidget *parent)
        : QWidget(parent)
        , m_draw(std::move(draw))
    {
        setFixedHeight(drawingHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on every side puts the 1-pixel outline on pixel centres: a 200 by 62
        // widget gives an area of 199 by 61 starting at 0.5.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(area, 10, 10);
        const QColor primary = palette().color(QPalette::WindowText);
        painter.fillPath(shape, withAlpha(primary, 0.06));
        // The drawing functions leave their own pen and brush behind. Without the restore the
        // outline would also be filled with the last brush and cut by the clip.
        painter.save();
        painter.setClipPath(shape);
        m_draw(painter, area, primary);
        painter.restore();
        painter.setPen(QPen(withAlpha(AppColor::ink(), 0.15), 1));
        painter.drawPath(shape);
    }

private:
    std::function<void(QPainter &, const QRectF &, const QColor &)> m_draw;
};

void drawTray(QPainter &painter, const QRectF &area, const QColor &)
{
    const QRectF strip(area.left(), area.top(), area.width(), 26);
    painter.fillRect(strip, withAlpha(Qt::black, 0.55));
    // Walks from right to left, keeping a gap of 6 between items: each step takes off the gap and
    // the width of the next item. With the right edge at 200, the items start at 172, 154 and 126.
    qreal x = strip.right() - 8 - 20;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::white, 0.5));
    painter.drawRoundedRect(QRectF(x, strip.center().y() - 2, 20, 4), 2, 2);
    x -= 6 + 12;
    painter.drawRoundedRect(QRectF(x, strip.center().y() - 2, 12, 4), 2, 2);
    x -= 6 + 22;
    const QRectF mark(x, strip.center().y() - 11, 22, 22);
    painter.setBrush(withAlpha(AppColor::accent(), 0.85));
    painter.drawEllipse(mark);
    painter.drawPixmap(mark.adjusted(4, 4, -4, -4).toRect(), appLogoPixmap(14, 2));
}

void drawPanelBar(QPainter &painter, const QRectF &area, const QColor &primary)
{
    const QList<SymbolIcon> icons { SymbolIcon::captureRegion, SymbolIcon::macwindow,
        SymbolIcon::captureFull };
    // Three icons of 11, two gaps of 6 and a padding of 8 at both ends make 61. The list above has
    // to keep three entries for the bar to fit around them.
    const qreal width = 3 * 11 + 2 * 6 + 16;
    const QRectF bar(area.center().x() - width / 2, area.top() + 8, width, 11 + 8);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    painter.fillPath(capsule, withAlpha(primary, 0.1));
    qreal x = bar.left() + 8;
    for (SymbolIcon icon : icons) {
        painter.drawPixmap(QPointF(x, bar.top() + 4), symbolIconTinted(icon, AppColor::accent(), 11, 2));
        x += 11 + 6;
    }
}

QWidget *locationFrame(const QString &caption,
    std::function<void(QPainter &, const QRectF &, const QColor &)> draw, QWidget *parent)
{
    auto *frame = new QWidget(parent);
    frame->setAccessibleName(caption);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new LocationDrawing(std::move(draw), frame));
    auto *label = new QLabel(caption, frame);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(AppFont::caption());
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return frame;
}

} // namespace

ShortcutLocationHint::ShortcutLocationHint(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *line = new QLabel(tr("Capture from anywhere with a shortcut — or click your way there."), this);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setFont(AppFont::caption());
    line->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(line);
    auto *drawings = new QHBoxLayout;
    drawings->setSpacing(12);
    drawings->addWidget(locationFrame(tr("System tray — click the Tessaly icon"), drawTray, this), 1);
    drawings->addWidget(locationFrame(tr("Panel top bar — the capture buttons"), drawPanelBar, this), 1);
    layout->addLayout(drawings);
}

} // namespace tessaly
