#include "ClusterTestSupport.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

using Builder = ScreenshotClusterBuilder;

std::vector<GridDisplayItem> stateless(const std::vector<Screenshot> &list, const Builder::ContentInputs &inputs = {})
{
    return Builder::displayItems(list, inputs, std::nullopt, 120.0, 600.0, 0.06, 8);
}

// Without inputs and without recognised content, only time decides.
Screenshot blank(uint32_t n, double seconds, int64_t height = 2532,
    Screenshot::Source source = Screenshot::Source::iphone)
{
    Screenshot s = shot(n, seconds, 1170, height, source);
    s.ocrText.reset();
    return s;
}

TEST(StatelessGrouping, EmptySingleAndTimeAlone)
{
    EXPECT_TRUE(stateless({}).empty());
    EXPECT_EQ(shape(stateless({ blank(1, 0) })), (std::vector<size_t> { 1 }));

    const Screenshot older = blank(1, 0), newer = blank(2, 10);
    const auto pair = stateless({ newer, older });
    ASSERT_EQ(shape(pair), (std::vector<size_t> { 2 }));
    EXPECT_EQ(pair[0].id(), older.id());
    EXPECT_EQ(pair[0].coverScreenshot(), newer);
    EXPECT_EQ(shape(stateless({ blank(2, 30), older })), (std::vector<size_t> { 1, 1 }));
    EXPECT_EQ(shape(stateless({ blank(2, 5, 2532, Screenshot::Source::ipad), older })), (std::vector<size_t> { 1, 1 }));
}

TEST(StatelessGrouping, MissingInputsAreDerivedFromTheScreenshot)
{
    Screenshot older = shot(1, 0), newer = shot(2, 120);
    older.ocrText = topicText(1);
    newer.ocrText = topicText(1) + QStringLiteral(" extra words here");
    EXPECT_EQ(shape(stateless({ newer, older })), (std::vector<size_t> { 2 }));
    newer.ocrText = topicText(2);
    EXPECT_EQ(shape(stateless({ newer, older })), (std::vector<size_t> { 1, 1 }));
    // A given entry wins over the screenshot's own text.
    EXPECT_EQ(shape(stateless({ newer, older }, sameTopic({ newer, older }))), (std::vector<size_t> { 2 }));
    // A query that is not blank turns stacking off.
    EXPECT_EQ(shape(Builder::displayItems({ newer, older }, sameTopic({ newer, older }), QStringLiteral("x"))),
        (std::vector<size_t> { 1, 1 }));
}

struct PositionCase {
    const char *name;
    std::vector<Screenshot> among; // newest first
    size_t target;
    std::optional<ScreenshotSequencePosition> expected;
    const char *caption;
};

class SequencePositions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(SequencePositions, FromTheStackAroundTheScreenshot)
{
    const PositionCase &c = GetParam();
    const auto position = Builder::sequencePosition(c.among[c.target], c.among, {});
    EXPECT_EQ(position, c.expected);
    if (position && c.caption) {
        EXPECT_EQ(position->promptDescription(), QString::fromUtf8(c.caption));
    }
}

INSTANTIATE_TEST_SUITE_P(SequencePosition, SequencePositions,
    ::testing::Values(PositionCase { "alone", { blank(1, 0), blank(2, 700) }, 0, std::nullopt, nullptr },
        PositionCase { "scrolledMiddle", { blank(3, 10), blank(2, 5), blank(1, 0) }, 1,
            ScreenshotSequencePosition { 2, 3, true }, "Part of one page captured in 3 scrolling screenshots; this is number 2" },
        PositionCase { "burstMiddle",
            { blank(3, 10, 2100 * 1170 / 1000), blank(2, 5, 2100 * 1170 / 1000), blank(1, 0, 2000 * 1170 / 1000) }, 1,
            ScreenshotSequencePosition { 2, 3, false },
            "Part of a burst of 3 screenshots captured together; this is number 2" },
        PositionCase { "oldestIsFirst", { blank(3, 10), blank(2, 5), blank(1, 0) }, 2, ScreenshotSequencePosition { 1, 3, true }, nullptr },
        PositionCase { "newestIsLast", { blank(3, 10), blank(2, 5), blank(1, 0) }, 0, ScreenshotSequencePosition { 3, 3, true }, nullptr },
        // Listed oldest first, the window is still grouped newest first.
        PositionCase { "unsortedInput", { blank(1, 0), blank(2, 5) }, 0, ScreenshotSequencePosition { 1, 2, true }, nullptr }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SequencePosition, WindowIsTenMinutesEitherSide)
{
    // Screenshots with overlapping text join at any gap up to 120 s; the window decides who is seen.
    std::vector<Screenshot> chain;
    for (uint32_t i = 0; i < 6; ++i)
        chain.insert(chain.begin(), shot(i + 1, 120.0 * i));
    const Builder::ContentInputs inputs = sameTopic(chain);
    const Screenshot &first = chain.back();
    // 600 s later is inside (the sixth screenshot), so the whole chain stacks.
    EXPECT_EQ(Builder::sequencePosition(first, chain, inputs), (ScreenshotSequencePosition { 1, 6, true }));
    // One second more and the last one falls out of the window.
    std::vector<Screenshot> stretched = chain;
    stretched.front() = shot(6, 601);
    EXPECT_EQ(Builder::sequencePosition(first, stretched, inputs), (ScreenshotSequencePosition { 1, 5, true }));
}

TEST(SequencePosition, TargetOutsideTheListHasNoPosition)
{
    const std::vector<Screenshot> stack { blank(3, 10), blank(2, 5) };
    EXPECT_EQ(Builder::sequencePosition(blank(1, 7), stack, {}), std::nullopt);
    // Equal dates and bad sizes still give a position, never a crash.
    const std::vector<Screenshot> ties { blank(5, 0, 0), blank(4, 0, 0) };
    EXPECT_EQ(Builder::sequencePosition(ties[1], ties, {}), (ScreenshotSequencePosition { 2, 2, true }));
}

} // namespace
} // namespace tessaly::test
