/*
 * Shows a screenshot fitted into a scroll area and lets it be zoomed, panned and dragged out. The
 * canvas is the scrolled widget, and the strokes, search highlights and Live Text are its
 * children, resized with it in layoutCanvas so that they stay in register with the picture.
 * Shortcuts, Ctrl+wheel and the native zoom gesture change m_scale, a factor on the fitted size
 * where 1 means the whole picture is in view. setContent replaces the picture and its data
 * together, and resets the zoom when the screenshot is a different one.
 */
#include "tessaly/QuickLook/QuickLookZoomableImage.h"

#include "tessaly/Editor/AnnotationStrokesView.h"
#include "tessaly/Feed/FeedDragPayload.h"
#include "tessaly/Feed/FeedDragSource.h"
#include "tessaly/Feed/ScreenshotAccessibilityLabel.h"
#include "tessaly/QuickLook/LiveTextView.h"

#include <QAction>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace tessaly {

namespace {

// Paints the picture over its whole rectangle; the scroll area sizes it.
class ImageCanvas : public QWidget {
public:
    // Keeps the address of the owner's image, not a copy, so assigning a new image there and
    // calling update is enough to show it.
    explicit ImageCanvas(const QImage *image, QWidget *parent)
        : QWidget(parent)
        , m_image(image)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image->isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), *m_image);
    }

private:
    const QImage *m_image;
};

// The search matches over the picture; presses go through to the picture below.
class HighlightLayer : public QWidget {
public:
    HighlightLayer(const QuickLookZoomableImage *owner, QWidget *parent)
        : QWidget(parent)
        , m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Asked again at each paint because the rectangles depend on the canvas size, which
        // changes with the zoom.
        const std::vector<QRectF> rects = m_owner->highlightRects();
        if (rects.empty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill(255, 204, 0);
        fill.setAlphaF(0.45);
        painter.setBrush(fill);
        for (const QRectF &rect : rects)
            painter.drawRoundedRect(rect.adjusted(-1, -1, 1, 1), 2, 2);
    }

private:
    const QuickLookZoomableImage *m_owner;
};

QAction *zoomAction(
    QWidget *owner, const QString &title, const QList<QKeySequence> &keys, std::function<void()> run)
{
    auto *action = new QAction(title, owner);
    action->setShortcuts(keys);
    // Wherever the focus is in the preview: the text beside the picture has no use for them.
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, owner, std::move(run));
    // A shortcut works only once its action belongs to a widget, so creating the action with an
    // owner is not enough.
    owner->addAction(action);
    return action;
}

} // namespace

QuickLookZoomableImage::QuickLookZoomableImage(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    m_canvas = new ImageCanvas(&m_image, this);
    // Siblings created later stack on top, so this order puts strokes lowest, then highlights,
    // then Live Text.
    m_strokes = new AnnotationStrokesView({}, {}, m_canvas);
    m_strokes->hide();
    m_highlightLayer = new HighlightLayer(this, m_canvas);
    m_liveText = new LiveTextView(m_canvas);
    setWidget(m_canvas);
    // Presses Live Text leaves alone reach the canvas, which the drag source watches.
    FeedDragSource::Hooks drag;
    const auto offered = [this]() -> std::optional<QUuid> {
        return offersDrag() ? std::optional<QUuid>(m_shotID) : std::nullopt;
    };
    drag.hoveredRow = offered;
    drag.rowAt = [offered](QPoint) { return offered(); };
    // The id is compared with the current shot here, so if the content changed after the drag was
    // offered, the payload stays empty instead of carrying another screenshot.
    drag.resolvePayload = [this](QUuid id) {
        FeedDrag payload;
        if (m_shot && m_shot->id() == id && FeedDragPayload::isCarriable(*m_shot))
            payload.shots.push_back(*m_shot);
        return payload;
    };
    m_dragSource = new FeedDragSource(m_canvas, std::move(drag));
    zoomAction(this, tr("Zoom In"),
        { QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal) },
        [this] { zoomIn(); });
    zoomAction(this, tr("Zoom Out"), { QKeySequence(Qt::CTRL | Qt::Key_Minus) }, [this] { zoomOut(); });
    zoomAction(this, tr("Actual Size"), { QKeySequence(Qt::CTRL | Qt::Key_0) }, [this] { actualSize(); });
    grabGesture(Qt::PinchGesture);
}

void QuickLookZoomableImage::setContent(const QImage &image, const Screenshot &shot, bool drawsAnnotations)
{
    // Compared before m_shotID is overwritten below. The same screenshot arriving again, say with
    // a newer image, keeps the zoom and scroll position.
    const bool newShot = shot.id() != m_shotID;
    m_image = image;
    m_shotID = shot.id();
    m_shot = shot;
    m_pixelWidth = shot.width;
    m_pixelHeight = shot.height;
    // Said as the screenshot's card says it, so the preview names the same screenshot by ear;
    // the pixel size follows as the description.
    setAccessibleName(ScreenshotAccessibilityLabel::spoken(shot));
    setAccessibleDescription(tr("%1 by %2 pixels").arg(shot.width).arg(shot.height));
    if (drawsAnnotations) {
        m_strokes->setStrokes(shot.annotations.value_or(std::vector<Stroke> {}));
        m_strokes->setBaseImage(image);
        m_strokes->show();
    } else {
        m_strokes->setStrokes({});
        m_strokes->setBaseImage({});
        m_strokes->hide();
    }
    if (newShot) {
        m_scale = 1;
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    // Runs for a known screenshot too, since its pixel size, and with it the fitted size, may have
    // changed.
    layoutCanvas();
    m_canvas->update();
}

void QuickLookZoomableImage::setHighlights(std::vector<OCRSearchHighlight::MatchBox> boxes)
{
    m_highlights = std::move(boxes);
    m_highlightLayer->raise();
    // Raised last so that Live Text stays above the highlights.
    m_liveText->raise();
    m_highlightLayer->update();
}

void QuickLookZoomableImage::setLiveTextAnalysis(std::shared_ptr<const LiveTextAnalysis> analysis)
{
    m_liveText->setAnalysis(std::move(analysis));
    m_liveText->raise();
}

bool QuickLookZoomableImage::offersDrag() const
{
    // A Live Text analysis turns dragging off.
    return m_isDraggable && m_shot && !m_liveText->analysis();
}

std::vector<QRectF> QuickLookZoomableImage::highlightRects() const
{
    std::vector<QRectF> rects;
    rects.reserve(m_highlights.size());
    // The canvas covers the picture exactly, at any zoom.
    for (const OCRSearchHighlight::MatchBox &box : m_highlights)
        rects.push_back(OCRSearchHighlight::place(box, QSizeF(m_canvas->size()), int(m_pixelWidth),
            int(m_pixelHeight), OCRSearchHighlight::ContentMode::fit, {}));
    return rects;
}

bool QuickLookZoomableImage::drawsAnnotations() const
{
    // isHidden reports the explicit hide or show made in setContent, so the answer is right even
    // while the window itself is not on screen; isVisible would then be false.
    return !m_strokes->isHidden();
}

// Largest size with the picture's aspect that fits the box. A 1600 x 900 picture in 800 x 600
// could be 1067 wide by height, so width 800 wins and gives 800 x 450. A box without height is
// limited by its width alone, and a picture without height is taken as 16:9.
QSizeF QuickLookZoomableImage::fittedSize(QSizeF box, int64_t pixelWidth, int64_t pixelHeight)
{
    if (box.width() <= 0)
        return { 0, 0 };
    const double aspect = pixelHeight > 0 ? double(pixelWidth) / double(pixelHeight) : 16.0 / 9.0;
    const double available = box.height() > 0 ? box.height() : box.width() / aspect;
    const double width = std::min(available * aspect, box.width());
    return { width, width / aspect };
}

// Keeps the picture point at the view's centre in place. Doubling from offset 0 in a 400 x 300
// view gives 2 * 200 - 200 = 200 across and 150 down; halving from there returns to 0. Negative
// results, which would lie before the picture's edge, become 0.
QPointF QuickLookZoomableImage::zoomedOffset(QPointF offset, QSizeF view, double ratio)
{
    const double x = ratio * (offset.x() + view.width() / 2) - view.width() / 2;
    const double y = ratio * (offset.y() + view.height() / 2) - view.height() / 2;
    return { std::max(0.0, x), std::max(0.0, y) };
}

void QuickLookZoomableImage::setScale(double requested)
{
    const double target = std::min(m_maxScale, std::max(1.0, requested));
    // Leaves early at either limit, and keeps a scale of zero out of the division below.
    if (target == m_scale || m_scale <= 0)
        return;
    const double ratio = target / m_scale;
    // The view's window onto the picture is its fitted size.
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QPointF next = target <= 1 ? QPointF() : zoomedOffset(offset, fittedSize(), ratio);
    m_scale = target;
    // The canvas must have its new size before the scroll bars are set, because they clamp values
    // to their current range. Zooming in from 1, that range is still empty and the offset would be
    // lost.
    layoutCanvas();
    horizontalScrollBar()->setValue(int(next.x()));
    verticalScrollBar()->setValue(int(next.y()));
}

void QuickLookZoomableImage::layoutCanvas()
{
    const QSizeF fitted = fittedSize();
    // At least one pixel each way, so an empty box or a very thin picture still leaves the canvas
    // a valid size.
    const QSize size = (fitted * m_scale).toSize().expandedTo(QSize(1, 1));
    m_canvas->resize(size);
    m_strokes->setGeometry(m_canvas->rect());
    m_highlightLayer->setGeometry(m_canvas->rect());
    m_liveText->setGeometry(m_canvas->rect());
}

void QuickLookZoomableImage::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The fitted size follows the viewport while m_scale stays, so a zoomed picture grows or
    // shrinks with the window.
    layoutCanvas();
}

bool QuickLookZoomableImage::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a relative change: 0.1 at scale 2 asks for 2.2, which setScale
            // then limits.
            setScale(m_scale * (1 + gesture->value()));
            return true;
        }
    }
    return QScrollArea::event(event);
}

void QuickLookZoomableImage::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Only the sign counts, so each event is one zoom step however far the wheel turned. An
        // event without vertical movement is still accepted and does not scroll.
        const int steps = event->angleDelta().y();
        if (steps > 0)
            zoomIn();
        else if (steps < 0)
            zoomOut();
        event->accept();
        return;
    }
    // Scrolling pans; at scale 1 there is nothing to pan.
    if (m_scale <= 1) {
        // Ignoring the event lets it travel on to the parent widget.
        event->ignore();
        return;
    }
    QScrollArea::wheelEvent(event);
}

} // namespace tessaly
