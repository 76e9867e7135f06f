/*
 * Decides whether a box hides a line of text and gives lines an equality and a hash that agree,
 * working on the line's normalized rectangle so that one with negative sides counts like its
 * positive twin.
 */
#include "Drawing/AnnotationTextRegion.h"

#include <QHashFunctions>

namespace tessaly {

bool AnnotationTextRegion::isCovered(const QRectF &bounds) const
{
    // Negating the comparison also rejects NaN sides, which a plain "<= 0" would let through.
    if (!(bounds.width() > 0) || !(bounds.height() > 0))
        return false;
    const QRectF line = rect.normalized();
    const double area = line.width() * line.height();
    if (!(area > 0))
        return false;
    const QRectF overlap = line.intersected(bounds);
    if (overlap.isEmpty())
        return false;
    // For a 0.5 by 0.02 line, overlapping 0.4 of its width at full height gives 0.008 / 0.01 =
    // 0.8, covered; 0.2 gives 0.4, not covered.
    return overlap.width() * overlap.height() / area >= coveredFraction;
}

bool operator==(const AnnotationTextRegion &a, const AnnotationTextRegion &b)
{
    const QRectF left = a.rect.normalized(), right = b.rect.normalized();
    return left.x() == right.x() && left.y() == right.y() && left.width() == right.width()
        && left.height() == right.height() && a.text == b.text;
}

size_t qHash(const AnnotationTextRegion &region, size_t seed) noexcept
{
    const QRectF rect = region.rect.normalized();
    // +0.0 so that -0.0 and 0.0, which compare equal, hash alike.
    return qHashMulti(
        seed, rect.x() + 0.0, rect.y() + 0.0, rect.width() + 0.0, rect.height() + 0.0, region.text);
}

} // namespace tessaly
