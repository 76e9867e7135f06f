#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QRegion>

class QImage;
class QWidget;

namespace tessaly {

// On an X11 desktop without a compositing manager the transparent parts of a window show black:
// a rounded card or a pill sits in a black box. A window that draws its own shape over a
// transparent background is then made opaque and cut to what it paints: its mask follows the
// painted pixels that are at least half opaque, at its first showing and after each paint. Soft
// shadows and edges fainter than that are left out; half-transparent pixels within lie on the window's
// background colour; parts that fade in appear once half opaque.
class UncompositedShape : public QObject {
    Q_OBJECT
public:
    // Shapes `window` when no compositing manager runs now; with one it does nothing, and the
    // window keeps its soft edges.
    static void follow(QWidget *window);
    // Shapes `window` whatever the desktop does (what `follow` does without a compositor). Call it
    // before the window is made (its first showing or winId()): a window made translucent keeps
    // its 32-bit visual, which the X server does not cut.
    static void shape(QWidget *window);
    // The part of `image` (device pixels at `ratio`) at least half opaque, in logical pixels.
    static QRegion opaqueRegion(const QImage &image, qreal ratio);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit UncompositedShape(QWidget *window);
    void reshape();
    QWidget *m_window;
    // The native window paints arrive through (made at the widget's first showing, and again
    // when the widget's flags change).
    QPointer<QWindow> m_handle;
};

} // namespace tessaly
