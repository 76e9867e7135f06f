#pragma once

#include "Intelligence/LiveTextAnalysis.h"
#include "Intelligence/OCRSearchHighlight.h"
#include "VisionTypes/Screenshot.h"

#include <QImage>
#include <QPointF>
#include <QScrollArea>
#include <QSizeF>

#include <memory>

namespace tessaly {

class AnnotationStrokesView;
class FeedDragSource;
class LiveTextView;

// The preview's picture: fitted into the space it is given by the record's pixel size, zoomed
// from 1 to `maxScale` in steps of `stepFactor` (pinch, Ctrl+wheel, Ctrl++ / Ctrl+- / Ctrl+0)
// around the centre of the view, and panned by scrolling while zoomed in. The annotation strokes
// are drawn live over it when asked (never over a composite, which carries them already), the
// search matches above them and Live Text on top. The picture drags out as the screenshot's file
// (as a feed row does) while it may be dragged and no Live Text lies over it.
class QuickLookZoomableImage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr double defaultMaxScale = 5;
    static constexpr double defaultStepFactor = 1.5;

    explicit QuickLookZoomableImage(QWidget *parent = nullptr);

    // The picture, the record it shows and whether to draw the record's strokes over it. A new
    // record resets the zoom.
    void setContent(const QImage &image, const Screenshot &shot, bool drawsAnnotations);
    const QImage &image() const { return m_image; }
    bool drawsAnnotations() const;
    // The search matches drawn over the picture (above the strokes), placed on the picture as it
    // is zoomed.
    void setHighlights(std::vector<OCRSearchHighlight::MatchBox> boxes);
    const std::vector<OCRSearchHighlight::MatchBox> &highlights() const { return m_highlights; }
    // Where the matches stand on the shown picture, in its own (zoomed) coordinates.
    std::vector<QRectF> highlightRects() const;

    // The Live Text over the picture; none shows none.
    void setLiveTextAnalysis(std::shared_ptr<const LiveTextAnalysis> analysis);
    LiveTextView *liveTextView() const { return m_liveText; }
    // Whether the picture may be dragged out: not for a screenshot shared for viewing only.
    void setDraggable(bool draggable) { m_isDraggable = draggable; }
    // Dragging is offered now: draggable, and no Live Text over the picture.
    bool offersDrag() const;
    FeedDragSource *dragSource() const { return m_dragSource; }

    double scale() const { return m_scale; }
    void setScale(double requested);
    void zoomIn() { setScale(m_scale * m_stepFactor); }
    void zoomOut() { setScale(m_scale / m_stepFactor); }
    void actualSize() { setScale(1); }
    QSizeF fittedSize() const { return fittedSize(QSizeF(viewport()->size()), m_pixelWidth, m_pixelHeight); }

    // The picture at scale 1 in a box: the record's aspect (16:9 when its height is not
    // positive) fitted into it; zero while the box has no width.
    static QSizeF fittedSize(QSizeF box, int64_t pixelWidth, int64_t pixelHeight);
    // The scroll position that keeps the point under the view's centre there when the scale
    // changes by `ratio`; never negative.
    static QPointF zoomedOffset(QPointF offset, QSizeF view, double ratio);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void layoutCanvas();

    QImage m_image;
    QUuid m_shotID;
    std::optional<Screenshot> m_shot;
    bool m_isDraggable = true;
    int64_t m_pixelWidth = 0;
    int64_t m_pixelHeight = 0;
    double m_scale = 1;
    double m_maxScale = defaultMaxScale;
    double m_stepFactor = defaultStepFactor;
    QWidget *m_canvas = nullptr;
    AnnotationStrokesView *m_strokes = nullptr;
    QWidget *m_highlightLayer = nullptr;
    LiveTextView *m_liveText = nullptr;
    FeedDragSource *m_dragSource = nullptr;
    std::vector<OCRSearchHighlight::MatchBox> m_highlights;
};

} // namespace tessaly
