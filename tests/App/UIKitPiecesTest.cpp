/*
 * Checks small parts of the UI kit one by one: the theme following an appearance source, the
 * loader's status text, slide heights, the crosshair cursor, section headers, glass surfaces and
 * call-to-action buttons. Change reports are collected in lists, so their order and number are
 * checked along with their values. The appearance test changes the shared theme and leaves it
 * light and without a source, which is the state that later tests in the same process find.
 */
#include "Platform/Appearance/FakeAppearanceSource.h"
#include "Platform/Appearance/PortalAppearanceSource.h"
#include "tessaly/UIKit/AppCursor.h"
#include "tessaly/UIKit/AppSectionHeader.h"
#include "tessaly/UIKit/CallToAction.h"
#include "tessaly/UIKit/GlassSurface.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/LoaderViewModel.h"
#include "tessaly/UIKit/OnboardingSlide.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>

#include <cstdlib>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(UIKitAppearance, PortalValuesAndFollowingASource)
{
    EXPECT_EQ(PortalAppearanceSource::schemeFromPortalValue(1), ColorScheme::dark);
    EXPECT_EQ(PortalAppearanceSource::schemeFromPortalValue(2), ColorScheme::light);
    // Values other than 1 and 2 give no scheme at all, so the caller can tell a missing preference
    // from a choice of light.
    EXPECT_FALSE(PortalAppearanceSource::schemeFromPortalValue(0).has_value());
    EXPECT_FALSE(PortalAppearanceSource::schemeFromPortalValue(7).has_value());

    FakeAppearanceSource source(ColorScheme::dark);
    AppTheme &theme = AppTheme::shared();
    QList<ColorScheme> seen;
    auto connection = QObject::connect(&theme, &AppTheme::colorSchemeChanged, [&](ColorScheme s) { seen << s; });
    // Following takes over the source's present scheme at once; the theme turns dark before the
    // source reports any change.
    theme.follow(&source);
    EXPECT_EQ(theme.colorScheme(), ColorScheme::dark);
    EXPECT_EQ(AppColor::card(), AppColor::card(ColorScheme::dark));
    source.setColorScheme(ColorScheme::light);
    EXPECT_EQ(theme.colorScheme(), ColorScheme::light);
    // Letting go of the source keeps the last scheme, and later changes of the source no longer
    // count. It also matters for lifetime: the source is local to this test while the theme lives
    // on.
    theme.follow(nullptr);
    source.setColorScheme(ColorScheme::dark);
    EXPECT_EQ(theme.colorScheme(), ColorScheme::light);
    EXPECT_EQ(seen, QList<ColorScheme>({ ColorScheme::dark, ColorScheme::light }));
    // The lambda holds a reference to the local list, so it must not stay connected to the
    // longer-lived theme.
    QObject::disconnect(connection);
}

TEST(UIKitLoader, StatusText)
{
    LoaderViewModel model;
    QStringList texts;
    QObject::connect(&model, &LoaderViewModel::statusTextChanged, [&](const QString &t) { texts << t; });
    EXPECT_EQ(model.statusText(), QStringLiteral("Loading your screenshots\u2026"));
    model.setIsSettled(true);
    // Before the first load the settled state does not show in the text, so no change is reported.
    EXPECT_TRUE(texts.isEmpty());
    // The model is already settled, so the first load leads straight to "Ready".
    model.setHasLoadedInitial(true);
    model.setIsSettled(false);
    EXPECT_EQ(texts, QStringList({ QStringLiteral("Ready"), QStringLiteral("Checking sync status\u2026") }));
}

TEST(UIKitOnboardingSlide, HeightsAndReports)
{
    EXPECT_DOUBLE_EQ(OnboardingSlide::naturalHeight(400, 20), 222.5);
    // A given height takes precedence over the natural one: 180 instead of 222.5.
    EXPECT_DOUBLE_EQ(OnboardingSlide::height(400, 20, 180.0), 180);
    EXPECT_DOUBLE_EQ(OnboardingSlide::height(40, 20, std::nullopt), 0);
    QList<qreal> reported;
    OnboardingSlide slide(QStringLiteral("none"), 20, 180.0, [&](qreal h) { reported << h; });
    // Starting at size zero makes the first report 0 when the slide is shown.
    slide.resize(0, 0);
    slide.show();
    slide.resize(400, 180);
    // The callback receives natural heights, so it reports 222.5 although the slide itself is held
    // at 180.
    EXPECT_EQ(reported, QList<qreal>({ 0, 222.5 }));
    EXPECT_EQ(slide.heightForWidth(400), 180);
}

TEST(UIKitCursor, CrosshairLeavesAGapAtItsCentre)
{
    const QImage image = AppCursor::crosshairImage().toImage();
    EXPECT_EQ(image.size(), QSize(30, 30));
    EXPECT_EQ(qAlpha(image.pixel(15, 15)), 0);
    EXPECT_GT(qAlpha(image.pixel(15, 5)), 200);
    EXPECT_GT(qAlpha(image.pixel(25, 15)), 200);
    // The hot spot lies in the transparent gap, so the lines do not cover the pixel being pointed
    // at.
    EXPECT_EQ(AppCursor::crosshair().hotSpot(), QPoint(15, 15));
}

TEST(UIKitSectionHeader, ShowsTheTitleAsWritten)
{
    AppSectionHeader header(QStringLiteral("storage <b>used</b>"));
    EXPECT_EQ(header.text(), QStringLiteral("storage <b>used</b>"));
    EXPECT_EQ(header.textFormat(), Qt::PlainText);
    // With MixedCase the font leaves the letters alone, so the lower-case title is drawn as it was
    // passed in.
    EXPECT_EQ(header.font().capitalization(), QFont::MixedCase);
}

TEST(UIKitGlassSurface, FillsItsRoundedRectangleOpaquely)
{
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    GlassSurface::paint(painter, QRectF(0, 0, 60, 40), 16, AppColor::card(ColorScheme::dark));
    painter.end();
    // An exact match with the card colour means that nothing of the transparent canvas shows
    // through. The corner pixel lies outside the radius of 16 and stays empty.
    EXPECT_EQ(image.pixel(30, 20), AppColor::card(ColorScheme::dark).rgba());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(UIKitCallToAction, PrimaryIsAccentAndNamed)
{
    QPushButton button(QStringLiteral("&Continue"));
    CallToAction::primary(button);
    EXPECT_EQ(button.palette().color(QPalette::Button), AppColor::accent());
    // The & marks the keyboard shortcut in the button's text and must not be read out as part of
    // the name.
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Continue"));
    QPushButton other(QStringLiteral("Later"));
    CallToAction::adaptive(other, false);
    // The secondary fill is the wash as it looks over the window: opaque, so no style paints it
    // over black, and tinted towards the wash.
    const QColor fill = other.palette().color(QPalette::Button);
    const QColor window = other.palette().color(QPalette::Window);
    const QColor wash = AppColor::secondaryWash();
    EXPECT_EQ(fill.alpha(), 255);
    EXPECT_NE(fill.rgb(), window.rgb());
    // The fill may be at most as far from the window's lightness as the wash itself is. Lightness
    // is a whole number, so "less than" with 1 added means "at most".
    EXPECT_LT(std::abs(fill.lightness() - window.lightness()), std::abs(wash.lightness() - window.lightness()) + 1);
}

} // namespace
} // namespace tessaly
