#pragma once

#include <QEasingCurve>

namespace tessaly {

// A damped spring that carries a value from 0 to 1, described the way designers tune it:
// `response` is the period in seconds the spring would swing with at no damping, and
// `dampingFraction` is the share of critical damping (1 settles without overshoot, below 1
// overshoots and rings, above 1 creeps in more slowly). The spring starts at rest.
//
// Qt animations run through an easing curve over a fixed duration, so a spring becomes a curve
// over its settling time: give an animation settlingMs() as its duration and easingCurve() as
// its curve (or call apply()).
struct Spring {
    double response = 0.4;
    double dampingFraction = 1.0;

    // The spring's position `seconds` after release (0 at release, tending to 1).
    double position(double seconds) const;
    // Its speed in units per second at that time.
    double velocity(double seconds) const;
    // The time from which the spring stays within `tolerance` of 1 for good.
    double settlingTime(double tolerance = settlingTolerance) const;
    int settlingMs() const;
    // The curve over the settling time: progress p reads position(p × settlingTime()), and the
    // curve ends exactly at 1. The first 64 distinct springs of a process get the exact motion;
    // any further one gets splineCurve().
    QEasingCurve easingCurve() const;
    // The same curve as at most ten cubic pieces that match the motion's position and speed at
    // their ends (Qt 6.4 copies no longer spline curves correctly), close to the exact motion but
    // not equal to it.
    QEasingCurve splineCurve() const;

    // Sets `animation`'s duration and easing to this spring (any QVariantAnimation).
    template<class Animation>
    void apply(Animation &animation) const
    {
        animation.setDuration(settlingMs());
        animation.setEasingCurve(easingCurve());
    }

    static constexpr double settlingTolerance = 0.001;

    friend bool operator==(const Spring &, const Spring &) = default;
};

} // namespace tessaly
