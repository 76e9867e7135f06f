#pragma once

#include "VisionTypes/Screenshot.h"
#include "tessaly/Feed/CellSyncBadge.h"

#include <QWidget>

namespace tessaly {

class QuickLookZoomableImage;

// Where the preview's picture stands: the zoomable image framed at the picture's fitted size,
// centred in the room it is given, its corners rounded and outlined, and in its top-right corner
// the badge of a screenshot not uploaded yet. Zooming happens inside that frame. Main thread.
class QuickLookPictureFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 16;
    static constexpr int badgeDiameter = 32;
    static constexpr int badgeIconSize = 16;
    static constexpr int badgeInset = 8;

    explicit QuickLookPictureFrame(QWidget *parent = nullptr);

    QuickLookZoomableImage *image() const { return m_image; }
    // The record whose pixel size fits the frame and whose upload state the badge shows.
    void setShot(const Screenshot &shot, CellSyncBadge::Glyph badge);
    CellSyncBadge::Glyph badge() const { return m_badgeGlyph; }
    // The badge while one shows; null otherwise.
    QWidget *badgeWidget() const;
    // Where the picture is drawn at scale 1, in this widget.
    QRect pictureRect() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QuickLookZoomableImage *m_image = nullptr;
    QWidget *m_outline = nullptr;
    QWidget *m_badge = nullptr;
    CellSyncBadge::Glyph m_badgeGlyph = CellSyncBadge::Glyph::none;
    int64_t m_pixelWidth = 0;
    int64_t m_pixelHeight = 0;
};

} // namespace tessaly
