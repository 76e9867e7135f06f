#pragma once

#include <QPointer>
#include <QWidget>

namespace tessaly {

// The zoom container's content: the picture's canvas fitted to the picture's aspect ratio inside
// an 8-point margin, with overlays laid over exactly the picture's rectangle.
class EditorCanvasStage : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 8;

    explicit EditorCanvasStage(QWidget *parent = nullptr);
    // The widget that shows the picture (the canvas); overlays follow its rectangle.
    void setPictureWidget(QWidget *picture);
    void addOverlay(QWidget *overlay);
    // Width over height of the picture; the canvas is fitted to it.
    void setAspect(double aspect);
    double aspect() const { return m_aspect; }
    // The picture's rectangle for a stage of `size`.
    static QRect fittedRect(const QSize &size, double aspect);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    QWidget *m_picture = nullptr;
    QList<QPointer<QWidget>> m_overlays; // an overlay may go at any time (the eyedropper's)
    double m_aspect = 1;
};

} // namespace tessaly
