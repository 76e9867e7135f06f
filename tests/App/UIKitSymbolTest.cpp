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
    return false;
}

TEST(UIKitSymbols, EverySymbolCaseDrawsAnIcon)
{
    ASSERT_EQ(symbolIconCount, 98);
    QSet<QString> rawValues;
    for (int i = 0; i < symbolIconCount; ++i) {
        const auto icon = SymbolIcon(i);
        rawValues.insert(symbolIconRawValue(icon));
        const QIcon image = symbolIconImage(icon);
        EXPECT_FALSE(image.isNull()) << qPrintable(symbolIconThemeName(icon));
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

TEST(UIKitSymbols, LogoIsClippedToItsRoundedSquare)
{
    const QImage logo = appLogoPixmap(100).toImage();
    EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(logo.pixel(50, 50)), 255);
    EXPECT_EQ(qAlpha(logo.pixel(50, 1)), 255);
}

TEST(UIKitSymbols, RawValuesRoundTrip)
{
    EXPECT_EQ(symbolIconFromRawValue(QStringLiteral("xmark.circle.fill")), SymbolIcon::closeCircle);
    EXPECT_FALSE(symbolIconFromRawValue(QString()).has_value());
    EXPECT_FALSE(symbolIconFromRawValue(QStringLiteral("closeCircle")).has_value());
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
    EXPECT_EQ(SharedBadge::overlay(&thumbnail, false, true, Qt::AlignBottom | Qt::AlignLeft), nullptr);
    EXPECT_TRUE(thumbnail.findChildren<SharedBadge *>().isEmpty());
    SharedBadge *badge = SharedBadge::overlay(&thumbnail, true, true, Qt::AlignBottom | Qt::AlignLeft);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("Shared"));
    EXPECT_EQ(badge->x(), 4);
    EXPECT_EQ(badge->geometry().bottom(), 150 - 4 - 1);
}

} // namespace
} // namespace tessaly
