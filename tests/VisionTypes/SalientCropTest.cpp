/*
 * Checks how a salient region is turned into a crop alignment: the region's centre picks leading,
 * center or trailing and top, center or bottom, and a missing region yields the caller's default.
 */
#include "VisionTypes/SalientCrop.h"

#include <gtest/gtest.h>

using namespace tessaly;
using A = SalientCrop::Alignment;
using H = A::Horizontal;
using V = A::Vertical;

TEST(SalientCrop, AlignmentFromTheRegionCentre)
{
    struct Case {
        const char *name;
        std::optional<Rect> rect;
        A defaultAlignment;
        A expected;
    };
    // The centre is origin plus half the extent, with y growing upward: "upper left" gives (0.2,
    // 0.9). The limits 0.35 and 0.65 themselves still count as centred. Negative extents work the
    // same way: 0.3 - 0.1 = 0.2 and 1.0 - 0.1 = 0.9.
    const std::vector<Case> cases {
        { "absent gives default", std::nullopt, A::top(), A::top() },
        { "absent gives other default", std::nullopt, A { H::trailing, V::bottom },
            A { H::trailing, V::bottom } },
        { "centre", Rect { 0.25, 0.25, 0.5, 0.5 }, A::top(), A { H::center, V::center } },
        { "upper left", Rect { 0.1, 0.8, 0.2, 0.2 }, A::center(), A { H::leading, V::top } },
        { "lower right", Rect { 0.7, 0.0, 0.2, 0.2 }, A::center(), A { H::trailing, V::bottom } },
        { "exact thresholds stay centred", Rect { 0.35, 0.65, 0, 0 }, A::top(), A { H::center, V::center } },
        { "other thresholds stay centred", Rect { 0.65, 0.35, 0, 0 }, A::top(), A { H::center, V::center } },
        { "negative extents", Rect { 0.3, 1.0, -0.2, -0.2 }, A::center(), A { H::leading, V::top } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SalientCrop::alignment(c.rect, c.defaultAlignment), c.expected);
    }
}
