// How the onboarding pages look at the window's size: every page's content fits without a
// scroll bar beside it (the artwork gives way first), a content that does not fit still scrolls,
// and every slide's artwork draws a picture in light and dark, at any device pixel ratio.

#include "Platform/Appearance/FakeMotionPreferenceSource.h"
#include "ShellTestSupport.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingFlow.h"
#include "tessaly/Onboarding/OnboardingPageDots.h"
#include "tessaly/UIKit/OnboardingStepLayout.h"
#include "tessaly/Onboarding/OnboardingWindow.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/CallToActionButton.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/KeptDrawing.h"
#include "tessaly/UIKit/OnboardingArtwork.h"
#include "tessaly/UIKit/OnboardingSlide.h"
#include "tessaly/UIKit/WrappedLabel.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QTest>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test::shell;
using K = OnboardingStepKind;

namespace {

// Handling one event can post others, such as a layout request that leads to a resize and then a
// repaint, so the queue is run several times before a test reads geometry or visibility.
void settle()
{
    for (int round = 0; round < 5; ++round)
        QApplication::processEvents();
}

// Distinct colours of an image: a blank or single-colour area has one or two.
int colourCount(const QImage &image)
{
    QSet<QRgb> seen;
    // Every second pixel of every second row is enough to tell a picture from a flat area. Rows
    // are read as raw QRgb values, so the image must have 32 bits per pixel, as the
    // ARGB32_Premultiplied images of these tests do.
    for (int y = 0; y < image.height(); y += 2) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(line[x]);
    }
    return int(seen.size());
}

// Averages the lightness of every fourth pixel in both directions. The image must have at least
// one pixel, since the sum is divided by the number of samples.
qreal meanLightness(const QImage &image)
{
    qreal sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor pixel = image.pixelColor(x, y);
            // Weighting by alpha makes a transparent pixel count as black: white at half alpha
            // adds about 0.5, and a fully clear pixel adds 0 while still being counted.
            sum += pixel.lightnessF() * pixel.alphaF();
            ++count;
        }
    }
    return sum / count;
}

// Paints one scene into an image of 432 by 243 logical pixels. The image holds that size times the
// ratio, so a ratio of 2 gives 864 by 486 real pixels.
QImage rendered(const QString &name, ColorScheme scheme, qreal ratio)
{
    const QSizeF size(432, 243);
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that the painter works in logical coordinates and the
    // same target rectangle fills the frame at any ratio.
    image.setDevicePixelRatio(ratio);
    // Over the window's own colour, as the slide shows it.
    image.fill(AppColor::background(scheme));
    QPainter painter(&image);
    OnboardingArtwork::paint(painter, name, QRectF(QPointF(0, 0), size), scheme);
    painter.end();
    return image;
}

} // namespace

// Walks the real window through the whole desktop flow, one page per round, and checks the layout
// of each page after its events have settled.
TEST(OnboardingPagesLook, NoPageOfTheWindowNeedsAScrollBarAndTheArtworkShows)
{
    TemporarySettings file;
    auto settings = file.make();
    FakeMotionPreferenceSource still(true);
    OnboardingPageServices services;
    services.motion = &still;
    services.defaults = &file.file;
    // The window gets a plain pointer to the engine, and the services point at the fakes above.
    // All of these are declared before the window, so they are destroyed after it; keep that
    // order.
    auto engine = OnboardingEngine::makeDesktop(*settings, true, false, {}, {});
    OnboardingWindow window;
    window.setEngine(engine.get(), services);
    window.show();
    for (;;) {
        settle();
        const QString step = OnboardingSteps::name(engine->currentStep());
        SCOPED_TRACE(step.toStdString());
        // A page is its step layout, or holds it.
        QList<OnboardingStepLayout *> layouts = window.currentPage()->findChildren<OnboardingStepLayout *>();
        // findChildren does not return the object it is called on, so a page that is itself the
        // step layout has to be added by hand.
        if (auto *own = qobject_cast<OnboardingStepLayout *>(window.currentPage()))
            layouts.prepend(own);
        // The screen recording page is left out of the layout checks, but the walk still passes
        // through it to reach the pages behind it.
        if (engine->currentStep() != K::screenRecording) {
            // An assertion that ends the test, because front() below needs a list that is not
            // empty.
            ASSERT_EQ(layouts.size(), 1);
            OnboardingStepLayout *layout = layouts.front();
            // The content fits: it is not even put in a scroll area.
            EXPECT_EQ(layout->scrollArea(), nullptr);
            EXPECT_TRUE(layout->artwork()->isVisible());
            EXPECT_GE(layout->artwork()->geometry().height(), OnboardingStepLayout::smallestArtwork);
        }
        // Asked after the checks and before advancing, so the last page is checked as well and the
        // engine is never told to go past it.
        if (engine->isLast())
            break;
        engine->advance();
    }
}

// Checks the height calculation alone, without widgets. The artwork gets what the page has left
// after content and actions, capped at its natural height, and nothing at all when that is less
// than the smallest height of 64.
TEST(OnboardingPagesLook, TheArtworkGivesWayToTheContentBeforeItScrolls)
{
    struct Case {
        const char *name;
        int page, content, actions, natural;
        int artwork;
    };
    // What is left in each case: 520 - 150 - 64 = 306, capped at 267; 520 - 250 - 64 = 206; 520 -
    // 392 - 64 = 64, exactly the limit and still shown; 520 - 400 - 64 = 56, below the limit and
    // so 0; 520 - 700 - 64 = -244, which must give 0 and not a negative height.
    const Case cases[] = {
        { "room for all", 520, 150, 64, 267, 267 },
        { "shrinks to what is left", 520, 250, 64, 267, 206 },
        { "just the smallest", 520, 392, 64, 267, 64 },
        { "too small to show: left out", 520, 400, 64, 267, 0 },
        { "content taller than the page", 520, 700, 64, 267, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            OnboardingStepLayout::artworkHeight(c.page, c.content, c.actions, c.natural, 64), c.artwork);
    }
}

// Builds a step layout by hand and brings it to overflow in three ways: too much content at the
// start, longer texts after showing, or a larger font after showing. The last two prove that the
// page decides again when its content changes, not just when it is built.
TEST(OnboardingPagesLook, AContentThatDoesNotFitScrollsAndEveryPartStaysReachable)
{
    enum class Change { none, taller, largerText };
    struct Case {
        const char *name;
        int paragraphs;
        Change change;
    };
    const Case cases[] = {
        { "too tall from the start", 40, Change::none },
        { "grows past the page once shown", 2, Change::taller },
        { "large text", 6, Change::largerText },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        // A fixed size keeps the window from growing along with its content. Without it the layout
        // could make room for everything and nothing would ever need to scroll.
        window.setFixedSize(OnboardingFlow::contentSize);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *content = new QWidget;
        QVBoxLayout *column = OnboardingStepLayout::column(content);
        QList<QLabel *> paragraphs;
        for (int i = 0; i < c.paragraphs; ++i) {
            paragraphs << new WrappedLabel(
                QStringLiteral("Paragraph %1: a text long enough to wrap over a few lines of the column.").arg(i),
                content);
            column->addWidget(paragraphs.back());
        }
        auto *action = new QPushButton(QStringLiteral("Continue"));
        auto *page = new OnboardingStepLayout(QStringLiteral("onb-slide-welcome"), content, action, true, &window);
        layout->addWidget(page);
        window.show();
        settle();
        // The cases that change later must start without a scroll area and with the artwork
        // showing, otherwise the checks further down would hold without the page having reacted to
        // anything.
        if (c.change != Change::none) {
            EXPECT_EQ(page->scrollArea(), nullptr) << "it fits before the change";
            EXPECT_TRUE(page->artwork()->isVisible());
        }
        if (c.change == Change::taller) {
            for (QLabel *label : std::as_const(paragraphs))
                label->setText(label->text().repeated(40));
        } else if (c.change == Change::largerText) {
            // The font is set on the content widget and reaches the labels through Qt's font
            // inheritance, so no label is told directly.
            QFont font = content->font();
            font.setPointSizeF(font.pointSizeF() * 3);
            content->setFont(font);
        }
        // The move into a scroll area happens while events are handled, so the test waits for it.
        // scrollArea() is null until then, which is why it is tested before the bar is asked for.
        // Failing here ends the test, so the pointers below are valid.
        ASSERT_TRUE(test::processEventsUntil([&] {
            return page->scrollArea() && page->scrollArea()->verticalScrollBar()->isVisible();
        }));
        QScrollArea *scroll = page->scrollArea();
        QScrollBar *bar = scroll->verticalScrollBar();
        EXPECT_FALSE(page->artwork()->isVisible()) << "the artwork gives way before the content scrolls";
        EXPECT_TRUE(scroll->widget()->isAncestorOf(content));
        EXPECT_TRUE(content->isVisible());
        EXPECT_TRUE(action->isVisible()) << "the actions stay below the scrolling content";
        EXPECT_GT(bar->maximum(), 0);
        // The scroll bar runs through the whole content, and scrolled to its end the content's
        // last paragraph is not cut off below.
        QWidget *inner = scroll->widget();
        // The range must be exactly the hidden part: an inner widget 900 high in a viewport of 400
        // gives a maximum of 500. A smaller range would leave the end out of reach, a larger one
        // would scroll into empty space.
        EXPECT_EQ(bar->maximum(), inner->height() - scroll->viewport()->height());
        QLabel *last = paragraphs.back();
        // Measures the lower edge of the last label in the inner widget's coordinates. This
        // catches an inner widget that is shorter than the texts in it, which the range check
        // above cannot see.
        EXPECT_LE(last->mapTo(inner, QPoint(0, last->height())).y(), inner->height());
        bar->setValue(bar->maximum());
        settle();
        EXPECT_LE(last->mapTo(scroll->viewport(), QPoint(0, last->height())).y(), scroll->viewport()->height());
    }
}

// Covers the other way a page can be built: its texts are direct children of the page and
// content() is null. On overflow the page has to gather them into a content widget before it can
// scroll them.
TEST(OnboardingPagesLook, AContentLaidOutOnThePageItselfMovesIntoAScrollAreaInItsOrderOnceItDoesNotFit)
{
    TemporarySettings file;
    auto settings = file.make();
    OnboardingPageServices services;
    services.defaults = &file.file;
    auto engine = OnboardingEngine::makeDesktop(*settings, true, false, {}, {});
    OnboardingWindow window;
    window.setEngine(engine.get(), services);
    window.show();
    settle();
    // The welcome page lays its texts out on itself, with no widget holding them.
    auto *page = qobject_cast<OnboardingStepLayout *>(window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->scrollArea(), nullptr);
    EXPECT_EQ(page->content(), nullptr);
    QList<QWidget *> texts;
    // Collects the texts as the page's direct child widgets, leaving out the artwork and the push
    // buttons. The cast gives null for children that are no widgets, such as layouts. The order of
    // children() is kept, as it is compared after the move.
    for (QObject *child : page->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget != page->artwork() && !qobject_cast<QPushButton *>(widget))
            texts << widget;
    }
    ASSERT_EQ(texts.size(), 4) << "title, subtitle and two callouts";
    QPushButton *action = window.defaultButton();
    ASSERT_NE(action, nullptr);

    // The title and the callouts keep sizes of their own: the subtitle alone grows, a lot.
    QFont font = page->font();
    font.setPointSizeF(font.pointSizeF() * 8);
    page->setFont(font);
    // As above, the scroll area appears during event handling. Once this holds, content() must no
    // longer be null.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return page->scrollArea() && page->scrollArea()->verticalScrollBar()->isVisible();
    }));
    QScrollArea *scroll = page->scrollArea();
    ASSERT_NE(page->content(), nullptr);
    EXPECT_TRUE(scroll->widget()->isAncestorOf(page->content()));
    EXPECT_FALSE(page->artwork()->isVisible()) << "the artwork gives way before the content scrolls";
    // The texts moved in their order (as the keyboard and screen readers meet them), all shown.
    QList<QWidget *> moved;
    for (QObject *child : page->content()->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            moved << widget;
    }
    // The lists hold pointers, so this demands the very same widgets in the same order, not copies
    // of them. Moving a widget to a new parent puts it at the end of that parent's children, so
    // the order here shows the order in which they were moved.
    EXPECT_EQ(moved, texts);
    for (QWidget *text : std::as_const(texts))
        EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(action->isVisible()) << "the actions stay below the scrolling content";
    // Together with the visibility check, this shows that the button was left outside the
    // scrolling part, so it stays in view at any scroll position and is still the window's default
    // button.
    EXPECT_FALSE(scroll->isAncestorOf(action));
    EXPECT_EQ(window.defaultButton(), action);
}

TEST(OnboardingPagesLook, EverySlideDrawsItsPictureInLightAndDarkAtAnyPixelRatio)
{
    // A new slide needs its name in this list to be covered, since the test does not ask the
    // artwork which scenes it has.
    const char *names[] = { "onb-slide-welcome", "onb-slide-privacy", "onb-slide-search",
        "onb-slide-shortcuts", "onb-slide-recent-panel", "onb-slide-import-folder", "onb-slide-diagnostics",
        "onb-slide-disable-shortcuts", "onb-slide-done" };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const QString slide = QString::fromLatin1(name);
        EXPECT_TRUE(OnboardingArtwork::hasScene(slide));
        const QImage light = rendered(slide, ColorScheme::light, 1);
        const QImage dark = rendered(slide, ColorScheme::dark, 1);
        // A picture, not an empty light area.
        EXPECT_GT(colourCount(light), 8);
        EXPECT_GT(colourCount(dark), 8);
        // Both pictures are painted over their own scheme's background, so this compares whole
        // frames, scene and ground together.
        EXPECT_LT(meanLightness(dark), meanLightness(light)) << "the dark picture is no darker";
        // At twice the pixels the scene covers the same share of the frame.
        const QImage sharp = rendered(slide, ColorScheme::light, 2);
        EXPECT_EQ(sharp.size(), light.size() * 2);
        const QImage scaled = sharp.scaled(light.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_NEAR(meanLightness(scaled), meanLightness(light), 0.03);
    }
    EXPECT_FALSE(OnboardingArtwork::hasScene(QStringLiteral("onb-slide-unknown")));
}

// Renders the slide widget itself over a dark ground, to show that it paints for the current
// scheme and leaves the area around its artwork untouched.
TEST(OnboardingPagesLook, TheSlideFollowsTheSchemeInsteadOfAWhiteBackdrop)
{
    OnboardingSlide slide(QStringLiteral("onb-slide-welcome"), OnboardingStepLayout::artworkInset);
    slide.resize(480, slide.heightForWidth(480));
    QImage image(slide.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(AppColor::background(ColorScheme::dark));
    // The theme is shared by the whole process. The scheme is put back right after rendering and
    // before any check, so that the tests that follow find it as it was.
    const ColorScheme before = AppTheme::shared().colorScheme();
    AppTheme::shared().setColorScheme(ColorScheme::dark);
    // With DrawChildren as the only flag, Qt does not paint the widget's window background first.
    // What shows around the artwork is therefore the colour the image was filled with, unless the
    // slide paints over it.
    slide.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    AppTheme::shared().setColorScheme(before);
    // The strip above the artwork and its margins stay the window's own colour.
    EXPECT_EQ(image.pixelColor(4, 4), AppColor::background(ColorScheme::dark));
    EXPECT_LT(meanLightness(image), 0.4);
}

// Each step changes one thing that affects the height and asks for the same width again, so an
// answer kept from before the change would show up as a height that did not move.
TEST(OnboardingPagesLook, AWrappedLabelMeasuresANewTextOrFontAgain)
{
    WrappedLabel label(QStringLiteral("Short."));
    const int oneLine = label.heightForWidth(200);
    // The same question twice must give the same answer, whether it is measured or remembered.
    EXPECT_EQ(label.heightForWidth(200), oneLine);
    label.setText(
        QStringLiteral("A much longer text that cannot fit on one line of two hundred pixels, so it wraps "
                       "over several lines."));
    const int several = label.heightForWidth(200);
    EXPECT_GT(several, oneLine);
    // Same text, other width: a height remembered for 200 must not be given out for 100, where the
    // text wraps into more lines.
    EXPECT_GT(label.heightForWidth(100), several);
    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    label.setFont(larger);
    const int larger200 = label.heightForWidth(200);
    EXPECT_GT(larger200, several);
    // Margins and the hints are asked again too, not answered from the label's latest answers.
    const QSize hint = label.sizeHint();
    label.setMargin(20);
    EXPECT_GT(label.heightForWidth(200), larger200);
    EXPECT_GT(label.sizeHint().height(), hint.height());
    label.setText(QStringLiteral("Short."));
    // The way back counts too. One line at the doubled font with its margins is still lower than
    // the long text wrapped at that font, so the height has to shrink.
    EXPECT_LT(label.heightForWidth(200), larger200);
}

// Compares the label with a plain QLabel pixel by pixel. The cases vary what decides where the
// lines land: alignment, font size, margin, a box too short for its text, a word wider than the
// label, and explicit line breaks with an empty line.
TEST(OnboardingPagesLook, AWrappedLabelPaintsItsKeptLayoutAsQLabelPaintsTheText)
{
    struct Case {
        const char *name;
        QString text;
        Qt::Alignment alignment;
        qreal pointScale;
        QSize size;
        int margin;
    };
    const QString paragraph = QStringLiteral(
        "Tessaly has no servers of its own. Text recognition happens entirely on your device, and its "
        "results sync — like your screenshots — only through your private sync service.");
    const Case cases[] = {
        { "title", QStringLiteral("Tessaly"), Qt::AlignHCenter, 1.6, { 440, 60 }, 0 },
        { "centredParagraph", paragraph, Qt::AlignHCenter, 1, { 300, 120 }, 0 },
        { "leftTop", paragraph, Qt::AlignLeft | Qt::AlignTop, 1, { 260, 140 }, 3 },
        { "verticallyCentred", paragraph, Qt::AlignLeft | Qt::AlignVCenter, 1, { 420, 90 }, 0 },
        { "tooShort", paragraph, Qt::AlignHCenter | Qt::AlignVCenter, 1, { 200, 40 }, 0 },
        { "longWord", QStringLiteral("Aword-far-too-long-for-its-narrow-label-to-hold"), Qt::AlignHCenter, 1,
            { 120, 60 }, 0 },
        { "lineBreaks", QStringLiteral("First line\nsecond line\n\nafter a gap"), Qt::AlignLeft, 1, { 200, 120 },
            0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLabel reference;
        WrappedLabel label;
        // Both labels are set up through the same QLabel pointer in one loop, so a setting added
        // here cannot reach just one of them.
        for (QLabel *each : { &reference, static_cast<QLabel *>(&label) }) {
            each->setTextFormat(Qt::PlainText);
            each->setWordWrap(true);
            each->setText(c.text);
            each->setAlignment(c.alignment);
            each->setMargin(c.margin);
            QFont font = each->font();
            font.setPointSizeF(font.pointSizeF() * c.pointScale);
            each->setFont(font);
            each->resize(c.size);
        }
        for (const qreal ratio : { 1.0, 2.0 }) {
            const auto render = [&c, ratio](QWidget &widget) {
                QImage image(c.size * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::white);
                widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                return image;
            };
            const QImage expected = render(reference);
            // Black text on white with smoothed edges has more than two colours. Without this
            // check two blank images would compare as equal and the case would prove nothing.
            ASSERT_GT(colourCount(expected), 2) << "the text shows";
            EXPECT_EQ(render(label), expected) << "at ratio " << ratio;
            // The second rendering follows without any change to the label, so it takes the path
            // that reuses the layout. The next ratio then uses the same label again, which shows
            // that the kept layout does not depend on the ratio it was first painted at.
            EXPECT_EQ(render(label), expected) << "painted again from the kept layout at ratio " << ratio;
        }
    }
}

TEST(OnboardingPagesLook, AMainButtonAsksTheSizeAPlainButtonOfTheSameTextFontAndLookWould)
{
    struct Case {
        const char *name;
        QString text;
        qreal fontScale;
        bool isDefault;
        bool flat;
    };
    // The first two cases are identical, so the second can be answered from what the first
    // measured. The later ones each change one property from the first: an answer remembered by
    // text alone, for example, would give the doubled font or the flat button a wrong size.
    const Case cases[] = {
        { "plain", QStringLiteral("Continue"), 1, false, false },
        { "the same again", QStringLiteral("Continue"), 1, false, false },
        { "default", QStringLiteral("Continue"), 1, true, false },
        { "larger text", QStringLiteral("Continue"), 2, false, false },
        { "another text", QStringLiteral("Open System Settings and come back here"), 1, false, false },
        { "flat", QStringLiteral("Continue"), 1, false, true },
        { "no text", QString(), 1, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CallToActionButton main(c.text);
        QPushButton plain(c.text);
        for (QPushButton *button : { static_cast<QPushButton *>(&main), &plain }) {
            QFont font = button->font();
            font.setPointSizeF(font.pointSizeF() * c.fontScale);
            button->setFont(font);
            button->setDefault(c.isDefault);
            button->setFlat(c.flat);
        }
        EXPECT_EQ(main.sizeHint(), plain.sizeHint());
        EXPECT_EQ(main.minimumSizeHint(), plain.minimumSizeHint());
        // A text set later is measured for itself.
        main.setText(c.text + QStringLiteral(" and more"));
        plain.setText(c.text + QStringLiteral(" and more"));
        EXPECT_EQ(main.sizeHint(), plain.sizeHint());
    }
}

// Opens the window twice with a new engine and new buttons, and compares the identity of the
// palettes they paint with, not just their colours. The list holds palettes by value, so they
// outlive the windows they came from.
TEST(OnboardingPagesLook, MainButtonsOfEachOpeningPaintWithOnePaletteForTheSameColours)
{
    TemporarySettings file;
    auto settings = file.make();
    OnboardingPageServices services;
    services.defaults = &file.file;
    QList<QPalette> painted;
    for (int opening = 0; opening < 2; ++opening) {
        auto engine = OnboardingEngine::makeDesktop(*settings, false, false, {}, {});
        OnboardingWindow window;
        window.setEngine(engine.get(), services);
        auto *button = qobject_cast<CallToActionButton *>(window.defaultButton());
        ASSERT_NE(button, nullptr);
        painted << CallToActionButton::sharedPalette(button->palette());
        // Takes the engine away from the window while both still exist, before the next opening
        // starts with its own pair.
        window.setEngine(nullptr, services);
    }
    // The style keeps a button's bevel under its palette's identity: the same colours must come
    // out as the same palette, or each opening draws the bevel again.
    EXPECT_EQ(painted[0].cacheKey(), painted[1].cacheKey());
    // The reverse must hold as well: a palette with one other colour gets a different key and
    // keeps its own colour, so sharing never swaps one look for another.
    QPalette other = painted[0];
    other.setColor(QPalette::Button, Qt::darkGreen);
    EXPECT_NE(CallToActionButton::sharedPalette(other).cacheKey(), painted[0].cacheKey());
    EXPECT_EQ(CallToActionButton::sharedPalette(other).color(QPalette::Button), QColor(Qt::darkGreen));
    // The current colour group is a state of the palette beside its colours. An inactive palette
    // must come back inactive, even though a palette with the same colours was shared before as
    // active.
    QPalette inactive = painted[0];
    inactive.setCurrentColorGroup(QPalette::Inactive);
    EXPECT_EQ(CallToActionButton::sharedPalette(inactive).currentColorGroup(), QPalette::Inactive);
}

TEST(OnboardingPagesLook, ThePageDotsShowTheCurrentStepAfterEachMove)
{
    OnboardingPageDots dots;
    dots.setState(8, 0);
    // The widget is made 40 wider and 8 higher than it asks for, so the row must be centred in it:
    // the first dot starts 20 from the left edge instead of at 0.
    dots.resize(dots.sizeHint() + QSize(40, 8));
    // Repeats the row's geometry to find a pixel inside a dot. The current dot has a width of its
    // own, so every dot after it is shifted. With step 3 current, dot 3 starts at 20 plus three
    // inactive widths and three spacings, and its centre is half an active width further on.
    const auto centreOfDot = [&dots](int index) {
        const QSize natural = dots.sizeHint();
        int x = (dots.width() - natural.width()) / 2;
        for (int i = 0; i < index; ++i)
            x += (i == dots.currentIndex() ? OnboardingPageDots::activeDotWidth : OnboardingPageDots::inactiveDotWidth)
                + OnboardingPageDots::spacing;
        const int slot = index == dots.currentIndex() ? OnboardingPageDots::activeDotWidth
                                                      : OnboardingPageDots::inactiveDotWidth;
        return QPoint(x + slot / 2, dots.height() / 2);
    };
    const auto render = [&dots] {
        QImage image(dots.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        dots.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QColor accent = AppColor::accent();
    // The first, a middle and the last step. The widget is reused, so each round also shows that
    // the earlier highlight is gone.
    for (int current : { 0, 3, 7 }) {
        SCOPED_TRACE(current);
        dots.setState(8, current);
        const QImage image = render();
        EXPECT_EQ(image.pixelColor(centreOfDot(current)).rgb(), accent.rgb());
        // Any dot but the current one will do. It must be neither the accent colour nor white,
        // which proves that the dot is drawn at all and not merely left out.
        const int other = current == 0 ? 1 : 0;
        EXPECT_NE(image.pixelColor(centreOfDot(other)).rgb(), accent.rgb());
        EXPECT_NE(image.pixelColor(centreOfDot(other)).rgb(), QColor(Qt::white).rgb());
    }
}

TEST(OnboardingPagesLook, AKeptDrawingIsDrawnOncePerKeySizeAndRatio)
{
    // Counts how often the drawing function really runs; a picture that was kept is returned
    // without calling it.
    int drawn = 0;
    const auto draw = [&drawn](QPainter &painter) {
        ++drawn;
        painter.fillRect(QRectF(0, 0, 4, 4), Qt::red);
    };
    // The key belongs to this test alone. A picture already kept under the same key, size and
    // ratio would be returned at once and the first count would be 0.
    const QString key = QStringLiteral("tessaly-test/kept-drawing");
    const QPixmap first = KeptDrawing::get(key, QSizeF(20, 10), 1, draw);
    const QPixmap again = KeptDrawing::get(key, QSizeF(20, 10), 1, draw);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(again.cacheKey(), first.cacheKey());
    const QPixmap sharp = KeptDrawing::get(key, QSizeF(20, 10), 2, draw);
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(sharp.size(), QSize(40, 20));
    EXPECT_EQ(sharp.devicePixelRatio(), 2);
    // 20 by 10 at ratio 2 and 40 by 20 at ratio 1 both have 40 by 20 real pixels, but they are
    // drawn at different scales. Keeping pictures by pixel size alone would mix them up.
    KeptDrawing::get(key, QSizeF(40, 20), 1, draw); // as many pixels, another picture
    EXPECT_EQ(drawn, 3);
}

TEST(OnboardingPagesLook, AKeptDrawingOnAnOpaqueGroundIsTheTransparentOneLaidOnIt)
{
    // The half-transparent ellipse is faded on its right part by DestinationIn, which scales the
    // alpha already there. Drawn straight onto the ground, that step would cut into the ground as
    // well, so the picture has to be finished on a clear image first and then laid on the colour.
    const auto draw = [](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 120, 220, 140));
        painter.drawEllipse(QRectF(1.5, 1.5, 15, 7));
        // A picture that cuts into its own alpha, as the artwork's fade does.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(QRectF(10, 0, 10, 10), QColor(0, 0, 0, 90));
    };
    const QString key = QStringLiteral("tessaly-test/kept-on-ground");
    struct Case {
        const char *name;
        QColor ground;
        qreal ratio;
    };
    const Case cases[] = {
        { "light", AppColor::background(ColorScheme::light), 1 },
        { "dark", AppColor::background(ColorScheme::dark), 1 },
        { "dark at twice the pixels", AppColor::background(ColorScheme::dark), 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPixmap transparent = KeptDrawing::get(key, QSizeF(20, 10), c.ratio, draw);
        // Same key, size and ratio as the transparent picture, so the ground has to be part of
        // what tells kept pictures apart.
        const QPixmap opaque = KeptDrawing::get(key, QSizeF(20, 10), c.ratio, c.ground, draw);
        EXPECT_TRUE(transparent.hasAlphaChannel());
        EXPECT_FALSE(opaque.hasAlphaChannel());
        EXPECT_EQ(opaque.devicePixelRatio(), c.ratio);
        // The expected result is built by hand: the ground colour first, then the transparent
        // picture over it. The ratio is set so that the picture lands on the image pixel for
        // pixel.
        QImage blended(transparent.size(), QImage::Format_RGB32);
        blended.setDevicePixelRatio(c.ratio);
        blended.fill(c.ground);
        QPainter painter(&blended);
        painter.drawImage(0, 0, transparent.toImage());
        painter.end();
        // A pixmap may hand out its image in another format, so it is converted first and the
        // comparison is about the pixels.
        EXPECT_EQ(opaque.toImage().convertToFormat(QImage::Format_RGB32), blended);
    }
    // A ground that lets through what is under it is no ground: the transparent picture.
    EXPECT_TRUE(KeptDrawing::get(key, QSizeF(20, 10), 1, QColor(255, 255, 255, 128), draw).hasAlphaChannel());
    // A default QColor is invalid and counts as having no ground. This matters because
    // groundUnder() answers with an invalid colour when it cannot tell, and that answer can be
    // passed on as it is.
    EXPECT_TRUE(KeptDrawing::get(key, QSizeF(20, 10), 1, QColor(), draw).hasAlphaChannel());
}

namespace {

// Draws a backdrop of its own under its children.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

} // namespace

TEST(OnboardingPagesLook, AWidgetKnowsItsGroundOnlyThroughContainersThatDrawNothing)
{
    const QColor windowColour(30, 31, 32);
    // Makes a new top-level window for each block, with a Window colour chosen for this test. The
    // widgets made with new below are its children or grandchildren and are deleted with it at the
    // end of the block.
    auto window = [&] {
        auto made = std::make_unique<QWidget>();
        QPalette palette = made->palette();
        palette.setColor(QPalette::Window, windowColour);
        made->setPalette(palette);
        return made;
    };
    {
        SCOPED_TRACE("in plain holders on the window");
        auto top = window();
        // Two plain holders, one inside the other, so the search has to go up more than one level
        // to reach the window.
        auto *holder = new QWidget(new QWidget(top.get()));
        auto *leaf = new QWidget(holder);
        EXPECT_EQ(KeptDrawing::groundUnder(leaf), windowColour);
    }
    {
        SCOPED_TRACE("in a marked container on the window");
        auto top = window();
        auto *container = new Backdrop(top.get());
        // The mark is the container's promise that it draws nothing, and it is taken at its word:
        // even this class, which does paint, is passed through. The next block has the same class
        // without the mark and gets no colour.
        KeptDrawing::markDrawsNothing(container);
        EXPECT_EQ(KeptDrawing::groundUnder(new QWidget(container)), windowColour);
    }
    {
        SCOPED_TRACE("on a widget that draws a backdrop");
        auto top = window();
        EXPECT_FALSE(KeptDrawing::groundUnder(new QWidget(new Backdrop(top.get()))).isValid());
    }
    {
        SCOPED_TRACE("on a holder filling its own background");
        auto top = window();
        auto *filled = new QWidget(top.get());
        // A holder that fills its own background is the nearest ground, so its blue is the answer
        // and the window's colour further up is not.
        filled->setAutoFillBackground(true);
        QPalette palette = filled->palette();
        palette.setColor(QPalette::Window, Qt::blue);
        filled->setPalette(palette);
        EXPECT_EQ(KeptDrawing::groundUnder(new QWidget(filled)), QColor(Qt::blue));
    }
    {
        SCOPED_TRACE("on a see-through window");
        auto top = window();
        top->setAttribute(Qt::WA_TranslucentBackground);
        EXPECT_FALSE(KeptDrawing::groundUnder(new QWidget(top.get())).isValid());
    }
    {
        SCOPED_TRACE("on a window of a gradient");
        auto top = window();
        QPalette palette = top->palette();
        // A gradient has no single colour that a picture could be laid on, so the answer is an
        // invalid colour.
        palette.setBrush(QPalette::Window, QLinearGradient(0, 0, 0, 100));
        top->setPalette(palette);
        EXPECT_FALSE(KeptDrawing::groundUnder(new QWidget(top.get())).isValid());
    }
    {
        SCOPED_TRACE("alone, drawn into an image");
        // Without a parent there is nothing known under the widget, and an image it is drawn into
        // may hold anything.
        QWidget alone;
        EXPECT_FALSE(KeptDrawing::groundUnder(&alone).isValid());
    }
}

// Checks the real page: every widget between these pictures and the window must be passed through
// when the ground is looked up. A container added to the page that paints, or is not marked as
// drawing nothing, would make this fail. The window is not shown, so the ground must be known
// before that.
TEST(OnboardingPagesLook, TheWelcomePagePicturesLieOnTheWindowsColour)
{
    TemporarySettings file;
    auto settings = file.make();
    OnboardingPageServices services;
    services.defaults = &file.file;
    auto engine = OnboardingEngine::makeDesktop(*settings, false, false, {}, {});
    OnboardingWindow window;
    window.setEngine(engine.get(), services);
    const QColor ground = window.palette().color(window.backgroundRole());
    const QList<QWidget *> kept = window.findChildren<QWidget *>();
    int pictures = 0;
    for (QWidget *widget : kept) {
        // The callout is recognised by its class name as text, namespace included. After a
        // renaming it would no longer match, and the count below would fall short of 4.
        if (qobject_cast<OnboardingSlide *>(widget) || qobject_cast<OnboardingPageDots *>(widget)
            || widget->inherits("tessaly::OnboardingAccentCallout")) {
            SCOPED_TRACE(widget->metaObject()->className());
            EXPECT_EQ(KeptDrawing::groundUnder(widget), ground);
            ++pictures;
        }
    }
    EXPECT_GE(pictures, 4); // the artwork, two callouts and the page dots
}

// Every button of every page shows which of them has the keyboard: its picture with the keyboard
// differs clearly from its picture without, all round its edge.
TEST(OnboardingPagesLook, EveryButtonShowsTheKeyboardFocus)
{
    using K = OnboardingStepKind;
    // Each page gets an engine with that one step, so it opens directly and a page that the
    // desktop flow might not contain is covered too.
    const QList<K> kinds { K::welcome, K::screenRecording, K::shortcuts, K::recentPanel, K::importFolder,
        K::diagnostics, K::search, K::done, K::iCloud, K::notifications };
    for (const K kind : kinds) {
        SCOPED_TRACE(OnboardingSteps::name(kind).toStdString());
        OnboardingEngine::Configuration c;
        c.steps = { kind };
        OnboardingEngine engine(std::move(c));
        OnboardingWindow window;
        window.setEngine(&engine, {});
        window.show();
        window.activateWindow();
        // Widgets receive the keyboard focus only in an active window, so the hasFocus() check
        // below depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QList<QAbstractButton *> buttons = window.currentPage()->findChildren<QAbstractButton *>();
        // The close button belongs to the window and not to the page, so the search above does not
        // find it.
        buttons << window.closeButton();
        int checked = 0;
        for (QAbstractButton *button : buttons) {
            if (!button->isVisible() || !button->isEnabled())
                continue;
            // The Tab reason makes this the kind of focus the keyboard gives; a style or button
            // may draw its ring for that kind alone.
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus()) << button->objectName().toStdString();
            const QImage focused = button->grab().toImage();
            // Moves the focus from the button to the window, so that the second picture shows the
            // same button without it.
            window.setFocus();
            const QImage unfocused = button->grab().toImage();
            int differing = 0;
            for (int y = 0; y < focused.height(); ++y)
                for (int x = 0; x < focused.width(); ++x) {
                    const QColor p = focused.pixelColor(x, y);
                    const QColor q = unfocused.pixelColor(x, y);
                    // The sum of the three channel differences is compared with 96, and the pixel
                    // counts as one if it is larger: 40 + 30 + 30 = 100 counts, 30 + 30 + 30 = 90
                    // does not. Faint changes in shade are left out this way.
                    differing += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green())
                            + std::abs(p.blue() - q.blue())
                        > 96;
                }
            // Width plus height is half the way round the button: one of 100 by 30 needs 130
            // clearly changed pixels out of an edge of about 260. A small mark in one corner is
            // not enough.
            EXPECT_GE(differing, button->width() + button->height()) << button->objectName().toStdString();
            ++checked;
        }
        // Hidden and disabled buttons are skipped, so this makes sure that something was checked:
        // at least two buttons for each page, the close button counted among them.
        EXPECT_GE(checked, 2);
    }
}
