/*
 * Compares and hashes segmented objects over the same four members, so equal objects get equal
 * hashes; a member added to one function belongs in the other too.
 */
#include "VisionTypes/SegmentedObject.h"

#include "VisionTypes/RecordEquality.h"

namespace tessaly {

bool operator==(const SegmentedObject &a, const SegmentedObject &b)
{
    return a.boundingBox == b.boundingBox && a.columns == b.columns && a.rows == b.rows && a.cells == b.cells;
}

size_t qHash(const SegmentedObject &object, size_t seed) noexcept
{
    seed = hashCombine(seed, qHash(object.boundingBox));
    seed = hashCombine(seed, size_t(object.columns));
    seed = hashCombine(seed, size_t(object.rows));
    for (const bool set : object.cells)
        seed = hashCombine(seed, size_t(set));
    return seed;
}

} // namespace tessaly
