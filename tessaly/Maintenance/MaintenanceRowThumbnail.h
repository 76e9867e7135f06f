#pragma once

#include "VisionTypes/Screenshot.h"

#include <QPointer>
#include <QWidget>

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

    QSize sizeHint() const override { return frameSize; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<FeedThumbnailLoader> m_loader;
    Screenshot m_shot;
};

} // namespace tessaly
