// The form of every picture the library makes for display: the image itself until a redaction
// is among the annotations, then every stroke burnt in; nothing at all for annotations that
// cannot be trusted. And a picture already burnt in, drawn over again as the views do, shows the
// same redaction.

#include "StrokeTestSupport.h"

#include "Drawing/DisplayPicture.h"
#include "Drawing/StrokeRenderer.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cmath>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Fractions of the picture, not pixels: on the 200 x 100 image this is x 40 to 160 and y 30 to 60.
const QRectF band(0.2, 0.3, 0.6, 0.3);

// A grey picture with a black and white checkerboard in the band.
QImage checkered()
{
    // The squares are 2 x 2 pixels, half of them black and half white, which gives a standard
    // deviation of about 127 in the band.
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(180, 180, 180));
    for (int y = int(band.top() * 100); y < int(band.bottom() * 100); ++y) {
        for (int x = int(band.left() * 200); x < int(band.right() * 200); ++x)
            image.setPixel(x, y, ((x / 2 + y / 2) % 2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    return image;
}

// Standard deviation of the grey values in the band: high for the checkerboard, near zero for a
// flat fill. The image must be large enough for the inset band to hold a pixel, since the mean
// divides by their number.
double spreadInBand(const QImage &image)
{
    double sum = 0, sumSq = 0;
    int n = 0;
    // One pixel is left out on each side, so that blending at the edge of a redaction does not
    // count as spread.
    for (int y = int(band.top() * image.height()) + 1; y < int(band.bottom() * image.height()) - 1; ++y) {
        for (int x = int(band.left() * image.width()) + 1; x < int(band.right() * image.width()) - 1; ++x) {
            const double grey = qGray(image.pixel(x, y));
            sum += grey;
            sumSq += grey * grey;
            ++n;
        }
    }
    const double mean = sum / n;
    // On a flat band rounding can push the variance slightly below zero, and the square root would
    // then be NaN.
    return std::sqrt(std::max(0.0, sumSq / n - mean * mean));
}

// A redaction stores its box as two points, the top-left and bottom-right corners.
Stroke redaction(Stroke::RedactStyle style, const QRectF &box = band)
{
    return Stroke(QUuid::createUuid(), { { box.left(), box.top(), 1 }, { box.right(), box.bottom(), 1 } },
        CodableColor { 0, 0, 0, 1 }, 4, Stroke::Tool::redact, std::nullopt, style);
}

Stroke pen()
{
    return Stroke(QUuid::createUuid(), { { 0.05, 0.1, 1 }, { 0.15, 0.12, 1 } }, CodableColor { 1, 0, 0, 1 },
        3, Stroke::Tool::pen);
}

// A tool name the library does not know still decodes to a stroke, which is what lets the tests
// below see how such a stroke is treated.
Stroke unknownTool()
{
    JsonValue json = minimalStrokeJson("smartRedact");
    return Stroke::fromJson(json).value();
}

} // namespace

TEST(DisplayPicture, WhatIsBurntInTable)
{
    // Missing strokes have two meanings, told apart by the flag: without it there are no
    // annotations, with it there was text that did not decode.
    const struct {
        const char *what;
        std::optional<std::vector<Stroke>> strokes;
        bool unreadable;
        bool burnsIn;
    } cases[] = {
        { "no annotations", std::nullopt, false, false },
        { "an empty list", std::vector<Stroke> {}, false, false },
        { "a pen stroke", std::vector<Stroke> { pen() }, false, false },
        { "a redaction", std::vector<Stroke> { pen(), redaction(Stroke::RedactStyle::solid) }, false, true },
        { "a stroke of an unknown tool", std::vector<Stroke> { unknownTool() }, false, true },
        { "text that did not read", std::nullopt, true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DisplayPicture::burnsIn(c.strokes, c.unreadable), c.burnsIn);
    }
}

TEST(DisplayPicture, WithoutARedactionThePictureIsTheImage)
{
    const QImage image = checkered();
    const std::optional<QImage> picture = DisplayPicture::render(image, std::vector<Stroke> { pen() }, false);
    ASSERT_TRUE(picture);
    // The pen stroke must not be painted in: the result has to equal the source pixel for pixel.
    EXPECT_EQ(*picture, image);
}

TEST(DisplayPicture, EveryRedactionStyleLeavesNoTraceOfTheBand)
{
    for (const Stroke::RedactStyle style :
        { Stroke::RedactStyle::solid, Stroke::RedactStyle::blur, Stroke::RedactStyle::pixelate }) {
        SCOPED_TRACE(toString(style).toStdString());
        // The source has to be busy to begin with, or the limit of 20 below would prove nothing.
        ASSERT_GT(spreadInBand(checkered()), 100);
        const std::optional<QImage> picture
            = DisplayPicture::render(checkered(), std::vector<Stroke> { redaction(style) }, false);
        ASSERT_TRUE(picture);
        EXPECT_LT(spreadInBand(*picture), 20);
        // A view that draws the strokes over the burnt-in picture once more shows the same
        // redaction: nothing of the band comes back.
        const std::optional<QImage> again = StrokeRenderer::renderImage(*picture, { redaction(style) });
        ASSERT_TRUE(again);
        EXPECT_LT(spreadInBand(*again), 20);
    }
}

TEST(DisplayPicture, AnnotationsThatCannotBeTrustedGiveNoPicture)
{
    const QImage image = checkered();
    EXPECT_FALSE(DisplayPicture::render(image, std::nullopt, true));
    // The table above says an unknown tool calls for burning in, yet it cannot be drawn, so no
    // picture comes out rather than one that lacks the stroke.
    EXPECT_FALSE(DisplayPicture::render(image, std::vector<Stroke> { unknownTool() }, false));
    // With one corner left there is no box to cover. The redaction must then block the picture,
    // not vanish from it.
    Stroke onePoint = redaction(Stroke::RedactStyle::solid);
    onePoint.points.resize(1);
    EXPECT_FALSE(DisplayPicture::render(image, std::vector<Stroke> { onePoint }, false));
    // canRender needs only the strokes and the pixel size, and has to agree with what render does
    // for the same strokes.
    EXPECT_FALSE(DisplayPicture::canRender(std::vector<Stroke> { onePoint }, false, 200, 100));
    EXPECT_TRUE(DisplayPicture::canRender(std::vector<Stroke> { pen() }, false, 200, 100));
    // This overload takes the stored text itself: text that does not decode is refused, while
    // absent text means there is nothing to draw.
    EXPECT_FALSE(DisplayPicture::canRender(QStringLiteral("not strokes"), 200, 100));
    EXPECT_TRUE(DisplayPicture::canRender(std::optional<QString>(), 200, 100));
}
