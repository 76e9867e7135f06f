/*
 * Draws the onboarding widgets into images and checks their pixels, texts, geometry and
 * accessibility data. Pixel tests go through one helper that paints a widget onto a transparent
 * image, so they can tell what the widget itself covers and how strongly. The colour scheme lives
 * in the shared AppTheme, which outlives a test: tests set it before building the widgets that
 * depend on it, and the one that goes through several schemes ends on light. The title tests feed
 * a table of step contexts to the modifier before and after the title is shown. The layout tests
 * activate layouts by hand and then read geometry.
 */
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OnboardingAccentCallout.h"
#include "tessaly/UIKit/OnboardingFinePrint.h"
#include "tessaly/UIKit/OnboardingGlassCard.h"
#include "tessaly/UIKit/OnboardingIconTile.h"
#include "tessaly/UIKit/OnboardingActionWidthModifier.h"
#include "tessaly/UIKit/OnboardingStepContainerModifier.h"
#include "tessaly/UIKit/OnboardingTitleModifier.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace tessaly {
namespace {

// DrawChildren is passed alone, without DrawWindowBackground, so the image stays transparent
// wherever the widget paints nothing and tests can read alpha values. The size is in logical
// pixels while QImage::pixel takes device pixels: at a ratio of 2, a 36 × 36 widget gives a 72 ×
// 72 image and its logical column 18 is column 36 there.
QImage render(QWidget &widget, QSize size, qreal dpr = 1)
{
    widget.resize(size);
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Searches the whole tree below the widget, not just its direct children. The format check sits
// here so that a caller comparing texts also learns whether a label could interpret markup; a
// failure is recorded and the list is still returned.
QStringList labelTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts << label->text();
    }
    return texts;
}

TEST(UIKitAccentCallout, TextCalloutShowsItsParagraphWithOrWithoutATile)
{
    // The tags have to come back as plain characters from the text, the accessible name and the
    // accessibility interface alike.
    const QString paragraph = QStringLiteral("Screenshots stay <b>on this computer</b>.");
    OnboardingAccentCallout plain(paragraph, std::nullopt, AppColor::accent());
    EXPECT_EQ(plain.text(), paragraph);
    EXPECT_FALSE(plain.icon().has_value());
    EXPECT_EQ(plain.accessibleName(), paragraph);
    // It draws the paragraph itself: assistive technology reads it as that static text.
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(&plain);
    // Stops the test on null, because the next lines dereference the interface.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::StaticText);
    EXPECT_EQ(read->text(QAccessible::Name), paragraph);
    // One line of text between insets of 8 above and below.
    const int line = QFontMetrics(AppFont::captionMedium().resolve(plain.font())).height();
    EXPECT_GE(plain.heightForWidth(480), line + 2 * OnboardingAccentCallout::verticalInset);
    // The upper bound rules out a second line. With a line height of 16, for example, the callout
    // has to be at least 16 + 16 = 32 and less than 32 + 16 = 48 tall.
    EXPECT_LT(plain.heightForWidth(480), 2 * line + 2 * OnboardingAccentCallout::verticalInset);

    OnboardingAccentCallout withIcon(paragraph, AppIcon::lock, AppColor::green());
    EXPECT_EQ(withIcon.icon(), AppIcon::lock);
    EXPECT_EQ(withIcon.iconColor(), AppColor::green());
    // The tile is as tall as its side, and the text beside it is left the rest of the width.
    EXPECT_EQ(withIcon.heightForWidth(480), OnboardingIconTile::side + 2 * OnboardingAccentCallout::verticalInset);
    const QString longer = QStringLiteral("A paragraph long enough to wrap over several lines of the callout. ").repeated(4);
    OnboardingAccentCallout longPlain(longer, std::nullopt, AppColor::accent());
    OnboardingAccentCallout longWithIcon(longer, AppIcon::lock, AppColor::accent());
    // At the same total width the tile takes room from the text, which then wraps into more lines.
    // The paragraph has to be long for this: with a short one the height comes from the tile, as
    // checked above.
    EXPECT_GT(longWithIcon.heightForWidth(300), longPlain.heightForWidth(300));
}

TEST(UIKitAccentCallout, TextCalloutDrawsItsTextAndTileInInkOnTheCard)
{
    struct Case {
        const char *name;
        ColorScheme scheme;
        qreal ratio;
    };
    const Case cases[] = {
        { "light", ColorScheme::light, 1 },
        { "dark", ColorScheme::dark, 1 },
        { "light at twice the pixels", ColorScheme::light, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The scheme is set before the callout is built, since AppColor::accent() below is asked
        // without a scheme and follows the shared theme.
        AppTheme::shared().setColorScheme(c.scheme);
        OnboardingAccentCallout callout(
            QStringLiteral("Named and summarized on this computer."), AppIcon::sparkles, AppColor::accent());
        const QSize size(320, callout.heightForWidth(320));
        // An empty card with the same size, scheme and ratio is the baseline. Wash and outline are
        // the same in both images, so a pixel that differs belongs to the tile or the text.
        const QImage empty = [&] {
            OnboardingAccentCallout card(QString(), std::nullopt, AppColor::accent());
            return render(card, size, c.ratio);
        }();
        const QImage image = render(callout, size, c.ratio);
        // Left of the text: the tile; right of the tile: the text, in the ink of the scheme.
        auto changed = [&](int left, int right) {
            // The bounds come in logical pixels and are scaled to device columns, so column 60
            // becomes 120 at a ratio of 2. The rows need no scaling because image.height() is
            // already in device pixels.
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = int(left * c.ratio); x < int(right * c.ratio); ++x)
                    count += image.pixel(x, y) != empty.pixel(x, y);
            return count;
        };
        EXPECT_GT(changed(OnboardingAccentCallout::horizontalInset,
                      OnboardingAccentCallout::horizontalInset + OnboardingIconTile::side),
            0);
        EXPECT_GT(changed(OnboardingAccentCallout::horizontalInset + OnboardingIconTile::side
                          + OnboardingAccentCallout::spacing,
                      size.width() - OnboardingAccentCallout::horizontalInset),
            0);
        // Both start at the far end of their range. If the scan meets no opaque pixel, they stay
        // at 255 and 0, and the check for either scheme fails instead of passing on nothing.
        int darkest = 255;
        int lightest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = int(60 * c.ratio); x < image.width(); ++x) {
                const QColor pixel = QColor::fromRgba(image.pixel(x, y));
                // Partly transparent pixels, such as the softened edges of glyphs, are left out,
                // so the grey values compared are those of full ink.
                if (pixel.alpha() == 255) {
                    darkest = std::min(darkest, qGray(pixel.rgb()));
                    lightest = std::max(lightest, qGray(pixel.rgb()));
                }
            }
        }
        // The ink stands out of the card: dark text on light, light text on dark.
        if (c.scheme == ColorScheme::light)
            EXPECT_LT(darkest, 100);
        else
            EXPECT_GT(lightest, 155);
    }
    // The theme is shared by the whole process, so the last scheme of the loop would otherwise
    // carry over. The loop uses EXPECT checks, which do not return early, so this line is reached
    // after a failed one too.
    AppTheme::shared().setColorScheme(ColorScheme::light);
}

TEST(UIKitAccentCallout, ALongRowBodyWrapsAndMakesTheCalloutTaller)
{
    // Both callouts get the same rows except for the second body, so a difference in height can
    // come from that body alone.
    auto callout = [](const QString &body) {
        return std::make_unique<OnboardingAccentCallout>(QList<OnboardingAccentCallout::Row> {
            { AppIcon::gear, AppColor::accent(), QStringLiteral("Settings"), QStringLiteral("Open them any time.") },
            { AppIcon::bell, AppColor::yellow(), QStringLiteral("Alerts"), body },
        });
    };
    const QString longBody = QStringLiteral("A body long enough to need several lines at this width, ").repeated(6);
    auto shortOne = callout(QStringLiteral("Short."));
    auto longOne = callout(longBody);
    EXPECT_EQ(longOne->findChildren<OnboardingIconTile *>().size(), 2);
    EXPECT_TRUE(labelTexts(*longOne).contains(longBody)); // never shortened
    // The heights compared below depend on the width only if the layout supports height for width,
    // so the test stops here if it does not.
    ASSERT_TRUE(longOne->layout()->hasHeightForWidth());
    const int width = 320;
    // The margin of 40 asks for clear growth through wrapping; a difference of a pixel or two is
    // not enough.
    EXPECT_GT(longOne->layout()->totalHeightForWidth(width), shortOne->layout()->totalHeightForWidth(width) + 40);
}

TEST(UIKitAccentCallout, DrawsTheWashOnItsMaterialWithAnAccentOutline)
{
    AppTheme::shared().setColorScheme(ColorScheme::light);
    OnboardingAccentCallout callout(QString(), std::nullopt, AppColor::accent());
    const QImage image = render(callout, QSize(120, 60));
    // Inside: the wash over the translucent material, nothing else.
    QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
    // The expected colour is mixed in a single pixel of the same premultiplied format and in the
    // same order, material first and wash on top. Rounding then matches, and the comparison can be
    // exact.
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.fillRect(expected.rect(), OnboardingAccentCallout::fillUnderWash(ColorScheme::light));
        painter.fillRect(expected.rect(), AppColor::primaryWash(ColorScheme::light));
    }
    // The middle of the 120 × 60 card, away from outline and corners. The callout has no text and
    // no tile, so nothing else is drawn there.
    EXPECT_EQ(image.pixel(60, 30), expected.pixel(0, 0));
    // The outline lies inside the shape, on its outermost row of pixels.
    const QColor edge = QColor::fromRgba(image.pixel(60, 0));
    const QColor inside = QColor::fromRgba(image.pixel(60, 2));
    EXPECT_NE(edge, inside);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // rounded corner
}

TEST(UIKitIconTile, OutlinesInItsColourAndKeepsTheSymbolsOwnColours)
{
    // Pure blue has no red or green in it, which keeps the outline apart from the green symbol.
    const QColor tileColour(0, 0, 255);
    OnboardingIconTile tile(AppIcon::checkmark, tileColour);
    EXPECT_EQ(tile.size(), QSize(36, 36));
    const QImage image = render(tile, tile.size(), 2);
    // The outline on the top edge: the tile's colour at 0.3.
    const QColor edge = QColor::fromRgba(image.pixel(36, 0));
    // 0.3 × 255 is 76.5, rounded to 77.
    EXPECT_NEAR(edge.alpha(), 77, 6);
    EXPECT_GT(edge.blue(), 50);
    EXPECT_EQ(edge.red(), 0);
    // The 20 px symbol in the middle keeps its green.
    int symbolPixels = 0;
    // Asked from the icon itself, so the check follows the icon's own colour and not the tile's.
    const QColor green = appIconPrimaryColor(AppIcon::checkmark);
    // A 20 px symbol centred in the 36 px tile starts at (36 − 20) / 2 = 8 and ends at 28, which
    // is 16 to 56 in device pixels.
    for (int y = 16; y < 56; ++y)
        for (int x = 16; x < 56; ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255 && qAbs(qGreen(p) - green.green()) < 8 && qAbs(qRed(p) - green.red()) < 8)
                ++symbolPixels;
        }
    EXPECT_GT(symbolPixels, 20);
    // Device pixel (4, 36) is logical (2, 18): past the outline and left of the symbol, which
    // starts at 8.
    EXPECT_EQ(image.pixel(4, 36), 0u); // between outline and symbol: empty
}

TEST(UIKitGlassCard, InsetsItsContentOnTheTintedSurface)
{
    auto *content = new QLabel(QStringLiteral("content"));
    OnboardingGlassCard card(content);
    EXPECT_EQ(card.content(), content);
    EXPECT_EQ(card.layout()->contentsMargins(), QMargins(12, 12, 12, 12));
    // Hidden so that its text cannot land on the centre pixel read below.
    content->hide();
    const QImage image = render(card, QSize(100, 60));
    // 0.06 × 255 is 15.3, so the tint alone gives an alpha of about 15.
    EXPECT_NEAR(qAlpha(image.pixel(50, 30)), qRound(255 * 0.06), 1);
    const AppStroke stroke = AppStroke::accent();
    EXPECT_GT(qAlpha(image.pixel(50, 0)), qAlpha(image.pixel(50, 30)));
    EXPECT_NEAR(qAlpha(image.pixel(50, 0)), qRound(255 * stroke.color.alphaF()), 20);
}

TEST(UIKitFinePrint, SmallAccentTextAsGiven)
{
    OnboardingFinePrint print(QStringLiteral("You can change this <i>later</i>."));
    EXPECT_EQ(print.text(), QStringLiteral("You can change this <i>later</i>."));
    EXPECT_EQ(print.textFormat(), Qt::PlainText);
    EXPECT_TRUE(print.wordWrap());
    // The alignment value also carries vertical flags, which the mask removes before comparing.
    EXPECT_EQ(print.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(print.contentsMargins().top(), 4);
    EXPECT_EQ(print.palette().color(QPalette::WindowText), AppColor::accent());
    EXPECT_EQ(print.font(), AppFont::caption2Semibold());
}

// One row of the focus table: the context set before the title is shown, the one set afterwards,
// and whether the title holds focus after each of the two steps. An empty context means that no
// step is known.
struct TitleCase {
    const char *name;
    std::optional<OnboardingStepFocusContext> atShow;
    std::optional<OnboardingStepFocusContext> later;
    bool focusedAtShow;
    bool focusedLater;
};

class UIKitOnboardingTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(UIKitOnboardingTitle, TakesFocusOnlyWhenItsStepIsShown)
{
    const TitleCase &c = GetParam();
    QLabel title(QStringLiteral("Welcome to Tessaly"));
    OnboardingTitleModifier *modifier = OnboardingTitleModifier::apply(&title);
    int taken = 0;
    QObject::connect(modifier, &OnboardingTitleModifier::accessibilityFocusTaken, [&] { ++taken; });
    // Set while the title is still hidden: the context alone must not take focus, even when it
    // names the current step.
    modifier->setStepFocusContext(c.atShow);
    EXPECT_FALSE(modifier->hasAccessibilityFocus()) << "nothing before the title is shown";
    title.show();
    EXPECT_EQ(modifier->hasAccessibilityFocus(), c.focusedAtShow);
    modifier->setStepFocusContext(c.later);
    EXPECT_EQ(modifier->hasAccessibilityFocus(), c.focusedLater);
    // Counts the times focus is taken, not whether it is held. A later context adds one only if it
    // differs from the first and is current: otherStepThenOwn gives 0 + 1, and ownStepThenNext
    // gives 1 + 0 although focus is still held at the end.
    EXPECT_EQ(taken, int(c.focusedAtShow) + int(c.later != c.atShow && c.later && c.later->isCurrent()));
}

// The case names become part of the test names, so they have to be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UIKitOnboardingTitle,
    ::testing::Values(TitleCase { "noContext", std::nullopt, std::nullopt, false, false },
        TitleCase { "otherStepThenOtherStep", OnboardingStepFocusContext { 0, 2 }, OnboardingStepFocusContext { 1, 2 },
            false, false },
        TitleCase { "otherStepThenOwn", OnboardingStepFocusContext { 1, 2 }, OnboardingStepFocusContext { 2, 2 },
            false, true },
        // Focus is never taken away here: moving on leaves it to the next title.
        TitleCase { "ownStepThenNext", OnboardingStepFocusContext { 2, 2 }, OnboardingStepFocusContext { 3, 2 },
            true, true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UIKitOnboardingTitleShape, TwoWrappedLinesReadAsAHeading)
{
    QLabel title(QStringLiteral("A <b>title</b>"));
    OnboardingTitleModifier::apply(&title);
    EXPECT_TRUE(title.wordWrap());
    EXPECT_EQ(title.textFormat(), Qt::PlainText);
    // The height is capped at two line spacings, so a longer title cannot push the content below
    // it further down.
    EXPECT_EQ(title.maximumHeight(), 2 * title.fontMetrics().lineSpacing());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&title);
    ASSERT_NE(accessible, nullptr);
    // A QLabel reports itself as static text by default, so the heading role has to come from the
    // modifier.
    EXPECT_EQ(accessible->role(), QAccessible::Heading);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("A <b>title</b>"));
}

TEST(UIKitOnboardingLayout, ActionsAtMost260WideAndStepsAtMost560WideInA32Frame)
{
    auto *button = new QPushButton(QStringLiteral("Continue"));
    std::unique_ptr<QWidget> row(OnboardingActionWidthModifier::wrap(button));
    row->resize(600, 40);
    row->show();
    // Applies the layout at once. Otherwise the new geometry could wait for a layout event, and no
    // event loop runs here.
    row->layout()->activate();
    EXPECT_EQ(button->width(), 260);
    EXPECT_EQ(button->x(), (600 - 260) / 2);

    auto *content = new QWidget;
    content->setFixedHeight(50);
    std::unique_ptr<QWidget> step(OnboardingStepContainerModifier::wrap(content));
    step->resize(800, 500);
    step->show();
    step->layout()->activate();
    // The 560 px column is centred at x = 120 and starts 32 from the top. The content keeps its
    // height of 50 although the step is 500 tall.
    EXPECT_EQ(content->geometry(), QRect((800 - 560) / 2, 32, 560, 50));
    step->resize(300, 500);
    step->layout()->activate();
    // Below the maximum the frame decides: 300 − 2 × 32 leaves a width of 236.
    EXPECT_EQ(content->geometry(), QRect(32, 32, 300 - 64, 50));
}

} // namespace
} // namespace tessaly
