#include "tessaly/QuickLook/QuickLookPictureFrame.h"
#include "tessaly/Feed/ScreenshotAccessibilityLabel.h"

#include "tessaly/QuickLook/QuickLookZoomableImage.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPainterPath>

namespace tessaly {

namespace {

// The rounded corners and their outline over the picture. The picture is cut to the rounded
// shape by painting what lies outside it in the colour behind the frame; presses go through.
class FrameOutline : public QWidget {
public:
    explicit FrameOutline(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        const double r = QuickLookPictureFrame::cornerRadius;
        QPainterPath outside;
        outside.addRect(box);
        QPainterPath shape;
        shape.addRoundedRect(box, r, r);
        painter.fillPath(outside.subtracted(shape), parentWidget()->palette().color(parentWidget()->backgroundRole()));
        // One pixel wide, inside the edge.
        painter.setPen(QPen(withOpacity(AppColor::accent(AppTheme::shared().colorScheme()), 0.35), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    }
};

// The upload state of a screenshot not in the cloud yet; it offers no action.
class UploadBadge : public QWidget {
public:
    explicit UploadBadge(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFixedSize(QuickLookPictureFrame::badgeDiameter, QuickLookPictureFrame::badgeDiameter);
    }
    void setGlyph(CellSyncBadge::Glyph glyph)
    {
        m_glyph = glyph;
        setAccessibleName(CellSyncBadge::accessibilityLabel(glyph));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        CellSyncBadge::paint(painter, m_glyph, QRectF(rect()), QuickLookPictureFrame::badgeIconSize,
            AppTheme::shared().colorScheme());
    }

private:
    CellSyncBadge::Glyph m_glyph = CellSyncBadge::Glyph::none;
};

} // namespace

QuickLookPictureFrame::QuickLookPictureFrame(QWidget *parent)
    : QWidget(parent)
{
    m_image = new QuickLookZoomableImage(this);
    m_outline = new FrameOutline(this);
    m_badge = new UploadBadge(this);
    m_badge->hide();
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, [this] {
        m_outline->update();
        m_badge->update();
    });
}

void QuickLookPictureFrame::setShot(const Screenshot &shot, CellSyncBadge::Glyph badge)
{
    m_pixelWidth = shot.width;
    m_pixelHeight = shot.height;
    m_badgeGlyph = badge;
    // The picture is named as the screenshot's card is: private or not, where it came from, when.
    setAccessibleName(ScreenshotAccessibilityLabel::spoken(shot));
    static_cast<UploadBadge *>(m_badge)->setGlyph(badge);
    m_badge->setVisible(badge != CellSyncBadge::Glyph::none);
    place();
}

QWidget *QuickLookPictureFrame::badgeWidget() const
{
    return m_badge->isHidden() ? nullptr : m_badge;
}

QRect QuickLookPictureFrame::pictureRect() const
{
    const QSizeF fitted = QuickLookZoomableImage::fittedSize(QSizeF(size()), m_pixelWidth, m_pixelHeight);
    // While nothing is measured the picture takes the whole room.
    if (fitted.isEmpty())
        return rect();
    const QSize whole = fitted.toSize().boundedTo(size());
    return QRect(QPoint((width() - whole.width()) / 2, (height() - whole.height()) / 2), whole);
}

void QuickLookPictureFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void QuickLookPictureFrame::place()
{
    const QRect picture = pictureRect();
    m_image->setGeometry(picture);
    m_outline->setGeometry(picture);
    m_outline->raise();
    m_badge->move(picture.right() + 1 - badgeInset - badgeDiameter, picture.top() + badgeInset);
    m_badge->raise();
}

} // namespace tessaly
