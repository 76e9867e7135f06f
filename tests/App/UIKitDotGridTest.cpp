#include "tessaly/UIKit/AccessibilityHiding.h"
#include "tessaly/UIKit/ChromelessWindow.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/DotGridBackground.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace tessaly {
namespace {

using Strength = DotGridBackground::Strength;

// The grid drawn in opaque black on a transparent canvas, so a pixel's alpha is the dot's
// coverage times its fade.
QImage render(int width, int height, bool fades)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    DotGridBackground::paintGrid(painter, QSizeF(width, height), Qt::black, 1.5, 28, fades);
    return image;
}

struct PixelCase {
    int width;
    int height;
    bool fades;
    int x;
    int y;
    int alpha;
};

class DotGridPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(DotGridPixels, MatchTheTable)
{
    const PixelCase c = GetParam();
    const QImage image = render(c.width, c.height, c.fades);
    EXPECT_NEAR(qAlpha(image.pixel(c.x, c.y)), c.alpha, 3)
        << c.width << "x" << c.height << " at " << c.x << "," << c.y;
}

// Pixel (x, y) covers [x, x+1); a dot of radius 1.5 centred on (x, y) covers it fully.
INSTANTIATE_TEST_SUITE_P(Table, DotGridPixels,
    ::testing::Values(
        // Narrower than one spacing: one column and one row, centred.
        PixelCase { 20, 20, false, 10, 10, 255 }, PixelCase { 20, 20, false, 3, 3, 0 },
        // 56 wide: columns at 14 and 42, nothing between.
        PixelCase { 56, 28, false, 14, 14, 255 }, PixelCase { 56, 28, false, 42, 14, 255 },
        PixelCase { 56, 28, false, 28, 14, 0 },
        // 100 × 100 with fading: dots at 22, 50, 78; the eight outer dots at smoothstep(22/42)
        // ≈ 0.536, the centre dot plain.
        PixelCase { 100, 100, true, 22, 22, 137 }, PixelCase { 100, 100, true, 50, 22, 137 },
        PixelCase { 100, 100, true, 78, 50, 137 }, PixelCase { 100, 100, true, 50, 50, 255 },
        PixelCase { 100, 100, true, 36, 36, 0 },
        // Without fading every dot is plain.
        PixelCase { 100, 100, false, 22, 22, 255 }, PixelCase { 100, 100, false, 78, 78, 255 }));

TEST(DotGridLayout, CountsCentringAndFade)
{
    const auto grid = DotGridBackground::layout(100, 100, 28, true);
    EXPECT_EQ(grid.columns, 3);
    EXPECT_EQ(grid.rows, 3);
    EXPECT_DOUBLE_EQ(grid.fadeDistance, 42);
    ASSERT_EQ(grid.dots.size(), 9u);
    int alone = 0;
    for (const auto &dot : grid.dots) {
        if (dot.fadesAlone) {
            ++alone;
            EXPECT_NEAR(dot.opacity, 0.536, 0.001);
        }
    }
    EXPECT_EQ(alone, 8);
    EXPECT_FALSE(grid.dots[4].fadesAlone);

    // A 60 tall canvas fades over 30 even though 1.5 × spacing is 42.
    EXPECT_DOUBLE_EQ(DotGridBackground::layout(200, 60, 28, true).fadeDistance, 30);
    // A dot at half the fade distance gets half the opacity: 56 × 56 fades over 28, its dots
    // sit 14 from the nearest edge.
    const auto halfFade = DotGridBackground::layout(56, 56, 28, true);
    EXPECT_DOUBLE_EQ(halfFade.fadeDistance, 28);
    EXPECT_DOUBLE_EQ(halfFade.dots.front().centre.x(), 14);
    EXPECT_NEAR(halfFade.dots.front().opacity, 0.5, 1e-9);
    for (const auto &dot : DotGridBackground::layout(100, 100, 28, false).dots)
        EXPECT_FALSE(dot.fadesAlone);
}

TEST(DotGridLayout, DegenerateInputDrawsNothingAndStops)
{
    EXPECT_TRUE(DotGridBackground::layout(100, 100, 0, true).dots.empty());
    EXPECT_TRUE(DotGridBackground::layout(100, 100, -5, true).dots.empty());
    EXPECT_TRUE(DotGridBackground::layout(std::numeric_limits<double>::infinity(), 100, 28, true).dots.empty());
    EXPECT_TRUE(DotGridBackground::layout(std::nan(""), 100, 28, true).dots.empty());
}

TEST(DotGridColour, OpacityBySchemeAndStrength)
{
    EXPECT_NEAR(DotGridBackground::dotColor(ColorScheme::light, Strength::prominent).alphaF(), 0.28, 0.005);
    EXPECT_NEAR(DotGridBackground::dotColor(ColorScheme::dark, Strength::prominent).alphaF(), 0.22, 0.005);
    EXPECT_NEAR(DotGridBackground::dotColor(ColorScheme::light, Strength::subdued).alphaF(), 0.13, 0.005);
    EXPECT_NEAR(DotGridBackground::dotColor(ColorScheme::dark, Strength::subdued).alphaF(), 0.10, 0.005);
    // Light mixes the accent towards black, dark towards white.
    const QColor accent = AppColor::accent(ColorScheme::light);
    EXPECT_LT(DotGridBackground::dotColor(ColorScheme::light, Strength::prominent).lightness(), accent.lightness());
    EXPECT_GT(DotGridBackground::dotColor(ColorScheme::dark, Strength::prominent).lightness(),
        AppColor::accent(ColorScheme::dark).lightness());
}

TEST(DesignTokens, FixedValues)
{
    EXPECT_EQ(AppColor::error(), QColor(0xE0, 0x4B, 0x00));
    EXPECT_EQ(AppShadow::high(), (AppShadow::Step { QColor::fromRgbF(0, 0, 0, 0.28f), 6, 2 }));
    EXPECT_EQ(AppStroke::accentBold().width, 3);
    EXPECT_NE(AppColor::background(ColorScheme::light), AppColor::background(ColorScheme::dark));
    EXPECT_EQ(mixPerceptual(Qt::red, Qt::white, 0), QColor(Qt::red));
    EXPECT_EQ(mixPerceptual(Qt::red, Qt::white, 1).rgb(), QColor(Qt::white).rgb());
}

TEST(DesignTokens, LineHeights)
{
    EXPECT_EQ(textStyleLineHeight(TextStyle::title), textStyleLineHeight(TextStyle::body));
    EXPECT_GT(textStyleLineHeight(TextStyle::body), 0);
    EXPECT_LE(textStyleLineHeight(TextStyle::caption), textStyleLineHeight(TextStyle::body));
}

// Whether assistive technology finds `target` going down from `from`.
bool reachableForScreenReaders(QAccessibleInterface *from, const QObject *target)
{
    if (!from)
        return false;
    if (from->object() == target)
        return true;
    for (int index = 0; index < from->childCount(); ++index)
        if (reachableForScreenReaders(from->child(index), target))
            return true;
    return false;
}

// The texture under a window's content, as the settings window, the capture information window
// and the panel's warm-up window use it: the controls on it answer the mouse, as delivered by
// the window (which leaves out everything on a widget transparent for the mouse), and screen
// readers find them. With nothing on it again, it only draws.
TEST(UIKitDotGrid, ControlsLyingOnTheTextureTakeClicksAndAreRead)
{
    struct Case {
        const char *name;
        // The window, and the grid on which the button goes.
        std::function<std::pair<QWidget *, DotGridBackground *>()> make;
    };
    const Case cases[] = {
        { "a grid inside the window",
            [] {
                auto *window = new QWidget;
                auto *grid = new DotGridBackground(Strength::subdued, true, 1.5, 28, window);
                (new QVBoxLayout(window))->addWidget(grid);
                return std::pair<QWidget *, DotGridBackground *>(window, grid);
            } },
        { "a canvas inside the window",
            [] {
                auto *window = new QWidget;
                auto *canvas = new AppCanvas(Strength::subdued, true, window);
                (new QVBoxLayout(window))->addWidget(canvas);
                return std::pair<QWidget *, DotGridBackground *>(window, canvas);
            } },
        { "a canvas that is the window",
            [] {
                auto *canvas = new AppCanvas(Strength::subdued, true);
                return std::pair<QWidget *, DotGridBackground *>(canvas, canvas);
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto [made, grid] = c.make();
        std::unique_ptr<QWidget> window(made);
        auto *button = new QPushButton(QStringLiteral("Open Trash"), grid);
        auto *layout = new QVBoxLayout(grid);
        layout->addWidget(button);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
        window->resize(240, 160);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

        QTest::mouseClick(
            window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window.get(), button->rect().center()));
        EXPECT_EQ(clicks, 1);
        EXPECT_TRUE(reachableForScreenReaders(QAccessible::queryAccessibleInterface(window.get()), button));

        delete button;
        EXPECT_TRUE(grid->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(isHiddenFromAccessibility(grid));
    }
}

TEST(ChromelessWindowTest, StyleNeverGainsControls)
{
    ChromelessWindow window;
    window.setStyleMask(0xF);
    EXPECT_EQ(window.styleMask(), 0x1u);
    window.setStyleMask(0x8001);
    EXPECT_EQ(window.styleMask(), 0x8001u);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
}

} // namespace
} // namespace tessaly
