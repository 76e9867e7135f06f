/*
 * Runs the on-screen selection over one display, turning mouse and keyboard input into either a
 * region or a picked window. Input handlers change m_selection or m_hovered and ask for a repaint
 * of just the affected area, and paintEvent() later draws from that state. Geometry is kept in
 * view points and is multiplied by m_scale where pixels of the still or pixel counts are needed.
 * The functions that compute paint bounds and those that draw must agree on extents, or a partial
 * repaint leaves traces behind. Results leave through optional callbacks, which are tested before
 * they are called.
 */
#include "tessaly/CaptureUI/RegionSelectionView.h"

#include "Core/Logging.h"
#include "tessaly/CaptureUI/RegionSelectionAccessible.h"
#include "tessaly/UIKit/AppCursor.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

namespace {

// Halves away from zero, as counts are shown and spoken.
long long roundedCount(double value)
{
    return std::llround(value);
}

// Black at alpha 64 of 255 takes away about a quarter of the brightness: a white pixel of the
// still comes out at about 191.
const QColor overlayDimColor(0, 0, 0, 64);

// The size of a 13-point pill around `text` (12 points of inset beside it, 8 above and below),
// with the painter's font set for drawing it.
QSizeF pillSize(QPainter &painter, const QFont &base, const QString &text, QFont::Weight weight)
{
    // From the view's own font: the painter may still hold the size label's monospaced one,
    // which made the hint change its face whenever a region was drawn.
    QFont font = base;
    font.setPointSizeF(13);
    font.setWeight(weight);
    painter.setFont(font);
    const QSizeF textSize = painter.fontMetrics().size(Qt::TextSingleLine, text);
    // Twice the insets that drawPill() takes off again, so the two must change together. Text
    // measuring 100 by 16 gives a pill of 124 by 32.
    return QSizeF(textSize.width() + 24, textSize.height() + 16);
}

// A rounded pill of radius 10 in `fill` with the text in white.
void drawPill(QPainter &painter, const QRectF &box, const QColor &fill, const QString &text)
{
    // Always smoothed, whatever was drawn before it in the same paint: a pill repainted alone
    // looks the same as one painted with a region.
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the fill gets no outline. The white pen is set afterwards for the text, which
    // uses the font already on the painter, so pillSize() has to run before this with the same
    // text.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 10, 10);
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(12, 8, -12, -8), Qt::AlignCenter, text);
}

} // namespace

RegionSelectionView::RegionSelectionView(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is down, and window mode has to
    // follow a pointer that is merely hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The still covers every pixel: no background to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(AppCursor::crosshair());
    setObjectName(QStringLiteral("regionSelectionOverlay"));
    RegionSelectionAccessible::installFactory();
    setAccessibleName(tr("Screen capture overlay"));
    updateAccessibleTexts();
}

void RegionSelectionView::setStill(QImage still, double scale)
{
    m_still = std::move(still);
    // A zero, negative or NaN scale fails the comparison and becomes 1.0, so later multiplications
    // by m_scale can't collapse the source rectangles or the pixel counts.
    m_scale = scale > 0 ? scale : 1.0;
    update();
}

void RegionSelectionView::setWindows(std::vector<CaptureWindow> windows)
{
    m_windows = std::move(windows);
    ++m_windowListGeneration;
    // A new list can put another window under a pointer that hasn't moved, and no move event would
    // report that, so the cursor position is asked for here. m_hovered holds its own copy of a
    // window and doesn't point into the replaced list.
    if (m_mode == CaptureOverlayMode::window)
        updateHovered(mapFromGlobal(QCursor::pos()));
}

void RegionSelectionView::setLive(bool live)
{
    m_live = live;
    // Live, every pixel is painted with its own alpha; a still covers every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent, !live);
    setAttribute(Qt::WA_TranslucentBackground, live);
    update();
}

void RegionSelectionView::setScale(double scale)
{
    m_scale = scale > 0 ? scale : 1.0;
    update();
}

bool RegionSelectionView::isUsable(QRectF rect) const
{
    return rect.width() >= minimumSelectionSide && rect.height() >= minimumSelectionSide;
}

// Shift is applied first and Alt second, so the two combine into a centred square. From (100, 100)
// to (130, 80), a plain drag gives (100, 80) sized 30 by 20, Shift gives (100, 70) sized 30 by 30,
// Alt gives (70, 80) sized 60 by 40, and both give (70, 70) sized 60 by 60.
QRectF RegionSelectionView::selectionRect(QPointF start, QPointF current, Qt::KeyboardModifiers modifiers)
{
    double dx = current.x() - start.x();
    double dy = current.y() - start.y();
    if (modifiers & Qt::ShiftModifier) {
        const double side = std::max(std::abs(dx), std::abs(dy));
        // The longer side wins and each axis keeps its own direction, so the square grows towards
        // the pointer. A difference of exactly zero counts as positive.
        dx = dx < 0 ? -side : side;
        dy = dy < 0 ? -side : side;
    }
    if (modifiers & Qt::AltModifier)
        return QRectF(start.x() - std::abs(dx), start.y() - std::abs(dy), 2 * std::abs(dx), 2 * std::abs(dy));
    return QRectF(std::min(start.x(), start.x() + dx), std::min(start.y(), start.y() + dy), std::abs(dx), std::abs(dy));
}

void RegionSelectionView::setMode(CaptureOverlayMode mode)
{
    // Set before anything else because updateHovered() and announce() rebuild the accessible texts
    // from the current mode.
    m_mode = mode;
    ++m_windowListGeneration;
    // With no start point, further mouse moves are ignored in region mode, so a drag begun before
    // the switch can't go on drawing.
    m_startPoint.reset();
    m_selection = QRectF();
    QString announcement;
    if (mode == CaptureOverlayMode::window) {
        updateHovered(mapFromGlobal(QCursor::pos()));
        unsetCursor();
        announcement = tr("Window capture. %1 windows on screen.").arg(m_windows.size());
    } else {
        m_hovered.reset();
        setCursor(AppCursor::crosshair());
        announcement = tr("Region capture. No selection.");
    }
    announce(announcement);
    update();
    qCInfo(lcCapture).noquote() << "overlay mode →" << captureOverlayModeText(mode);
}

// Shared by the Return key and the accessibility action. A region with a side under 4 points, or
// window mode with nothing hovered, makes this do nothing: it neither completes nor cancels.
void RegionSelectionView::confirm()
{
    if (m_mode == CaptureOverlayMode::region) {
        if (isUsable(m_selection) && onComplete)
            onComplete(m_selection);
    } else if (m_hovered) {
        qCInfo(lcCapture).noquote() << QStringLiteral("window confirmed: %1").arg(m_hovered->windowID);
        if (onPickWindow)
            onPickWindow(m_hovered->windowID);
    }
}

void RegionSelectionView::handleSpaceKey()
{
    // Space has two meanings, chosen by the region's size. With a 4 by 4 region it starts a move
    // that lasts until the key is released; with a 3 by 10 region, or none, it switches the mode.
    if (m_mode == CaptureOverlayMode::region && isUsable(m_selection)) {
        m_isMovingSelection = true;
        return;
    }
    const CaptureOverlayMode other
        = m_mode == CaptureOverlayMode::region ? CaptureOverlayMode::window : CaptureOverlayMode::region;
    setMode(other);
    // setMode() doesn't call this itself, so an owner that sets the mode from outside gets no echo
    // of its own change.
    if (onModeChanged)
        onModeChanged(other);
}

void RegionSelectionView::selectWholeScreen()
{
    setSelectionClamped(QRectF(rect()));
}

// Callers save the old region, assign m_selection and then call this, since the new area is read
// from the member. Called before the assignment, it would leave the new place unpainted.
void RegionSelectionView::updateSelectionArea(QRectF before)
{
    // Two rectangles, not their bounding box: a moved region leaves the screen between them
    // untouched.
    QRegion area(selectionPaintBounds(before));
    area += selectionPaintBounds(m_selection);
    if (!area.isEmpty())
        update(area);
}

QRect RegionSelectionView::selectionPaintBounds(QRectF s) const
{
    if (!(s.width() > 0 && s.height() > 0))
        return {};
    // The 3-point frame is centred on the edge and antialiased: half its width and a pixel out.
    QRectF covered = s.adjusted(-3, -3, 3, 3);
    // The label can lie well outside the region, so its pill is added with one more point for
    // smoothing. Leaving it out would let old labels stay on screen as the region shrinks or
    // moves.
    const SizeLabel label = sizeLabel(s);
    if (!label.text.isEmpty())
        covered = covered.united(label.pill.adjusted(-1, -1, 1, 1));
    // Rounded outwards to whole coordinates, so a region with fractional edges has its partly
    // covered pixels repainted too.
    return covered.toAlignedRect().intersected(rect());
}

QRect RegionSelectionView::windowPaintBounds(const std::optional<CaptureWindow> &window) const
{
    if (!window)
        return {};
    // The frame and the name are drawn inside the window's part of the view.
    return QRectF(window->frame).intersected(QRectF(rect())).toAlignedRect();
}

// Measured against the view and not a painter, so selectionPaintBounds() can ask for the same
// geometry outside a paint. A region of 100 by 50 points at scale 2 is labelled "200 × 100".
RegionSelectionView::SizeLabel RegionSelectionView::sizeLabel(QRectF s) const
{
    SizeLabel label;
    const long long pw = roundedCount(s.width() * m_scale);
    const long long ph = roundedCount(s.height() * m_scale);
    if (pw <= 0 || ph <= 0)
        return label;
    label.text = QStringLiteral("%1 × %2").arg(pw).arg(ph);
    label.font = font();
    label.font.setPointSizeF(10);
    label.font.setWeight(QFont::Medium);
    label.font.setStyleHint(QFont::Monospace);
    const QSizeF textSize = QFontMetricsF(label.font, this).size(Qt::TextSingleLine, label.text);
    const QSizeF pill(textSize.width() + 16, textSize.height() + 8);
    double x = s.right() + 8;
    double y = s.bottom() + 8;
    // The label sits 8 points beyond the bottom right corner, but is pulled back to stay 4 points
    // inside the view. In a view 1920 wide with a pill 70 wide, a region ending at 1900 asks for
    // 1908 and gets 1846, so near the corner the label may overlap the region.
    if (x > width() - pill.width() - 4)
        x = width() - pill.width() - 4;
    if (y >= height() - pill.height() - 4)
        y = height() - pill.height() - 4;
    label.pill = QRectF(QPointF(x, y), pill);
    label.textRect = QRectF(QPointF(x + 8, y + 4), textSize);
    return label;
}

void RegionSelectionView::setSelectionClamped(QRectF q)
{
    const QRectF bounds(rect());
    // The upper limit is applied last and wins when the limits cross. In a view narrower than 4
    // points the width becomes that of the view, where std::clamp would have undefined behaviour.
    const auto clamp = [](double value, double low, double high) { return std::min(std::max(low, value), high); };
    const double w = clamp(q.width(), minimumSelectionSide, bounds.width());
    const double h = clamp(q.height(), minimumSelectionSide, bounds.height());
    // The position limit depends on the width already clamped above, so size comes before place.
    // In a view 1920 wide, a request at x 1900 with width 100 keeps its width and moves left to
    // 1820.
    const double x = clamp(q.left(), bounds.left(), bounds.left() + bounds.width() - w);
    const double y = clamp(q.top(), bounds.top(), bounds.top() + bounds.height() - h);
    const QRectF before = m_selection;
    m_selection = QRectF(x, y, w, h);
    updateSelectionArea(before);
    announce(selectionDescription());
}

void RegionSelectionView::handleScreenChange()
{
    if (m_isDragging) {
        // The drag is dropped as a whole because its points were taken in the old geometry. With
        // no start point left, moves that still arrive from the held button draw nothing.
        m_isDragging = false;
        m_startPoint.reset();
        m_lastDragPoint.reset();
        m_currentDragPoint.reset();
        m_isMovingSelection = false;
        m_selection = QRectF();
    } else if (m_selection.width() > 0 || m_selection.height() > 0) {
        // The origin is kept at least 4 points from the right and bottom edges, then the size is
        // cut to what remains. In a view 1280 wide, a region at x 1200 with width 300 becomes 80
        // wide, and one at x 1500 becomes a 4-point strip at 1276.
        const double x = std::min(width() - minimumSelectionSide, m_selection.x());
        const double y = std::min(height() - minimumSelectionSide, m_selection.y());
        const QRectF fitted(x, y, std::min(width() - x, m_selection.width()), std::min(height() - y, m_selection.height()));
        if (isUsable(fitted)) {
            m_selection = fitted;
        } else {
            m_selection = QRectF();
            m_startPoint.reset();
        }
    }
    if (m_mode == CaptureOverlayMode::window) {
        ++m_windowListGeneration;
        updateHovered(mapFromGlobal(QCursor::pos()));
    }
    updateAccessibleTexts();
    update();
}

QString RegionSelectionView::accessibleHelp() const
{
    return m_mode == CaptureOverlayMode::region
        ? tr("Drag to capture a region. Press Return to capture, Space for window capture, Escape to cancel.")
        : tr("Press Return to capture the chosen window. Press Space for region capture, Escape to cancel.");
}

QString RegionSelectionView::accessibleValue() const
{
    // A region below the usable size reads as no selection even while it is drawn, matching what
    // confirm() would accept.
    if (m_mode == CaptureOverlayMode::region)
        return isUsable(m_selection) ? selectionDescription() : tr("No selection");
    return m_hovered ? windowDescription(*m_hovered) : tr("No window chosen");
}

// performCustomAction() recognises actions by these same translated strings, so a text changed
// here has to be changed there as well.
QStringList RegionSelectionView::customActionNames() const
{
    if (m_mode == CaptureOverlayMode::region)
        return { tr("Select the whole screen"), tr("Capture the selection"), tr("Switch to window capture"),
            tr("Cancel capture") };
    return { tr("Switch to region capture"), tr("Cancel capture") };
}

bool RegionSelectionView::performCustomAction(const QString &name)
{
    // Becomes null if the view is destroyed while the mode change is being announced, so the check
    // after setMode() comes before the callback member is read.
    const QPointer<RegionSelectionView> self(this);
    if (m_mode == CaptureOverlayMode::region && name == tr("Select the whole screen")) {
        setSelectionClamped(QRectF(rect()));
        return true;
    }
    if (m_mode == CaptureOverlayMode::region && name == tr("Capture the selection")) {
        if (!isUsable(m_selection))
            return false;
        confirm();
        return true;
    }
    const bool toWindow = m_mode == CaptureOverlayMode::region && name == tr("Switch to window capture");
    const bool toRegion = m_mode == CaptureOverlayMode::window && name == tr("Switch to region capture");
    if (toWindow || toRegion) {
        const CaptureOverlayMode other = toWindow ? CaptureOverlayMode::window : CaptureOverlayMode::region;
        setMode(other);
        if (self && onModeChanged)
            onModeChanged(other);
        return true;
    }
    if (name == tr("Cancel capture")) {
        // Unlike Escape, no analytics event.
        if (onCancel)
            onCancel();
        return true;
    }
    // Reached for an unknown name and also for a name that belongs to the other mode, such as
    // selecting the whole screen while in window mode.
    return false;
}

void RegionSelectionView::announce(const QString &text)
{
    // Qt 6.4 has no announcement event: an alert with the text as the description is what
    // screen readers speak at once.
    m_lastAnnouncement = text;
    // The description is borrowed for the moment of the alert and must hold the text before the
    // event is sent. updateAccessibleTexts() then puts the usual help and value back, while
    // m_lastAnnouncement keeps the spoken text.
    setAccessibleDescription(text);
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    updateAccessibleTexts();
}

// Reports display pixels, not view points. At scale 2 a region at (5, 415) sized 50 by 25 reads as
// 100 by 50 pixels, 10 from the left and 830 from the top.
QString RegionSelectionView::selectionDescription() const
{
    const QRectF s = m_selection;
    return tr("%1 by %2 pixels, %3 pixels from the left and %4 pixels from the top")
        .arg(roundedCount(s.width() * m_scale))
        .arg(roundedCount(s.height() * m_scale))
        .arg(roundedCount(s.left() * m_scale))
        .arg(roundedCount(s.top() * m_scale));
}

QString RegionSelectionView::windowDescription(const CaptureWindow &window)
{
    const QString name = window.className.isEmpty() ? window.title : window.className;
    const QString size = QStringLiteral("%1 by %2 points").arg(window.frame.width()).arg(window.frame.height());
    if (name.isEmpty())
        return tr("Unnamed window, %1").arg(size);
    // Both values are filled in by one call, so a window name that happens to contain "%2" is
    // shown as it is and not taken for a placeholder.
    return tr("%1 window, %2").arg(name, size);
}

QString RegionSelectionView::hintText() const
{
    return m_mode == CaptureOverlayMode::region ? tr("Drag to capture a region     Space: Window     Esc: Cancel")
                                                : tr("Click a window to capture     Space: Region     Esc: Cancel");
}

void RegionSelectionView::updateAccessibleTexts()
{
    setAccessibleDescription(accessibleHelp() + QLatin1Char(' ') + accessibleValue());
}

void RegionSelectionView::updateHovered(QPointF point)
{
    std::optional<CaptureWindow> candidate;
    // The list runs front to back, so the first hit is the window the user sees at that point, and
    // the search stops there.
    for (const CaptureWindow &window : m_windows) {
        if (QRectF(window.frame).contains(point)) {
            candidate = window;
            break;
        }
    }
    // Moves within the same window end here, which saves a repaint and an accessibility update for
    // each mouse event.
    if (candidate == m_hovered)
        return;
    QRegion area(windowPaintBounds(m_hovered));
    area += windowPaintBounds(candidate);
    m_hovered = candidate;
    updateAccessibleTexts();
    if (!area.isEmpty())
        update(area);
}

// ---- input ------------------------------------------------------------------------------------

void RegionSelectionView::mousePressEvent(QMouseEvent *event)
{
    // Called ahead of the mode check, so a press in window mode is reported too. There the pick
    // itself waits for the release.
    if (onInteractionBegan)
        onInteractionBegan();
    if (m_mode == CaptureOverlayMode::window)
        return;
    const QPointF p = event->position();
    if (m_isMovingSelection && isUsable(m_selection)) {
        m_lastDragPoint = p;
        return;
    }
    // The three points start equal and then part: the start stays as the anchor, the last point
    // gives the step while moving a region, and the current point lets a modifier key reshape the
    // rectangle with the mouse at rest.
    m_startPoint = m_lastDragPoint = m_currentDragPoint = p;
    m_isDragging = true;
    const QRectF before = m_selection;
    m_selection = QRectF();
    updateSelectionArea(before);
    qCInfo(lcCapture).noquote() << QStringLiteral("region mouseDown at (%1, %2)").arg(int(p.x())).arg(int(p.y()));
}

void RegionSelectionView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    if (m_mode == CaptureOverlayMode::window) {
        updateHovered(p);
        return;
    }
    // Nothing drawn follows the pointer itself in region mode: a move without a drag paints nothing.
    if (!(event->buttons() & Qt::LeftButton) || !m_startPoint)
        return;
    const QRectF before = m_selection;
    if (m_isMovingSelection && m_lastDragPoint) {
        QRectF moved = m_selection.translated(p - *m_lastDragPoint);
        // Shifts the region without resizing it and stops it at the view's edges: 300 points wide
        // in a view of 1920, its left side stays between 0 and 1620. The inner maximum keeps the
        // upper limit from going negative, so a region wider than the view rests at 0.
        moved.moveLeft(std::min(std::max(moved.left(), 0.0), std::max(0.0, width() - moved.width())));
        moved.moveTop(std::min(std::max(moved.top(), 0.0), std::max(0.0, height() - moved.height())));
        m_selection = moved;
        m_lastDragPoint = p;
        updateSelectionArea(before);
        return;
    }
    m_currentDragPoint = m_lastDragPoint = p;
    m_selection = selectionRect(*m_startPoint, p, event->modifiers());
    updateSelectionArea(before);
}

void RegionSelectionView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_mode == CaptureOverlayMode::window) {
        // Looks again at the release position, so the window picked is the one under the pointer
        // now, not the one under it at the press.
        updateHovered(event->position());
        if (m_hovered) {
            qCInfo(lcCapture).noquote() << QStringLiteral("window picked: %1").arg(m_hovered->windowID);
            if (onPickWindow)
                onPickWindow(m_hovered->windowID);
        } else {
            qCInfo(lcCapture) << "window click with no window under pointer — ignoring";
        }
        return;
    }
    m_isDragging = false;
    qCInfo(lcCapture).noquote() << QStringLiteral("region mouseUp rect=(%1, %2, %3, %4)")
                                       .arg(int(m_selection.x()))
                                       .arg(int(m_selection.y()))
                                       .arg(int(m_selection.width()))
                                       .arg(int(m_selection.height()));
    // Drag state is cleared before any callback runs, so an owner that calls back into the view
    // finds no drag in progress.
    m_startPoint.reset();
    m_lastDragPoint.reset();
    m_isMovingSelection = false;
    // A press empties the region, so a plain click arrives here with no size and cancels. A sliver
    // of 3 by 200 does the same, as both sides need 4 points.
    if (isUsable(m_selection)) {
        if (onComplete)
            onComplete(m_selection);
        return;
    }
    qCInfo(lcCapture) << "region selection too small — cancelling";
    m_selection = QRectF();
    if (track)
        track(QStringLiteral("capture_cancelled"),
            { { QStringLiteral("mode"), QStringLiteral("region") }, { QStringLiteral("reason"), QStringLiteral("click_outside") } });
    if (onCancel)
        onCancel();
}

void RegionSelectionView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        confirm();
        return;
    case Qt::Key_Space:
        // A held key repeats, and each repeat would otherwise switch the mode again.
        if (!event->isAutoRepeat())
            handleSpaceKey();
        return;
    case Qt::Key_Escape:
        qCInfo(lcCapture) << "overlay cancelled via Esc";
        if (track)
            track(QStringLiteral("capture_cancelled"),
                { { QStringLiteral("mode"), captureOverlayModeText(m_mode) }, { QStringLiteral("reason"), QStringLiteral("escape") } });
        if (onCancel)
            onCancel();
        return;
    case Qt::Key_Shift:
    case Qt::Key_Alt:
        // Pressing Shift or Alt reshapes the rectangle without a mouse move.
        if (m_isDragging && m_startPoint && m_currentDragPoint) {
            const QRectF before = m_selection;
            m_selection = selectionRect(*m_startPoint, *m_currentDragPoint, event->modifiers());
            updateSelectionArea(before);
        }
        return;
    default:
        // Other keys go to the base class, which ignores them so that a parent can handle them.
        QWidget::keyPressEvent(event);
    }
}

void RegionSelectionView::keyReleaseEvent(QKeyEvent *event)
{
    // Some platforms send release events while a key repeats. Those must not end the move, only
    // the real release does.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        m_isMovingSelection = false;
    if ((event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt) && m_isDragging && m_startPoint && m_currentDragPoint) {
        const QRectF before = m_selection;
        // Letting go of Shift or Alt restores the plain shape at once, computed from the stored
        // points and the modifiers still held.
        m_selection = selectionRect(*m_startPoint, *m_currentDragPoint, event->modifiers());
        updateSelectionArea(before);
    }
    QWidget::keyReleaseEvent(event);
}

// ---- drawing ----------------------------------------------------------------------------------

void RegionSelectionView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // During a drag only the region's old and new places are repainted: the background is
    // drawn for those alone (the painter clips the rest to them as well).
    const QRect area = event->rect().intersected(rect());
    if (m_live) {
        // The compositor blends this over the screen: only the dimming is drawn.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, overlayDimColor);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        if (m_still.isNull()) {
            painter.fillRect(area, Qt::black);
        } else {
            // The target is in points and the source in pixels of the still: at scale 2, an area
            // at (10, 20) sized 100 by 50 reads from (20, 40) sized 200 by 100.
            const QRectF source(area.x() * m_scale, area.y() * m_scale, area.width() * m_scale, area.height() * m_scale);
            painter.drawImage(QRectF(area), m_still, source);
        }
        painter.fillRect(area, overlayDimColor);
    }
    if (m_mode == CaptureOverlayMode::window)
        drawHoveredWindow(painter);
    else
        drawRegionSelection(painter);
    // Drawn last, so the hint stays readable over a region or window that reaches the top of the
    // view.
    drawHint(painter);
    if (!m_painted) {
        // Set before the callback, so a repaint triggered from inside it doesn't report a first
        // paint again.
        m_painted = true;
        if (onFirstPaint)
            onFirstPaint();
    }
}

void RegionSelectionView::drawRegionSelection(QPainter &painter)
{
    const QRectF s = m_selection;
    if (!(s.width() > 0 && s.height() > 0))
        return;
    // Undimmed inside the region: the screen (live) or the still shows through as it is.
    if (m_live) {
        // Clear mode sets the pixels to fully transparent whatever the colour passed, then normal
        // blending is restored for the frame and label.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(s, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (!m_still.isNull()) {
        const QRectF source(s.x() * m_scale, s.y() * m_scale, s.width() * m_scale, s.height() * m_scale);
        painter.drawImage(s, m_still, source);
    }
    const QColor accent = AppColor::accent();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accent, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(s);

    // Bracket arms are 24 points long, but at most half a side, so opposite arms meet without
    // crossing. A region 30 wide and 100 high gets arms of 15.
    const double arm = std::min({ 24.0, s.width() / 2, s.height() / 2 });
    if (arm > 0) {
        const double r = std::min(arm, 8.0);
        QPen bracket(accent, 3, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(bracket);
        // The signs point from the corner into the region. Each bracket is a straight piece, a
        // curve with the corner as its control point, and another straight piece; when the arm is
        // 8 points or less, the straight pieces have no length.
        auto corner = [&](QPointF c, double sx, double sy) {
            QPainterPath path(QPointF(c.x() + sx * arm, c.y()));
            path.lineTo(c.x() + sx * r, c.y());
            path.quadTo(c, QPointF(c.x(), c.y() + sy * r));
            path.lineTo(c.x(), c.y() + sy * arm);
            painter.drawPath(path);
        };
        corner(s.topLeft(), 1, 1);
        corner(s.topRight(), -1, 1);
        corner(s.bottomLeft(), 1, -1);
        corner(s.bottomRight(), -1, -1);
    }

    const SizeLabel label = sizeLabel(s);
    if (label.text.isEmpty())
        return;
    painter.setFont(label.font);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 178));
    painter.drawRoundedRect(label.pill, 6, 6);
    painter.setPen(Qt::white);
    painter.drawText(label.textRect, Qt::AlignCenter, label.text);
}

void RegionSelectionView::drawHoveredWindow(QPainter &painter)
{
    if (!m_hovered)
        return;
    // A window may reach past the display, so the highlight and the centring of the name use its
    // visible part.
    const QRectF v = QRectF(m_hovered->frame).intersected(QRectF(rect()));
    if (!(v.width() > 0 && v.height() > 0))
        return;
    if (m_live) {
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(v, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (!m_still.isNull()) {
        const QRectF source(v.x() * m_scale, v.y() * m_scale, v.width() * m_scale, v.height() * m_scale);
        painter.drawImage(v, m_still, source);
    }
    painter.fillRect(v, QColor(255, 255, 255, 5));
    const QColor accent = AppColor::accent();
    painter.setPen(QPen(accent, 3));
    painter.setBrush(Qt::NoBrush);
    // A 3-point pen reaches 1.5 points to either side of its line. The inset keeps the frame
    // inside the area that windowPaintBounds() reports, so moving to another window leaves no edge
    // behind.
    painter.drawRect(v.adjusted(1.5, 1.5, -1.5, -1.5));
    const QString name = m_hovered->className.isEmpty() ? m_hovered->title : m_hovered->className;
    if (name.isEmpty())
        return;
    const QSizeF pill = pillSize(painter, font(), name, QFont::DemiBold);
    // A name that doesn't fit is left out, as its pill would spill over the window's edges and out
    // of the repainted area.
    if (v.width() < pill.width() || v.height() < pill.height())
        return;
    QColor fill = accent;
    fill.setAlphaF(0.92f);
    drawPill(painter, QRectF(v.center() - QPointF(pill.width() / 2, pill.height() / 2), pill), fill, name);
}

void RegionSelectionView::drawHint(QPainter &painter)
{
    const QString text = hintText();
    const QSizeF pill = pillSize(painter, font(), text, QFont::Medium);
    // Centred across the view, 32 points from the top: in a view 1920 wide, a pill of 420 starts
    // at 750.
    drawPill(painter, QRectF(QPointF((width() - pill.width()) / 2, 32), pill), QColor(0, 0, 0, 166), text);
}

} // namespace tessaly
