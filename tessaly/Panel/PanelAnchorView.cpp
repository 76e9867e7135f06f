/*
 * Turns hover, clicks, drags and keys on the tab into calls on the callbacks it was given, and
 * paints the tab. A press records its start point, moves beyond a small distance become a drag,
 * and the release ends either that drag or a click. The docked flag picks the meaning: docked, a
 * click toggles the pin and hovering only changes the look; resting, hover, click and drag all
 * work towards revealing the panel. reset() switches between the two and drops whatever gesture
 * was under way.
 */
#include "tessaly/Panel/PanelAnchorView.h"

#include "tessaly/Panel/PanelGeometry.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/UIKit/AppIcon.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tessaly {

PanelAnchorView::PanelAnchorView(AppSettings &settings, Clock &clock, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_clock(clock)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("panelPinButton"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // Pinning changes both the glyph and the texts, so it needs a repaint too. The hot key appears
    // in the tooltip alone, so its change below only rebuilds the texts.
    connect(&m_settings, &AppSettings::panelPinnedChanged, this, [this] {
        updateTexts();
        update();
    });
    connect(&m_settings, &AppSettings::panelHotKeyCodeChanged, this, &PanelAnchorView::updateTexts);
    updateTexts();
}

void PanelAnchorView::reset(PanelEdge edge, bool isDockedToPanel)
{
    // Cancelled first, so a reveal scheduled under the old edge or docked state cannot fire in the
    // new one.
    m_hoverTask.cancel();
    m_edge = edge;
    m_docked = isDockedToPanel;
    m_hovering = false;
    m_dragging = false;
    // With the press forgotten, the button release that may still follow counts neither as a click
    // nor as the end of a drag.
    m_pressed = false;
    updateTexts();
    update();
}

QString PanelAnchorView::panelShortcutText() const
{
    return HotKeyConfig::panelShortcutText(m_settings);
}

void PanelAnchorView::updateTexts()
{
    if (m_docked && m_settings.panelPinned()) {
        setToolTip(tr("Panel is pinned open. Click to let it hide on its own."));
        setAccessibleName(tr("Panel pinned open. Click to unpin."));
    } else if (m_docked) {
        setToolTip(tr("Panel hides on its own. Click to pin it open."));
        setAccessibleName(tr("Panel not pinned. Click to pin open."));
    } else {
        setToolTip(tr("Show Tessaly panel (") + panelShortcutText() + QLatin1Char(')'));
        setAccessibleName(tr("Show Tessaly panel"));
    }
}

void PanelAnchorView::activate()
{
    if (m_docked) {
        if (m_actions.togglePinned)
            m_actions.togglePinned();
    } else if (m_actions.reveal) {
        m_actions.reveal();
    }
}

void PanelAnchorView::setHovering(bool hovering)
{
    // Each call restarts the dwell. Enter at 0 ms, leave at 150 and enter again at 200: the reveal
    // comes at 420 ms, not at 220.
    m_hoverTask.cancel();
    if (m_hovering != hovering) {
        m_hovering = hovering;
        update();
    }
    // Tested after the highlight was updated, so a docked tab still widens under the pointer but
    // schedules nothing.
    if (!hovering || m_docked || !m_settings.hotSideEnabled())
        return;
    m_hoverTask = m_clock.scheduleAfter(hoverRevealDelay, this, [this] {
        // Asked again when the time is up, because an enter event during a drag schedules a new
        // dwell after dragChanged() cancelled the earlier one.
        if (!m_dragging && m_actions.reveal)
            m_actions.reveal();
    });
}

// dx is the whole horizontal distance since the press, not the step since the last move.
void PanelAnchorView::dragChanged(double dx)
{
    if (m_docked)
        return;
    m_dragging = true;
    m_hoverTask.cancel();
    if (m_actions.followAnchorDrag)
        m_actions.followAnchorDrag(PanelGeometry::intoScreen(dx, m_edge));
}

void PanelAnchorView::dragEnded(double dx)
{
    if (m_docked)
        return;
    m_dragging = false;
    // The distance at release decides, not the furthest point reached: 80 reveals, 79 hides.
    // Hiding is needed because the panel was asked to follow the drag and must go away again.
    if (PanelGeometry::intoScreen(dx, m_edge) >= dragRevealThreshold) {
        if (m_actions.revealContinuingDrag)
            m_actions.revealContinuingDrag();
    } else if (m_actions.hidePanel) {
        m_actions.hidePanel();
    }
}

void PanelAnchorView::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void PanelAnchorView::leaveEvent(QEvent *event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void PanelAnchorView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // Kept in global coordinates, so the distance does not depend on where the tab's window is at
    // each move.
    m_pressAt = event->globalPosition();
}

void PanelAnchorView::mouseMoveEvent(QMouseEvent *event)
{
    // A docked tab never starts a drag, so its release is a click however far the pointer went.
    if (!m_pressed || m_docked)
        return QWidget::mouseMoveEvent(event);
    const QPointF moved = event->globalPosition() - m_pressAt;
    // Manhattan length adds both axes: 2 px across and 1 down makes 3 and starts the drag, 1 and 1
    // does not. Once dragging, shorter distances are reported as well, so the panel can follow the
    // pointer back.
    if (!m_dragging && moved.manhattanLength() < dragMinimumDistance)
        return;
    dragChanged(moved.x());
}

void PanelAnchorView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (m_dragging)
        dragEnded(event->globalPosition().x() - m_pressAt.x());
    else
        activate();
}

void PanelAnchorView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelAnchorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tab hugs the screen-edge side of the host and grows towards the interior on hover.
    const double width = tabWidth * (m_hovering ? hoverWidening : 1.0);
    const double y = (height() - tabHeight) / 2.0;
    // Hovering widens the tab from 18 to 22.5. At the right edge x moves left by those 4.5, so the
    // outer side stays where it is.
    const double x = m_edge == PanelEdge::right ? this->width() - width : 0;
    const QRectF tab(x, y, width, tabHeight);
    QPainterPath capsule;
    // A radius of half the width rounds both ends fully: 9 at rest, 11.25 while hovering.
    capsule.addRoundedRect(tab, width / 2, width / 2);
    painter.fillPath(capsule, AppColor::card());
    painter.setPen(QPen(AppColor::accent(), 0.75));
    painter.drawPath(capsule);

    const double opacity = m_hovering ? 1.0 : 0.85;
    // Set after the capsule is drawn, so only the glyph is dimmed.
    painter.setOpacity(opacity);
    const qreal ratio = devicePixelRatioF();
    const QRectF glyph(tab.center().x() - glyphSize / 2.0, tab.center().y() - glyphSize / 2.0, glyphSize, glyphSize);
    if (m_docked) {
        const bool pinned = m_settings.panelPinned();
        const QPixmap pin = symbolIconTinted(pinned ? SymbolIcon::pinFilled : SymbolIcon::pinOutline,
            pinned ? AppColor::accent() : AppColor::primary(), glyphSize, ratio);
        // The origin moves to the glyph's centre so that the pin tilts about its own middle; the
        // pixmap is then drawn from -6 to 6 on both axes.
        painter.translate(glyph.center());
        painter.rotate(pinned ? pinTilt : 0);
        painter.drawPixmap(QRectF(-glyphSize / 2.0, -glyphSize / 2.0, glyphSize, glyphSize), pin, pin.rect());
    } else {
        const QPixmap logo = appLogoPixmap(glyphSize, ratio);
        painter.drawPixmap(glyph, logo, logo.rect());
    }
}

} // namespace tessaly
