#include "tessaly/Settings/PanelEdgePicker.h"

#include "tessaly/Settings/SettingsPages.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tessaly {

namespace {

using SettingsPages::withAlpha;

constexpr QSize screenSize { 108, 68 };
constexpr int captionGap = 4;

} // namespace

PanelEdgeDiagram::PanelEdgeDiagram(PanelEdge edge, QWidget *parent)
    : QAbstractButton(parent)
    , m_edge(edge)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const QString text
        = PanelEdgePicker::tr("Dock the panel to the ") + PanelEdgePicker::title(edge).toLower();
    setToolTip(text);
    setAccessibleName(text);
    setObjectName(
        edge == PanelEdge::left ? QStringLiteral("panelEdgeLeft") : QStringLiteral("panelEdgeRight"));
}

QSize PanelEdgeDiagram::sizeHint() const
{
    return { screenSize.width(),
        screenSize.height() + captionGap + QFontMetrics(AppFont::caption()).height() };
}

void PanelEdgeDiagram::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor accent = AppColor::accent();
    const QRectF screen(QPointF((width() - screenSize.width()) / 2.0, 0), QSizeF(screenSize));
    QPainterPath screenShape;
    screenShape.addRoundedRect(screen, 10, 10);
    painter.fillPath(screenShape, withAlpha(primary, 0.06));
    painter.save();
    painter.setClipPath(screenShape);
    painter.fillRect(QRectF(screen.topLeft(), QSizeF(screen.width(), 5)), withAlpha(primary, 0.18));
    painter.restore();

    // The panel touches the screen's side; the handle sits on its inner side, centred.
    const qreal top = screen.top() + 9;
    const qreal height = screen.height() - 9 - 4;
    const bool left = m_edge == PanelEdge::left;
    const QRectF panel(left ? screen.left() : screen.right() - 26, top, 26, height);
    const QRectF handle(left ? panel.right() + 2 : panel.left() - 2 - 4, top + (height - 18) / 2, 4, 18);
    QPainterPath panelShape;
    panelShape.addRoundedRect(panel, 3, 3);
    painter.fillPath(panelShape, withAlpha(accent, selected ? 0.75 : 0.35));
    QPainterPath handleShape;
    handleShape.addRoundedRect(handle, 2, 2);
    painter.fillPath(handleShape, withAlpha(accent, selected ? 0.9 : 0.4));

    const qreal border = selected ? 3 : 1;
    painter.setPen(QPen(selected ? accent : withAlpha(AppColor::ink(), 0.15), border));
    painter.drawRoundedRect(screen.adjusted(border / 2, border / 2, -border / 2, -border / 2), 10, 10);
    if (hasFocus()) {
        painter.setPen(QPen(accent, 1, Qt::DashLine));
        painter.drawRoundedRect(screen.adjusted(-2, -2, 2, 2).intersected(QRectF(rect())), 11, 11);
    }

    painter.setFont(AppFont::caption());
    painter.setPen(selected ? accent : palette().color(QPalette::PlaceholderText));
    painter.drawText(QRectF(0, screen.bottom() + captionGap, width(), height - screen.bottom()),
        Qt::AlignHCenter | Qt::AlignTop, PanelEdgePicker::title(m_edge));
}

PanelEdgePicker::PanelEdgePicker(PanelEdge selection, std::function<void(PanelEdge)> select, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("panelEdgePicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *heading = new QLabel(tr("Panel edge"), this);
    layout->addWidget(heading);
    auto *diagrams = new QHBoxLayout;
    diagrams->setSpacing(12);
    m_left = new PanelEdgeDiagram(PanelEdge::left, this);
    m_right = new PanelEdgeDiagram(PanelEdge::right, this);
    for (PanelEdgeDiagram *diagram : { m_left, m_right }) {
        diagrams->addWidget(diagram);
        // A click on the edge in force writes it again; the caller sees no change.
        connect(diagram, &QAbstractButton::clicked, this, [this, diagram, select] {
            setSelection(diagram->edge());
            if (select)
                select(diagram->edge());
        });
    }
    diagrams->addStretch(1);
    layout->addLayout(diagrams);
    auto *caption
        = new QLabel(tr("The panel, its pull-out handle and the Hot Side strip all live on this edge. "
                        "Move it to the left if your dock or taskbar sits on the right — otherwise it "
                        "covers the panel, and aiming at it keeps opening the panel."),
            this);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setFont(AppFont::caption());
    caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption);
    setSelection(selection);
}

void PanelEdgePicker::setSelection(PanelEdge edge)
{
    m_left->setChecked(edge == PanelEdge::left);
    m_right->setChecked(edge == PanelEdge::right);
}

PanelEdgeDiagram *PanelEdgePicker::diagram(PanelEdge edge) const
{
    return edge == PanelEdge::left ? m_left : m_right;
}

QString PanelEdgePicker::title(PanelEdge edge)
{
    return edge == PanelEdge::left ? tr("Left") : tr("Right");
}

} // namespace tessaly
