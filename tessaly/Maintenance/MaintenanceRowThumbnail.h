#pragma once

#include "VisionTypes/Screenshot.h"

#include <QPointer>
#include <QWidget>

class QPainter;

namespace tessaly {

class FeedThumbnailLoader;

// The small cropped picture at the start of a Trash or Private row: the thumbnail with the
// annotation strokes drawn in, cropped around the salient area, a placeholder while it loads
// or when there is no picture, and the "Preview unavailable" cover when the annotations cannot
// be read (the bare thumbnail could show what a redaction hides). Hidden from accessibility:
// the row's label speaks for it.
class MaintenanceRowThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize frameSize { 60, 44 };
    static constexpr double pointSize = 60;
    enum class Look { placeholder, image, unavailableCover };

    MaintenanceRowThumbnail(FeedThumbnailLoader &loader, Screenshot shot, QWidget *parent = nullptr);

    void setScreenshot(Screenshot shot);
    const Screenshot &screenshot() const { return m_shot; }
    // What the widget draws now.
    Look look() const;

    // What a frame showing `shot` at `pointSize` draws now; the junk triage's list paints its
    // rows' pictures with the same rules.
    static Look lookOf(FeedThumbnailLoader *loader, const Screenshot &shot, double pointSize);
    // Draws that frame in `frame` over a `well` fill, clipped to its rounded corners; `font` is
    // the row's, the cover's text is set smaller.
    static void paint(QPainter &painter, const QRect &frame, const QColor &well, FeedThumbnailLoader *loader,
        const Screenshot &shot, double pointSize, const QFont &font);

    QSize sizeHint() const override { return frameSize; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<FeedThumbnailLoader> m_loader;
    Screenshot m_shot;
};

} // namespace tessaly
