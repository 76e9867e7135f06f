// The onboarding-done window: what its slide offers on this desktop, its keys and buttons, how
// it looks in light and dark, and the feed screen that opens it while the shared prompt state
// asks and lowers that state when the window goes.

#include "tessaly/Onboarding/OnboardingDoneWindow.h"
#include "FeedScreenTestSupport.h"
#include "StoreWindowFakes.h"
#include "tessaly/Onboarding/CrossPromotionPromptState.h"
#include "tessaly/Onboarding/OnboardingDoneContent.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingStepText.h"
#include "tessaly/Onboarding/OnboardingWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// What the window applied, in order.
struct Applied {
    // Builds a setup whose callbacks write into this object through its captured address. The
    // Applied must therefore outlive the window or content made from the setup, which is why the
    // tests declare it first.
    OnboardingDoneSetup setup(bool openAtLogin = false, bool sync = false)
    {
        OnboardingDoneSetup s;
        // The same digits are passed to OnboardingStepText below. The middle one is what the
        // slide's text shows as Ctrl+Shift+7.
        s.digits = { 6, 7, 8 };
        s.openAtLogin = openAtLogin;
        s.syncConfigured = sync;
        s.applyOpenAtLogin = [this](bool value) { values << value; };
        s.trackWindow = [this](QWidget *) { ++tracked; };
        return s;
    }
    // One entry for each time a choice was applied. Empty means the login item was left alone,
    // which is different from an entry of false.
    QList<bool> values;
    int tracked = 0;
};

// Lists the visible windows of this kind in the whole process. The visibility check leaves out a
// window that is closed but not yet deleted, since Qt still returns it among the top-level
// widgets.
QList<OnboardingDoneWindow *> doneWindows()
{
    QList<OnboardingDoneWindow *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<OnboardingDoneWindow *>(widget); window && window->isVisible())
            windows << window;
    }
    return windows;
}

// Undoes the gamma curve of each channel and adds the results by weight. The weights sum to 1, so
// black gives 0 and white gives 1.
double relativeLuminance(const QColor &color)
{
    const auto channel
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF())
        + 0.0722 * channel(color.blueF());
}

// Sorting the two luminances makes the result independent of argument order. Black and white give
// (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
double contrast(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every shared prompt a test raised is lowered again, and its window gone.
class OnboardingDonePrompt : public ::testing::Test {
protected:
    // The prompt state and its window are shared by the whole process, so one left over would be
    // counted by the next test's doneWindows(). The wait lets the event loop finish the closing.
    void TearDown() override
    {
        FeedScreen::closeOnboardingDoneWindow();
        EXPECT_TRUE(processEventsUntil([] { return doneWindows().isEmpty(); }));
    }
};

} // namespace

TEST(OnboardingDoneContent, TheSlideOffersWhatThisDesktopHasAndStartsFromTheGivenChoice)
{
    struct Case {
        bool openAtLogin;
        bool sync;
    };
    for (const Case c : { Case { false, false }, Case { true, false }, Case { true, true } }) {
        Applied applied;
        OnboardingDoneContent content(applied.setup(c.openAtLogin, c.sync));
        // The expected text is built from the step's own source, so rewording the slide does not
        // break this test as long as both places show the same text.
        const OnboardingStepText last = OnboardingStepText::of(OnboardingStepKind::done, { 6, 7, 8 });
        EXPECT_EQ(content.title()->text(), last.title) << "the onboarding's last slide, shown again";
        EXPECT_EQ(content.body()->text(), last.body);
        EXPECT_TRUE(content.body()->text().contains(QStringLiteral("Ctrl+Shift+7")));
        EXPECT_EQ(content.openAtLoginToggle()->isChecked(), c.openAtLogin);
        EXPECT_EQ(content.syncCard() != nullptr, c.sync) << "sync is mentioned only where it is set up";
        for (const QLabel *label : content.findChildren<QLabel *>()) {
            for (const char *foreign : { "iPhone", "iCloud", "Apple", "Mac" })
                EXPECT_FALSE(label->text().contains(QLatin1String(foreign))) << label->text().toStdString();
        }
        // The casts give the list a single element type, since a braced list cannot mix pointers
        // to different widget classes.
        for (const QWidget *control : { static_cast<QWidget *>(content.openAtLoginToggle()),
                 static_cast<QWidget *>(content.laterButton()),
                 static_cast<QWidget *>(content.startButton()) })
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        EXPECT_TRUE(applied.values.isEmpty()) << "showing the slide writes nothing";
    }
}

TEST(OnboardingDoneContent, ReturnStartsEscapeIsLaterAndEachAppliesTheBoxOnlyThen)
{
    struct Case {
        Qt::Key key;
        bool initial;
        bool toggle;
    };
    // Return and Enter apply the box as it stands, changed or not. Escape applies it only after a
    // click: starting from true and clicked once it writes false, while untouched it writes
    // nothing.
    for (const Case c : { Case { Qt::Key_Return, false, false }, Case { Qt::Key_Return, false, true },
             Case { Qt::Key_Enter, true, false }, Case { Qt::Key_Escape, true, true },
             Case { Qt::Key_Escape, false, false } }) {
        Applied applied;
        OnboardingDoneWindow window(applied.setup(c.initial));
        int finished = 0;
        QObject::connect(&window, &OnboardingDoneWindow::finished, [&finished] { ++finished; });
        window.show();
        QApplication::setActiveWindow(&window);
        if (c.toggle) {
            QTest::mouseClick(window.content()->openAtLoginToggle(), Qt::LeftButton);
            EXPECT_TRUE(applied.values.isEmpty()) << "clicking the box alone writes nothing";
        }
        // Keys typed on the checkbox reach the window as on any other control but the buttons.
        QTest::keyClick(window.content()->openAtLoginToggle(), c.key);
        // Later applies the box only when it was changed here.
        const bool applies = c.key != Qt::Key_Escape || c.toggle;
        // One click inverts the box, so its final state is initial != toggle. For example, false
        // with a click gives true, and true without one stays true.
        EXPECT_EQ(applied.values, applies ? QList<bool> { c.initial != c.toggle } : QList<bool> {}) << int(c.key);
        EXPECT_EQ(finished, 1);
        // A second key after the end must not emit finished again, or whoever listens would handle
        // the same window twice.
        QTest::keyClick(&window, Qt::Key_Return);
        EXPECT_EQ(finished, 1) << "the window ends once";
    }
}

TEST(OnboardingDoneContent, TheButtonsAndTheCloseControlEndTheWindow)
{
    enum class Way { later, start, closeButton, windowManager };
    // The box starts ticked and is not touched, so an applied value can come only from the way of
    // leaving. Start writes true and the other three write nothing.
    for (const Way way : { Way::later, Way::start, Way::closeButton, Way::windowManager }) {
        Applied applied;
        OnboardingDoneWindow window(applied.setup(true));
        int finished = 0;
        QObject::connect(&window, &OnboardingDoneWindow::finished, [&finished] { ++finished; });
        window.show();
        switch (way) {
        case Way::later:
            QTest::mouseClick(window.content()->laterButton(), Qt::LeftButton);
            break;
        case Way::start:
            QTest::mouseClick(window.content()->startButton(), Qt::LeftButton);
            break;
        case Way::closeButton:
            QTest::mouseClick(window.closeButton(), Qt::LeftButton);
            break;
        case Way::windowManager:
            // Closes the widget directly, without going through the window's own close button.
            window.close();
            break;
        }
        EXPECT_EQ(finished, 1) << int(way);
        EXPECT_EQ(applied.values, way == Way::start ? QList<bool> { true } : QList<bool> {})
            << "a close, and a Later with the box untouched, leave the login item as it was";
    }
}

TEST(OnboardingDoneContent, ItsButtonsAreReadableInLightAndDarkAndItAllFitsTheFixedWindow)
{
    // The palette belongs to the application, so it is saved here and put back at the end for the
    // tests that follow.
    const QPalette before = QApplication::palette();
    struct Scheme {
        const char *name;
        QColor window;
        QColor text;
    };
    for (const Scheme scheme : { Scheme { "light", QColor(0xf2, 0xf2, 0xf7), QColor(0x1c, 0x1c, 0x1e) },
             Scheme { "dark", QColor(0x1c, 0x1c, 0x1e), QColor(0xf2, 0xf2, 0xf7) } }) {
        // Each scheme starts from the saved palette, so the dark round inherits nothing from the
        // light one.
        QPalette palette = before;
        palette.setColor(QPalette::Window, scheme.window);
        palette.setColor(QPalette::WindowText, scheme.text);
        palette.setColor(QPalette::ButtonText, scheme.text);
        QApplication::setPalette(palette);
        Applied applied;
        OnboardingDoneWindow window(applied.setup(false, true));
        window.show();
        // Lets the pending show and layout events run before the button is grabbed and the
        // geometry is measured.
        QApplication::processEvents();
        // Later as it is drawn on this window's colour; Start as the kit colours it.
        QPushButton *later = window.content()->laterButton();
        const QImage face = later->grab().toImage();
        // Takes the colour that was really painted, an eighth of the way in at mid-height. The
        // palette alone would not show what the style or a style sheet draws there.
        const QColor fill = face.pixelColor(face.width() / 8, face.height() / 2);
        const QColor text = later->palette().color(QPalette::ButtonText);
        EXPECT_GE(contrast(text, fill), 4.5)
            << scheme.name << " Later " << text.name().toStdString() << " on " << fill.name().toStdString();
        const QPalette start = window.content()->startButton()->palette();
        EXPECT_GE(contrast(start.color(QPalette::ButtonText), start.color(QPalette::Button)), 4.5)
            << scheme.name;
        // The fixed size holds everything at the font the desktop gives, sync card included.
        EXPECT_EQ(window.size(), OnboardingDoneWindow::contentSize);
        // A window of fixed size does not grow with its content, so its size alone would hide an
        // overflow. The layout's minimum height shows how much room the content asks for.
        EXPECT_LE(window.layout()->minimumSize().height(), OnboardingDoneWindow::contentSize.height())
            << scheme.name;
        for (QWidget *control : window.findChildren<QWidget *>()) {
            // A hidden widget may never have been laid out, so its geometry says nothing about the
            // fit.
            if (!control->isVisible())
                continue;
            // A nested widget's position is relative to its parent, so it is mapped to the window
            // before the two rectangles are compared.
            const QRect inWindow(control->mapTo(&window, QPoint()), control->size());
            EXPECT_TRUE(window.rect().contains(inWindow))
                << scheme.name << " " << control->metaObject()->className();
        }
        // Drawn for a screen of twice the density, the window is twice as many pixels and not
        // left blank.
        QImage dense(OnboardingDoneWindow::contentSize * 2, QImage::Format_ARGB32_Premultiplied);
        // With a ratio of 2 the painter keeps working in window coordinates while the image holds
        // two pixels for each unit both ways.
        dense.setDevicePixelRatio(2);
        // Starting from alpha 0 makes a spot that nothing painted recognisable below.
        dense.fill(Qt::transparent);
        window.render(&dense);
        // pixelColor() counts image pixels, not window units, so the centre is doubled: (100, 50)
        // in the window is pixel (200, 100).
        const QPoint startCentre = window.content()->startButton()->mapTo(
                                       &window, window.content()->startButton()->rect().center())
            * 2;
        EXPECT_NE(dense.pixelColor(startCentre).alpha(), 0) << scheme.name;
    }
    QApplication::setPalette(before);
}

TEST_F(OnboardingDonePrompt, ARaisedPromptOpensOneWindowAndARepeatOnlyBringsItForward)
{
    Applied applied;
    FeedScreenFixture f(
        [&applied](
            FeedScreenNeighbours &n) { n.onboardingDoneSetup = [&applied] { return applied.setup(true); }; },
        { windowRow(1) }, 1);
    // A second feed screen sees the same shared prompt state, so both are told of the raise. Only
    // one window may come of it.
    FeedScreenFixture other({}, { windowRow(2) }, 1);
    EXPECT_TRUE(doneWindows().isEmpty());
    CrossPromotionPromptState::shared().setPresented(true);
    ASSERT_TRUE(processEventsUntil([] { return doneWindows().size() == 1; }));
    OnboardingDoneWindow *window = FeedScreen::onboardingDoneWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(doneWindows().first(), window) << "two feed screens, one window";
    EXPECT_EQ(applied.tracked, 1) << "counted among the program's open windows";
    // Asks for the window again while it is open. The pointer and the count below must stay the
    // same.
    f.screen->openOnboardingDoneWindow();
    QApplication::processEvents();
    EXPECT_EQ(FeedScreen::onboardingDoneWindow(), window);
    EXPECT_EQ(doneWindows().size(), 1);
}

TEST_F(OnboardingDonePrompt, APromptRaisedBeforeTheFeedScreenExistsOpensWhenItIsMade)
{
    // No feed screen exists yet to hear this change, so the screen made next has to look at the
    // state itself when it is built.
    CrossPromotionPromptState::shared().setPresented(true);
    FeedScreenFixture f({}, { windowRow(1) }, 1);
    EXPECT_TRUE(processEventsUntil([] { return doneWindows().size() == 1; }));
}

TEST_F(OnboardingDonePrompt, LeavingInAnyWayLowersThePromptAndTheNextRaiseOpensAFreshWindow)
{
    Applied applied;
    FeedScreenFixture f(
        [&applied](
            FeedScreenNeighbours &n) { n.onboardingDoneSetup = [&applied] { return applied.setup(true); }; },
        { windowRow(1) }, 1);
    CrossPromotionPromptState &state = CrossPromotionPromptState::shared();
    // The first three leave through the window. The last lowers the shared state and never touches
    // the window, so it checks that closing also works from the state's side.
    const std::vector<std::function<void(OnboardingDoneWindow &)>> ways {
        [](OnboardingDoneWindow &w) { QTest::keyClick(&w, Qt::Key_Return); },
        [](OnboardingDoneWindow &w) { QTest::keyClick(&w, Qt::Key_Escape); },
        [](OnboardingDoneWindow &w) { QTest::mouseClick(w.closeButton(), Qt::LeftButton); },
        [](OnboardingDoneWindow &) { CrossPromotionPromptState::shared().setPresented(false); },
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        state.setPresented(true);
        ASSERT_TRUE(processEventsUntil([] { return doneWindows().size() == 1; })) << i;
        // A QPointer turns null when its object is deleted, so the last check of the round can
        // tell a destroyed window from a hidden one.
        QPointer<OnboardingDoneWindow> window = FeedScreen::onboardingDoneWindow();
        ASSERT_TRUE(window);
        // The box is already ticked, so this changes nothing and must not count as a choice the
        // user made.
        window->content()->openAtLoginToggle()->setChecked(true);
        ways[i](*window);
        EXPECT_FALSE(state.isPresented()) << i;
        // The feed screen has to let go of the window at once, before the event loop deletes it.
        // Otherwise the next raise could find the old one.
        EXPECT_EQ(FeedScreen::onboardingDoneWindow(), nullptr) << i;
        EXPECT_TRUE(processEventsUntil([&window] { return !window; })) << "the window is gone " << i;
    }
    // The box starts ticked and stays so: Later, with the box unchanged, leaves the login item.
    EXPECT_EQ(applied.values, (QList<bool> { true })) << "only Start applies an unchanged box";
}
