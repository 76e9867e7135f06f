#include "tessaly/UIKit/Spring.h"

#include "Core/Logging.h"

#include <QMutex>
#include <QPointF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

TESSALY_LOGGING_CATEGORY(lcSpring, "ui")

namespace tessaly {

namespace {
// Guards against a zero or negative response, which would make the spring infinitely stiff.
constexpr double minimumResponse = 0.001;
// Qt 6.4's copy of a spline curve keeps room for ten pieces only and writes past it for more.
constexpr int splineSegments = 10;

// A custom easing curve is a plain function pointer with no room for parameters, so each
// distinct spring gets one of a fixed set of functions, each reading its own slot. A slot is
// written once, before any curve that reads it exists, and never changed.
constexpr int slotCount = 64;
struct Slot {
    Spring spring;
    double total = 0;
};
std::array<Slot, slotCount> slots;
int usedSlots = 0;
QMutex slotMutex;

template<int Index>
qreal slotEasing(qreal progress)
{
    const Slot &slot = slots[Index];
    return progress >= 1 ? 1.0 : slot.spring.position(progress * slot.total);
}

template<size_t... Index>
constexpr std::array<QEasingCurve::EasingFunction, slotCount> makeSlotFunctions(std::index_sequence<Index...>)
{
    return { &slotEasing<int(Index)>... };
}
constexpr auto slotFunctions = makeSlotFunctions(std::make_index_sequence<slotCount>());

std::optional<int> slotFor(const Spring &spring)
{
    QMutexLocker lock(&slotMutex);
    for (int i = 0; i < usedSlots; ++i) {
        if (slots[i].spring == spring)
            return i;
    }
    if (usedSlots == slotCount)
        return std::nullopt;
    slots[usedSlots] = Slot { spring, spring.settlingTime() };
    return usedSlots++;
}
}

namespace {
struct State {
    double position = 0;
    double velocity = 0;
};

// The closed-form motion of a spring released at rest at 0 towards 1: under-damped (rings),
// critically damped, or over-damped (the sum of a slow and a fast decay).
State motion(const Spring &spring, double t)
{
    if (t <= 0)
        return {};
    const double omega = 2 * std::numbers::pi / std::max(spring.response, minimumResponse);
    const double zeta = std::max(spring.dampingFraction, 0.0);
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * t);
        return { 1 - decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t)),
            omega * omega / damped * decay * std::sin(damped * t) };
    }
    if (zeta == 1) {
        const double decay = std::exp(-omega * t);
        return { 1 - decay * (1 + omega * t), omega * omega * t * decay };
    }
    const double root = std::sqrt(zeta * zeta - 1);
    const double slow = -omega * (zeta - root);
    const double fast = -omega * (zeta + root);
    const double slowDecay = std::exp(slow * t);
    const double fastDecay = std::exp(fast * t);
    return { 1 - (fast * slowDecay - slow * fastDecay) / (fast - slow),
        -slow * fast * (slowDecay - fastDecay) / (fast - slow) };
}
} // namespace

double Spring::position(double seconds) const
{
    return motion(*this, seconds).position;
}

double Spring::velocity(double seconds) const
{
    return motion(*this, seconds).velocity;
}

double Spring::settlingTime(double tolerance) const
{
    // Walk forward in small steps and remember the last moment the spring was outside the band.
    // An undamped spring never settles; it is cut off after a long, visible swing.
    const double step = std::max(response, minimumResponse) / 200;
    const double limit = std::max(response, minimumResponse) * 40;
    double last = 0;
    for (double t = step; t <= limit; t += step) {
        if (std::abs(1 - position(t)) > tolerance)
            last = t;
    }
    return std::min(last + step, limit);
}

int Spring::settlingMs() const
{
    return std::max(1, int(std::lround(settlingTime() * 1000)));
}

QEasingCurve Spring::easingCurve() const
{
    if (const std::optional<int> slot = slotFor(*this)) {
        QEasingCurve curve;
        curve.setCustomType(slotFunctions[*slot]);
        return curve;
    }
    static bool warned = false;
    if (!std::exchange(warned, true))
        qCWarning(lcSpring) << "more distinct springs than exact curves; approximating the rest";
    return splineCurve();
}

QEasingCurve Spring::splineCurve() const
{
    const double total = settlingTime();
    QEasingCurve curve(QEasingCurve::BezierSpline);
    const int curveSegments = splineSegments;
    const double h = 1.0 / curveSegments;
    for (int i = 0; i < curveSegments; ++i) {
        const double p0 = i * h;
        const double p1 = (i + 1) * h;
        const double y0 = position(p0 * total);
        const double y1 = i + 1 == curveSegments ? 1.0 : position(p1 * total);
        // The slope in curve units: speed per second times seconds per unit of progress.
        const double s0 = velocity(p0 * total) * total;
        const double s1 = i + 1 == curveSegments ? 0.0 : velocity(p1 * total) * total;
        curve.addCubicBezierSegment(QPointF(p0 + h / 3, y0 + s0 * h / 3), QPointF(p1 - h / 3, y1 - s1 * h / 3),
            QPointF(p1, y1));
    }
    return curve;
}

} // namespace tessaly
