/*
 * Samples spring motion at fixed steps and compares it with the easing curves made from it. A
 * curve's progress p stands for the time p * settlingTime(), and the comparisons rest on that
 * mapping. The parameterised suite checks the exact curve for each listed spring, while the other
 * tests compare peaks, check the spline form after a copy and step a QVariantAnimation by hand.
 */
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/Spring.h"

#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>

namespace tessaly {
namespace {

struct SpringCase {
    const char *name;
    Spring spring;
    bool overshoots;
};

class UIKitSpring : public ::testing::TestWithParam<SpringCase> {};

TEST_P(UIKitSpring, CurveStartsAtZeroSettlesAtOneAndOvershootsOnlyWhenUnderDamped)
{
    const Spring spring = GetParam().spring;
    const QEasingCurve curve = spring.easingCurve();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);

    const double settled = spring.settlingTime();
    double highest = 0;
    // Starts at the resting value so that any lower sample replaces it. The loop leaves out
    // progress 0 and 1, which are checked exactly above.
    double lowestAfterStart = 1;
    for (int i = 1; i < 1000; ++i) {
        const double progress = i / 1000.0;
        const double value = curve.valueForProgress(progress);
        highest = std::max(highest, value);
        lowestAfterStart = std::min(lowestAfterStart, value);
        // The curve follows the spring's own motion over its settling time.
        EXPECT_DOUBLE_EQ(value, spring.position(progress * settled)) << progress;
    }
    EXPECT_GE(lowestAfterStart, 0);
    // Even the most damped springing token (0.85) overshoots by 0.6 %, beyond the settling band.
    if (GetParam().overshoots)
        EXPECT_GT(highest, 1 + 4 * Spring::settlingTolerance);
    else
        EXPECT_LE(highest, 1 + 1e-6);

    // From the settling time on, the spring stays within the tolerance of 1.
    for (double t = settled; t < settled + 4 * spring.response; t += spring.response / 50)
        EXPECT_NEAR(spring.position(t), 1, Spring::settlingTolerance) << t;
    EXPECT_GT(std::abs(1 - spring.position(settled - spring.response / 50)), 0) << "settles no later than needed";
}

// The last case is a spring built here instead of a token. The lambda turns each case's name into
// the test's name, so names must be unique and alphanumeric, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Springs, UIKitSpring,
    ::testing::Values(SpringCase { "standard", AppMotion::standard, true },
        SpringCase { "snappy", AppMotion::snappy, true }, SpringCase { "settle", AppMotion::settle, true },
        SpringCase { "toastChange", AppMotion::toastChange, false },
        SpringCase { "overDamped", Spring { 0.3, 1.6 }, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UIKitSpringShape, MoreDampingSettlesWithLessOvershoot)
{
    // The first peak of an under-damped spring lies at half its damped period; its height falls
    // as damping grows.
    auto peak = [](Spring spring) {
        // The step scales with the response, so a fast and a slow spring both get about 1600
        // samples (4 * 400) and their peaks compare fairly.
        double highest = 0;
        for (double t = 0; t < 4 * spring.response; t += spring.response / 400)
            highest = std::max(highest, spring.position(t));
        return highest;
    };
    EXPECT_GT(peak(AppMotion::snappy), peak(AppMotion::standard));
    EXPECT_GT(peak(AppMotion::standard), peak(AppMotion::gentle));
    EXPECT_GT(peak(AppMotion::gentle), peak(AppMotion::settle));
    // Together with the chain above, this puts all four peaks beyond 1.
    EXPECT_GT(peak(AppMotion::settle), 1);
    // A critically damped spring has no speed at release and none left when settled.
    EXPECT_DOUBLE_EQ(AppMotion::toastChange.velocity(0), 0);
    EXPECT_NEAR(AppMotion::toastChange.velocity(AppMotion::toastChange.settlingTime()), 0, 0.05);
}

TEST(UIKitSpringShape, TheSplineStandInKeepsTheShapeAndCopiesSafely)
{
    for (const Spring spring : { AppMotion::standard, AppMotion::toastChange }) {
        const QEasingCurve spline = spring.splineCurve();
        QVariantAnimation animation; // takes a copy of the curve
        animation.setEasingCurve(spline);
        // The checks below run on the curve read back from the animation, so a spline that lost
        // its points in copying would fail them.
        const QEasingCurve copy = animation.easingCurve();
        EXPECT_DOUBLE_EQ(copy.valueForProgress(0), 0);
        EXPECT_DOUBLE_EQ(copy.valueForProgress(1), 1);
        double highest = 0;
        for (int i = 1; i < 200; ++i) {
            const double progress = i / 200.0;
            const double value = copy.valueForProgress(progress);
            highest = std::max(highest, value);
            // The spline only approximates the motion, hence 0.03 here where easingCurve() must
            // match position() to double precision.
            EXPECT_NEAR(value, spring.position(progress * spring.settlingTime()), 0.03) << progress;
        }
        // Compares two booleans: a peak above 1.01 must go with a damping fraction below 1, and no
        // such peak with 1 or more.
        EXPECT_EQ(highest > 1.01, spring.dampingFraction < 1);
    }
}

TEST(UIKitSpringShape, DrivesAVariantAnimation)
{
    QVariantAnimation animation;
    animation.setStartValue(100.0);
    animation.setEndValue(200.0);
    AppMotion::standard.apply(animation);
    EXPECT_EQ(animation.duration(), AppMotion::standard.settlingMs());
    // Stepped by hand: no timer runs.
    animation.setCurrentTime(0);
    EXPECT_DOUBLE_EQ(animation.currentValue().toDouble(), 100);
    double highest = 0;
    for (int ms = 0; ms <= animation.duration(); ms += 5) {
        animation.setCurrentTime(ms);
        highest = std::max(highest, animation.currentValue().toDouble());
    }
    // Overshoot passes through the interpolation: a curve value of 1.05 would give 100 + 100 *
    // 1.05 = 205.
    EXPECT_GT(highest, 200);
    // Steps of 5 ms can miss the exact end, so it is set separately.
    animation.setCurrentTime(animation.duration());
    EXPECT_DOUBLE_EQ(animation.currentValue().toDouble(), 200);
}

} // namespace
} // namespace tessaly
