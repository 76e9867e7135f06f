/*
 * Draws symbols, app icons, tints, the logo and the shared badge, and judges the drawings mainly
 * by the alpha of chosen pixels. The enum tests cast running indices to enum values, so they
 * depend on the counts matching enums without gaps. The tint test paints its own source images,
 * which makes its expected pixels independent of the installed icon theme.
 */
#include "tessaly/UIKit/AppIcon.h"
#include "tessaly/UIKit/SymbolIcon.h"
#include "tessaly/UIKit/SharedBadge.h"

#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Some pixel of the drawn icon is not transparent.
bool drawsSomething(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    // Also reached for a null pixmap, whose image has no rows, so a failed drawing counts as an
    // empty one.
    return false;
}

TEST(UIKitSymbols, EverySymbolCaseDrawsAnIcon)
{
    // Pins the number of symbols: adding or removing a case means changing this figure too. It is
    // an ASSERT because the loop relies on the count.
    ASSERT_EQ(symbolIconCount, 98);
    // Duplicates collapse in the set, so its size equals the count only when all raw values
    // differ.
    QSet<QString> rawValues;
    for (int i = 0; i < symbolIconCount; ++i) {
        const auto icon = SymbolIcon(i);
        rawValues.insert(symbolIconRawValue(icon));
        const QIcon image = symbolIconImage(icon);
        EXPECT_FALSE(image.isNull()) << qPrintable(symbolIconThemeName(icon));
        // A QIcon can be non-null and still paint nothing, so the pixels are checked as well.
        EXPECT_TRUE(drawsSomething(image.pixmap(24, 24))) << qPrintable(symbolIconThemeName(icon));
    }
    EXPECT_EQ(rawValues.size(), symbolIconCount);
}

TEST(UIKitSymbols, EveryAppIconCaseDrawsAnIcon)
{
    for (int i = 0; i < appIconCount; ++i) {
        const auto icon = AppIcon(i);
        EXPECT_FALSE(appIconImage(icon).isNull()) << i;
        EXPECT_TRUE(drawsSomething(appIconContent(icon, 36))) << i;
    }
    EXPECT_FALSE(appIconSymbolName(AppIcon::logo).has_value());
    EXPECT_EQ(appIconSymbolName(AppIcon::lock), QStringLiteral("lock"));
    EXPECT_TRUE(appIconIsMonochrome(AppIcon::display));
    EXPECT_EQ(appIconSecondaryColor(AppIcon::display).alpha(), 0);
}

// What a tint leaves of a symbol: a 20 px square of `shape` with a 6 px block of `glyph` in its
// middle, tinted half-transparent red.
struct TintCase {
    const char *name;
    QColor shape;
    QColor glyph;
    // Decides the expected alpha at the centre: 0 when the glyph is cut out, 128 when the tint
    // covers it.
    bool glyphCutOut;
};

TEST(UIKitSymbols, ATintFillsTheShapeAndLeavesAWhiteGlyphOnAColouredShapeCutOut)
{
    const TintCase cases[] = {
        { "white check on a green square (a colour theme's emblem)", QColor(0x27, 0xae, 0x60), Qt::white, true },
        { "dark symbol with a white detail", QColor(0x23, 0x26, 0x29), Qt::white, true },
        { "dark symbol all one colour", QColor(0x23, 0x26, 0x29), QColor(0x23, 0x26, 0x29), false },
        { "light symbol of a dark icon theme", QColor(0xfc, 0xfc, 0xfc), QColor(0xfc, 0xfc, 0xfc), false },
        { "light symbol with a white detail", QColor(0xfc, 0xfc, 0xfc), Qt::white, false },
    };
    const QColor tint(255, 0, 0, 128);
    for (const TintCase &c : cases) {
        for (const qreal ratio : { 1.0, 2.0 }) {
            QImage source(QSize(20, 20) * ratio, QImage::Format_ARGB32_Premultiplied);
            source.fill(Qt::transparent);
            // Scales logical coordinates to device pixels. At ratio 2 the image is 40 pixels wide
            // and the probe at (3, 3) reads pixel (6, 6).
            const int unit = int(ratio);
            // The shape covers 2 to 17 in both directions, leaving a clear margin that the probe
            // at (0, 0) must find untouched.
            for (int y = 2 * unit; y < 18 * unit; ++y) {
                for (int x = 2 * unit; x < 18 * unit; ++x)
                    source.setPixelColor(x, y, c.shape);
            }
            // The glyph covers 7 to 12, so the probe at (10, 10) hits it while (3, 3) hits the
            // shape alone.
            for (int y = 7 * unit; y < 13 * unit; ++y) {
                for (int x = 7 * unit; x < 13 * unit; ++x)
                    source.setPixelColor(x, y, c.glyph);
            }
            QPixmap pixmap = QPixmap::fromImage(source);
            pixmap.setDevicePixelRatio(ratio);
            const QPixmap tinted = tintedPixmap(pixmap, tint);
            EXPECT_EQ(tinted.devicePixelRatio(), ratio) << c.name;
            const QImage out = tinted.toImage().convertToFormat(QImage::Format_ARGB32);
            const QRgb edge = out.pixel(3 * unit, 3 * unit);
            EXPECT_EQ(qRed(edge), 255) << c.name;
            EXPECT_EQ(qGreen(edge), 0) << c.name;
            // One step of tolerance allows for rounding in the premultiplied format.
            EXPECT_NEAR(qAlpha(edge), 128, 1) << c.name;
            EXPECT_NEAR(qAlpha(out.pixel(10 * unit, 10 * unit)), c.glyphCutOut ? 0 : 128, 1) << c.name;
            EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0) << c.name;
        }
    }
}

// The granted screen-recording state's icon: a themed check on a filled shape keeps its check.
TEST(UIKitSymbols, TheCheckmarkAppIconKeepsItsCheck)
{
    const QImage icon = appIconContent(AppIcon::checkmark, 20).toImage().convertToFormat(QImage::Format_ARGB32);
    // Counts nearly clear pixels in the middle 10 by 10 block. A tint that filled the check along
    // with its shape would leave none there.
    int clearInside = 0;
    for (int y = 5; y < 15; ++y) {
        for (int x = 5; x < 15; ++x)
            clearInside += qAlpha(icon.pixel(x, y)) < 64 ? 1 : 0;
    }
    EXPECT_GT(clearInside, 0);
    // An entirely empty icon would also pass the count above; this rules it out.
    EXPECT_TRUE(drawsSomething(appIconContent(AppIcon::checkmark, 20)));
}

TEST(UIKitSymbols, LogoIsClippedToItsRoundedSquare)
{
    const QImage logo = appLogoPixmap(100).toImage();
    EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(logo.pixel(50, 50)), 255);
    // The middle of the top edge stays opaque, so the clipping takes the corners and not the whole
    // border.
    EXPECT_EQ(qAlpha(logo.pixel(50, 1)), 255);
}

TEST(UIKitSymbols, RawValuesRoundTrip)
{
    EXPECT_EQ(symbolIconFromRawValue(QStringLiteral("xmark.circle.fill")), SymbolIcon::closeCircle);
    EXPECT_FALSE(symbolIconFromRawValue(QString()).has_value());
    // The enumerator's name is no raw value: closeCircle is found by "xmark.circle.fill" alone.
    EXPECT_FALSE(symbolIconFromRawValue(QStringLiteral("closeCircle")).has_value());
    // The plain "lock" belongs to the outline, and the filled symbol carries the suffix. Swapping
    // them would change which icon a stored name gives.
    EXPECT_EQ(symbolIconRawValue(SymbolIcon::lock), QStringLiteral("lock.fill"));
    EXPECT_EQ(symbolIconRawValue(SymbolIcon::lockOutline), QStringLiteral("lock"));
}

TEST(UIKitSharedBadge, TextHintAndOverlay)
{
    SharedBadge viewOnly(false);
    EXPECT_EQ(viewOnly.accessibleName(), QStringLiteral("View Only"));
    EXPECT_EQ(viewOnly.accessibleDescription(), QStringLiteral("The owner hasn't granted edit access"));
    EXPECT_TRUE(viewOnly.testAttribute(Qt::WA_TransparentForMouseEvents));

    QWidget thumbnail;
    thumbnail.resize(200, 150);
    // The first flag decides here: with false no badge is made, and the same call with true
    // returns one.
    EXPECT_EQ(SharedBadge::overlay(&thumbnail, false, true, Qt::AlignBottom | Qt::AlignLeft), nullptr);
    EXPECT_TRUE(thumbnail.findChildren<SharedBadge *>().isEmpty());
    SharedBadge *badge = SharedBadge::overlay(&thumbnail, true, true, Qt::AlignBottom | Qt::AlignLeft);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("Shared"));
    EXPECT_EQ(badge->x(), 4);
    // QRect::bottom() is the last row inside the rectangle, so a 4 px margin in a height of 150
    // gives 145.
    EXPECT_EQ(badge->geometry().bottom(), 150 - 4 - 1);
}

} // namespace
} // namespace tessaly
