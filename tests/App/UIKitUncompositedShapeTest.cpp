// Windows that draw their own shape over a transparent background, on a desktop without a
// compositing manager: cut to what they paint, at their showing and after each paint.

#include "tessaly/UIKit/UncompositedShape.h"

#include "tests/support/TaskWait.h"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// A transparent window with one opaque rounded card, which can move.
class CardWindow : public QWidget {
public:
    CardWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        resize(200, 120);
    }
    QRect card { 40, 30, 120, 60 };

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 40, 40));
        painter.drawRoundedRect(card, 12, 12);
        // A faint shadow below it: not part of the shape.
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawRect(card.adjusted(0, card.height(), 0, 10));
    }
};

TEST(UIKitUncompositedShape, TheOpaquePartOfAPictureIsItsRegionAtEveryScale)
{
    struct Case {
        qreal ratio;
    };
    for (const Case &c : { Case { 1.0 }, Case { 2.0 } }) {
        QImage picture(QSize(100, 50) * c.ratio, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.fillRect(QRectF(QPointF(10, 10) * c.ratio, QSizeF(30, 20) * c.ratio), QColor(255, 255, 255));
        // Under half opaque: left out.
        painter.fillRect(QRectF(QPointF(60, 10) * c.ratio, QSizeF(30, 20) * c.ratio), QColor(0, 0, 0, 100));
        // Over half opaque: kept.
        painter.fillRect(QRectF(QPointF(60, 35) * c.ratio, QSizeF(10, 10) * c.ratio), QColor(0, 0, 0, 200));
        painter.end();
        const QRegion region = UncompositedShape::opaqueRegion(picture, c.ratio);
        EXPECT_EQ(region, QRegion(10, 10, 30, 20) + QRegion(60, 35, 10, 10)) << "ratio " << c.ratio;
    }
    EXPECT_TRUE(UncompositedShape::opaqueRegion(QImage(), 1.0).isEmpty());
}

TEST(UIKitUncompositedShape, AWindowIsCutToItsCardWhenShownAndFollowsItAfterAPaint)
{
    CardWindow window;
    UncompositedShape::shape(&window);
    // Asked twice, the window is shaped once.
    UncompositedShape::shape(&window);
    EXPECT_EQ(window.findChildren<UncompositedShape *>().size(), 1);
    window.show();

    QRegion mask = window.mask();
    EXPECT_TRUE(mask.contains(window.card.center()));
    EXPECT_TRUE(mask.contains(QPoint(window.card.left() + 20, window.card.top() + 1)));
    // The transparent margin, the rounded corners and the faint shadow are cut away.
    EXPECT_FALSE(mask.contains(QPoint(5, 5)));
    EXPECT_FALSE(mask.contains(window.card.topLeft()));
    EXPECT_FALSE(mask.contains(QPoint(window.card.center().x(), window.card.bottom() + 5)));

    // The card moves: after the window's next paint the shape has followed it.
    window.card.moveTo(10, 10);
    window.update();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return window.mask().contains(QPoint(20, 30)); }, test::eventDeadlineMs));
    EXPECT_FALSE(window.mask().contains(QPoint(150, 80)));
}

// A pill drawn by a child in the window's layout, as the panel's anchor tab draws it.
class PillView : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(width() - 18, 10, 18, height() - 20), 9, 9);
    }
};

TEST(UIKitUncompositedShape, AWindowIsCutToWhatItsChildrenPaintAndShownOpaque)
{
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    UncompositedShape::shape(&window);
    // Opaque: a translucent window keeps a visual the X server shows whole, cut or not.
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    window.setFixedSize(33, 88);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PillView);
    window.show();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return window.mask().contains(QPoint(24, 44)); }, test::eventDeadlineMs))
        << "mask " << window.mask().boundingRect().width() << "x" << window.mask().boundingRect().height();
    const QRegion shown = window.mask();
    EXPECT_FALSE(shown.contains(QPoint(5, 44)));
    EXPECT_FALSE(shown.contains(QPoint(24, 3)));
    // Painted again, within its mask now: the shape stays what is painted.
    for (int paint = 0; paint < 3; ++paint)
        window.repaint();
    EXPECT_EQ(window.mask(), shown);
    // Nor does the window's own background count as painted.
    EXPECT_FALSE(window.testAttribute(Qt::WA_NoSystemBackground));
}

TEST(UIKitUncompositedShape, AWindowWithNothingOpaqueYetKeepsAPixelInsteadOfAnEmptyMask)
{
    CardWindow window;
    window.card = QRect();
    UncompositedShape::shape(&window);
    window.show();
    // An empty mask would mean no shape at all: the whole box would show.
    EXPECT_EQ(window.mask(), QRegion(0, 0, 1, 1));
}

} // namespace
