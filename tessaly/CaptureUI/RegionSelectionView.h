#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"
#include "tessaly/CaptureUI/CaptureTypes.h"

#include <QImage>
#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// The selection overlay's view over one display: in region mode the user drags a rectangle
// (Shift: square, Alt: centred on the start, Space held: move it), in window mode the user
// clicks the window under the pointer. It shows the display's still picture dimmed, the region
// undimmed with its frame, corner brackets and pixel size, or the hovered window with its name,
// and a hint at the top. Coordinates are the display's points, origin top-left. It reports
// through its callbacks and never closes itself. Main thread.
class RegionSelectionView : public QWidget {
    Q_OBJECT
public:
    // The smallest usable side of a region, in points.
    static constexpr double minimumSelectionSide = 4.0;

    explicit RegionSelectionView(QWidget *parent = nullptr);

    std::function<void(QRectF)> onComplete;
    std::function<void()> onCancel;
    std::function<void(uint32_t)> onPickWindow;
    std::function<void(CaptureOverlayMode)> onModeChanged;
    std::function<void()> onInteractionBegan;
    // After the view's first paint (the overlay is on screen).
    std::function<void()> onFirstPaint;
    // "capture_cancelled" with its properties.
    std::function<void(const QString &, const QMap<QString, QString> &)> track;

    // The picture under the overlay, in pixels of the display.
    void setStill(QImage still, double scale);
    // Translucent over the live screen (a compositor draws it) instead of a still: the view
    // paints the dimming and leaves the selection clear. Its top-level window must be
    // translucent too.
    void setLive(bool live);
    bool isLive() const { return m_live; }
    void setScale(double scale);
    // The pickable windows, front to back, in points of this view.
    void setWindows(std::vector<CaptureWindow> windows);

    void setMode(CaptureOverlayMode mode);
    CaptureOverlayMode mode() const { return m_mode; }
    void confirm();
    void handleSpaceKey();

    QRectF selection() const { return m_selection; }
    bool hasPainted() const { return m_painted; }
    std::optional<CaptureWindow> hovered() const { return m_hovered; }
    double scale() const { return m_scale; }
    bool isUsable(QRectF rect) const;

    // The rectangle of a drag from `start` to `current` with the keyboard modifiers.
    static QRectF selectionRect(QPointF start, QPointF current, Qt::KeyboardModifiers modifiers);
    // "100 by 50 pixels, 10 pixels from the left and 830 pixels from the top".
    QString selectionDescription() const;
    // "Mail window, 1200 by 800 points"; "Unnamed window, ..." without an owner.
    static QString windowDescription(const CaptureWindow &window);
    // The hint of the current mode.
    QString hintText() const;
    // "Select the whole screen": the whole view as the region.
    void selectWholeScreen();
    // Sets the region from an action: at least 4 points a side, inside the view; announced.
    void setSelectionClamped(QRectF rect);
    // The view's size or scale changed with its screen: an active drag ends with no region, a
    // region is fitted into the new bounds (dropped when it becomes too small), and in window
    // mode the hovered window is found again.
    void handleScreenChange();

    // For assistive technologies: the help of the mode, the value (the region or the chosen
    // window), and the custom actions of the mode, in order. performCustomAction() answers
    // whether the action did what it names.
    QString accessibleHelp() const;
    QString accessibleValue() const;
    QStringList customActionNames() const;
    bool performCustomAction(const QString &name);
    // Posts `text` for assistive technologies to speak (also kept as the last announcement).
    void announce(const QString &text);
    QString lastAnnouncement() const { return m_lastAnnouncement; }

    // What the drawing of the region `s` covers: the region with its frame and corner brackets,
    // and the size label beside it. Empty without a region. A drag repaints only this, before
    // and after, instead of the whole screen.
    QRect selectionPaintBounds(QRectF s) const;
    // What the highlight of `window` covers (its frame on this view, with the name inside).
    QRect windowPaintBounds(const std::optional<CaptureWindow> &window) const;

    const std::vector<CaptureWindow> &windows() const { return m_windows; }
    // Changes whenever the pickable windows or the mode change (the window buttons follow it).
    int windowListGeneration() const { return m_windowListGeneration; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void updateHovered(QPointF point);
    void updateAccessibleTexts();
    void drawRegionSelection(QPainter &painter);
    void drawHoveredWindow(QPainter &painter);
    void drawHint(QPainter &painter);
    // Repaints what the region covered as `before` and what it covers now.
    void updateSelectionArea(QRectF before);
    struct SizeLabel {
        QString text;
        QFont font;
        QRectF pill;
        QRectF textRect;
    };
    // The pixel size label of the region `s`; no text when the region has no pixels.
    SizeLabel sizeLabel(QRectF s) const;

    QImage m_still;
    bool m_live = false;
    double m_scale = 1.0;
    CaptureOverlayMode m_mode = CaptureOverlayMode::region;
    std::vector<CaptureWindow> m_windows;
    std::optional<CaptureWindow> m_hovered;
    std::optional<QPointF> m_startPoint;
    std::optional<QPointF> m_lastDragPoint;
    std::optional<QPointF> m_currentDragPoint;
    bool m_isDragging = false;
    bool m_isMovingSelection = false;
    bool m_painted = false;
    QRectF m_selection;
    QString m_lastAnnouncement;
    int m_windowListGeneration = 0;
};

} // namespace tessaly
