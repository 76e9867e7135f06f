/*
 * Runs ScreenshotClusterBuilder over small hand-made feeds and checks how they are stacked, named
 * and covered, and what is remembered. A Build owns one assignment, which its runs both read and
 * update, so the order of runs within a test matters: an early run teaches the grouping and a
 * later one shows what that memory changes. Most checks compare shape, the number of screenshots
 * in each item in feed order, so { 2 } is one stack and { 1, 1 } two singles.
 */
#include "ClusterTestSupport.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

using Builder = ScreenshotClusterBuilder;
using Assignment = Builder::ClusterAssignment;

struct Build {
    // Carried from run to run. A test that needs a builder without memory must make a new Build.
    Assignment assignment;
    std::vector<GridDisplayItem> run(const std::vector<Screenshot> &list, const Builder::ContentInputs &inputs,
        std::optional<QString> query = std::nullopt)
    {
        // Treats the listed screenshots as the whole library, so one left out of a later list
        // counts as gone, not hidden. Use the overload with a live set to hide one.
        return run(list, inputs, idsOf(list), std::move(query));
    }
    std::vector<GridDisplayItem> run(const std::vector<Screenshot> &list, const Builder::ContentInputs &inputs,
        const QSet<QUuid> &live, std::optional<QString> query = std::nullopt)
    {
        // Passes the limits explicitly, so the boundary cases below do not depend on the builder's
        // defaults: a gap of 120 s, a span of 600 s, an aspect difference of 0.06 and 8 members.
        return Builder::displayItems(list, assignment, live, inputs, query, 120.0, 600.0, 0.06, 8);
    }
};

enum class Content { similar, different, unknown };

Builder::ContentInputs contentFor(const Screenshot &a, const Screenshot &b, Content content)
{
    switch (content) {
    case Content::similar:
        return { { a.id(), topicInputs(a.id(), 1) }, { b.id(), topicInputs(b.id(), 1) } };
    case Content::different:
        return { { a.id(), topicInputs(a.id(), 1) }, { b.id(), topicInputs(b.id(), 2) } };
    case Content::unknown:
        // Unknown content means no entry at all for either screenshot, unlike an entry whose text
        // or print is empty.
        break;
    }
    return {};
}

// Two new screenshots, the older listed second as in the feed.
struct PairCase {
    const char *name;
    double gap;
    Content content;
    // Second refers to the screenshot with id 2, the newer one, which comes first in the list
    // passed to the builder.
    int64_t secondHeight;
    Screenshot::Source secondSource;
    std::vector<size_t> shape;
    bool olderRemembered; // false: it was left in a provisional group
};

class PairRules : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairRules, DecideStackOrSinglesAndWhatIsRemembered)
{
    const PairCase &c = GetParam();
    const Screenshot older = shot(1, 0);
    const Screenshot newer = shot(2, c.gap, 1170, c.secondHeight, c.secondSource);
    Build build;
    const auto items = build.run({ newer, older }, contentFor(newer, older, c.content));
    EXPECT_EQ(shape(items), c.shape);
    // The group that was open first is never provisional.
    EXPECT_TRUE(build.assignment.groupOf.contains(newer.id()));
    EXPECT_EQ(build.assignment.groupOf.contains(older.id()), c.olderRemembered);
}

const auto iphone = Screenshot::Source::iphone;

// The time limits include their end: similar content joins at 120 s and splits at 121 s, unknown
// content joins at 20 s and splits at 21 s. A split is left unremembered when content that arrives
// later could reverse it. With another source the same 21 s pair is apart whatever the content
// says, so that split is remembered.
INSTANTIATE_TEST_SUITE_P(StackBuilder, PairRules,
    ::testing::Values(PairCase { "similar120s", 120, Content::similar, 2532, iphone, { 2 }, true },
        PairCase { "similar121s", 121, Content::similar, 2532, iphone, { 1, 1 }, true },
        PairCase { "unknown20s", 20, Content::unknown, 2532, iphone, { 2 }, true },
        // Past 20 s an unknown pair splits and the group it opens is provisional: unremembered.
        PairCase { "unknown21s", 21, Content::unknown, 2532, iphone, { 1, 1 }, false },
        PairCase { "unknown21sOtherSource", 21, Content::unknown, 2532, Screenshot::Source::ipad, { 1, 1 }, true },
        PairCase { "different1s", 1, Content::different, 2532, iphone, { 1, 1 }, true },
        PairCase { "otherSource", 5, Content::similar, 2532, Screenshot::Source::ipad, { 1, 1 }, true },
        // 1170 x 2532 against 1170 x 2600: about 0.0265; against 2800: about 0.1.
        PairCase { "aspectInside", 5, Content::similar, 2600, iphone, { 2 }, true },
        PairCase { "aspectOutside", 5, Content::similar, 2800, iphone, { 1, 1 }, true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StackBuilder, AspectExamplesOfTheRule)
{
    const double a = Builder::aspectRatio(shot(1, 0, 1000, 2000));
    // The ratios are 0.5 and 1000 / 2100 = 0.4762. Their difference, 0.0238, over their mean,
    // 0.4881, gives 0.0488, which is inside the 0.06 limit. The next pair, at 0.0952, is outside
    // it.
    EXPECT_NEAR(Builder::relativeAspectDifference(a, Builder::aspectRatio(shot(2, 0, 1000, 2100))), 0.0488, 1e-4);
    EXPECT_NEAR(Builder::relativeAspectDifference(a, Builder::aspectRatio(shot(2, 0, 1000, 2200))), 0.0952, 1e-4);
    EXPECT_EQ(Builder::aspectRatio(shot(3, 0, 500, 0)), 500.0); // height 0 counts as 1
    EXPECT_EQ(Builder::relativeAspectDifference(0, 0), 0.0);
    // An unusable ratio must give a large number, not NaN, because comparisons with NaN are false
    // and could slip past a limit check.
    EXPECT_EQ(Builder::relativeAspectDifference(std::nan(""), 1), 1.0);
}

TEST(StackBuilder, RememberedPairsDecideBeforeAnyTest)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10);
    Build build;
    ASSERT_EQ(shape(build.run({ b, a }, sameTopic({ a, b }))), (std::vector<size_t> { 2 }));
    // Now their content differs and b comes from another source: they stay together.
    Screenshot changedB = b;
    // The copy keeps its id, and the remembered group is looked up by id, so the new source has no
    // say.
    changedB.source = Screenshot::Source::macos;
    EXPECT_EQ(shape(build.run({ changedB, a }, contentFor(changedB, a, Content::different))), (std::vector<size_t> { 2 }));

    // Two screenshots once kept apart stay apart even when they would now join.
    const Screenshot c = shot(3, 1000), d = shot(4, 1121);
    ASSERT_EQ(shape(build.run({ d, c }, sameTopic({ c, d }))), (std::vector<size_t> { 1, 1 }));
    EXPECT_EQ(build.assignment.groupOf.value(c.id()), c.id());
    EXPECT_EQ(build.assignment.groupOf.value(d.id()), d.id());
    // The same id as d, now 5 s after c. A fresh Build would stack this pair.
    const Screenshot closeD = shot(4, 1005);
    EXPECT_EQ(shape(build.run({ closeD, c }, sameTopic({ c, closeD }))), (std::vector<size_t> { 1, 1 }));
}

TEST(StackBuilder, ProvisionalGroupIsTestedAgainOnceContentIsKnown)
{
    const Screenshot a = shot(1, 0), b = shot(2, 21);
    Build build;
    ASSERT_EQ(shape(build.run({ b, a }, {})), (std::vector<size_t> { 1, 1 }));
    EXPECT_TRUE(build.assignment.groupOf.contains(b.id()));
    EXPECT_FALSE(build.assignment.groupOf.contains(a.id()));
    // b was committed as a single, a was not: b's remembered group now takes a in.
    EXPECT_EQ(shape(build.run({ b, a }, sameTopic({ a, b }))), (std::vector<size_t> { 2 }));
    // The group keeps the id b it was remembered under, although a is the older screenshot and
    // would name a new stack.
    EXPECT_EQ(build.assignment.groupOf.value(a.id()), b.id());
}

TEST(StackBuilder, ProvisionalPairOfUnknownsIsShownButNotRemembered)
{
    // Newest first: 60 s, then 30 s (past 20 s: a provisional group), then 25 s joining it.
    const Screenshot newest = shot(1, 60), middle = shot(2, 30), oldest = shot(3, 25);
    Build build;
    const auto first = build.run({ newest, middle, oldest }, {});
    // The 30 s gap splits off newest, while the 5 s gap between the other two is within the 20 s
    // allowed for unknown content.
    ASSERT_EQ(shape(first), (std::vector<size_t> { 1, 2 }));
    EXPECT_EQ(first[1].id(), oldest.id());
    // The id comes from the earliest member and the cover from the newest, so in a pair they are
    // different screenshots.
    EXPECT_EQ(first[1].coverScreenshot(), middle);
    EXPECT_TRUE(build.assignment.groupOf.contains(newest.id()));
    EXPECT_FALSE(build.assignment.groupOf.contains(middle.id()));
    EXPECT_FALSE(build.assignment.groupOf.contains(oldest.id()));
    EXPECT_TRUE(build.assignment.coverOf.isEmpty());

    // The gaps of 30 s and 5 s are now judged as similar content, so both join the remembered
    // group of newest and take its id, not that of the oldest member.
    EXPECT_EQ(shape(build.run({ newest, middle, oldest }, sameTopic({ newest, middle, oldest }))),
        (std::vector<size_t> { 3 }));
    EXPECT_EQ(build.assignment.groupOf.value(oldest.id()), newest.id());
}

TEST(StackBuilder, SpanAndMemberLimits)
{
    std::vector<Screenshot> every100s;
    for (uint32_t i = 0; i < 8; ++i)
        every100s.insert(every100s.begin(), shot(i + 1, 100.0 * i));
    Build span;
    // The seven newest run from 700 s back to 100 s, exactly 600 s. Adding the one at 0 s would
    // make the span 700 s, so it stays alone although its gap is just 100 s.
    EXPECT_EQ(shape(span.run(every100s, sameTopic(every100s))), (std::vector<size_t> { 7, 1 }));

    std::vector<Screenshot> nine;
    // This list runs oldest first. It spans 80 s with gaps of 10 s, so neither time limit can
    // split it and the ninth screenshot is turned away by the member limit.
    for (uint32_t i = 0; i < 9; ++i)
        nine.push_back(shot(i + 1, 10.0 * i));
    Build members;
    EXPECT_EQ(shape(members.run(nine, sameTopic(nine))), (std::vector<size_t> { 8, 1 }));
}

TEST(StackBuilder, IdentifierIsTheEarliestMemberAndStays)
{
    // Equal dates: the smaller id text wins.
    const Screenshot five = shot(5, 50), three = shot(3, 50);
    Build tie;
    const auto tied = tie.run({ five, three }, sameTopic({ five, three }));
    ASSERT_EQ(tied.size(), 1u);
    EXPECT_EQ(tied[0].id(), three.id());

    const Screenshot b = shot(2, 10), c = shot(3, 20), a = shot(1, 0);
    Build build;
    // Here a has content inputs but is not in the feed, so b is the earliest member and names the
    // stack.
    ASSERT_EQ(build.run({ c, b }, sameTopic({ a, b, c }))[0].id(), b.id());
    const auto grown = build.run({ c, b, a }, sameTopic({ a, b, c }));
    ASSERT_EQ(shape(grown), (std::vector<size_t> { 3 }));
    // An id that moved to a would make a known stack look like a new one whenever an older
    // screenshot joined.
    EXPECT_EQ(grown[0].id(), b.id());
    EXPECT_EQ(build.assignment.membersOf.value(b.id()), (std::vector<QUuid> { c.id(), b.id(), a.id() }));
}

TEST(StackBuilder, FirstCoverAndFlagAreKept)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10);
    Build build;
    const auto first = build.run({ b, a }, sameTopic({ a, b }));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].coverScreenshot().id(), b.id()); // the newest
    EXPECT_TRUE(first[0].clusterValue().isScrolledSequence);

    // A newer, slightly shorter screenshot joins: 0.0535 apart, inside 0.06, outside 0.03.
    const Screenshot c = shot(3, 20, 1170, 2400);
    const auto grown = build.run({ c, b, a }, sameTopic({ a, b, c }));
    ASSERT_EQ(shape(grown), (std::vector<size_t> { 3 }));
    EXPECT_EQ(grown[0].coverScreenshot(), b);
    EXPECT_TRUE(grown[0].clusterValue().isScrolledSequence);
    // Worked out afresh, the three are no scrolled sequence, so the true value above must come
    // from the assignment.
    EXPECT_FALSE(Builder::isScrolledSequence({ c, b, a }));
}

TEST(StackBuilder, CoverCopyStandsInUntilTheCoverLeavesTheLibrary)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10), c = shot(3, 20);
    Build build;
    build.run({ c, b, a }, sameTopic({ a, b, c }));
    // Covers are stored under the stack's id, here a, while cover copies are stored under the
    // cover's own id.
    ASSERT_EQ(build.assignment.coverOf.value(a.id()), c.id());
    const Screenshot stored = build.assignment.coverSnapshot.value(c.id());
    EXPECT_FALSE(stored.ocrText || stored.tags || stored.ocrLines || stored.featurePrint);
    EXPECT_EQ(stored.createdAt, c.createdAt);

    // c is hidden (still live): the stack shows the stored copy over its other members.
    const auto hidden = build.run({ b, a }, sameTopic({ a, b }), idsOf({ a, b, c }));
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].coverScreenshot().id(), c.id());
    EXPECT_FALSE(hidden[0].coverScreenshot().ocrText);
    // The stored cover is shown but not counted: the stack holds b and a.
    EXPECT_EQ(hidden[0].screenshotCount(), 2u);

    // c is gone: pruned, and the newest remaining member becomes the recorded cover.
    const auto gone = build.run({ b, a }, sameTopic({ a, b }));
    EXPECT_EQ(gone[0].coverScreenshot(), b);
    EXPECT_EQ(build.assignment.coverOf.value(a.id()), b.id());
    EXPECT_FALSE(build.assignment.coverSnapshot.contains(c.id()));
    EXPECT_EQ(build.assignment.membersOf.value(a.id()), (std::vector<QUuid> { b.id(), a.id() }));
}

TEST(StackBuilder, EmptyListStillPrunes)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10);
    Build build;
    build.run({ b, a }, sameTopic({ a, b }));
    ASSERT_FALSE(build.assignment.coverOf.isEmpty());
    EXPECT_TRUE(build.run({}, {}, QSet<QUuid> {}).empty());
    EXPECT_TRUE(build.assignment.coverOf.isEmpty());
    EXPECT_TRUE(build.assignment.coverSnapshot.isEmpty());
    // Pruning drops covers and their copies but keeps group membership, so both screenshots would
    // be grouped as before if they came back.
    EXPECT_EQ(build.assignment.groupOf.size(), 2);
}

TEST(StackBuilder, SearchQueryTurnsStackingOffWithoutLearning)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10);
    const auto inputs = sameTopic({ a, b });
    Build build;
    // The search must run first: the assignment is still empty here, so the next check can show
    // that nothing was learned.
    EXPECT_EQ(shape(build.run({ b, a }, inputs, QStringLiteral("receipt"))), (std::vector<size_t> { 1, 1 }));
    EXPECT_EQ(build.assignment, Assignment {});
    // A query of nothing but whitespace counts as no query, as does the null string below.
    EXPECT_EQ(shape(build.run({ b, a }, inputs, QStringLiteral(" \n\t "))), (std::vector<size_t> { 2 }));
    EXPECT_EQ(shape(build.run({ b, a }, inputs, QString())), (std::vector<size_t> { 2 }));
}

TEST(StackBuilder, BadInputKeepsEveryScreenshot)
{
    // Equal dates, zero sizes, unknown sources, empty text, invalid dates and a repeated id.
    Screenshot zero = shot(1, 0, 0, 0, Screenshot::Source::unknown);
    Screenshot sameTime = shot(2, 0, 0, 0, Screenshot::Source::unknown);
    Screenshot noDate = shot(3, 0);
    noDate.createdAt = QDateTime();
    // Shares id 2 with sameTime but has a later date, so code that keys screenshots by id alone
    // would lose one of them.
    const Screenshot repeated = shot(2, 5, 0, 0, Screenshot::Source::unknown);
    Builder::ContentInputs inputs { { zero.id(), ScreenshotClusterContentInputs(zero.id(), QString(), QByteArray("x")) },
        { sameTime.id(), ScreenshotClusterContentInputs(sameTime.id(), QString(), QByteArray()) } };
    const std::vector<Screenshot> list { sameTime, zero, noDate, repeated };
    Build build;
    // The second round runs over what the first remembered, so the repeated id and the invalid
    // date are also tried against a filled assignment.
    for (int round = 0; round < 2; ++round) {
        const auto items = build.run(list, inputs);
        // Checks order as well as completeness: id 2 must appear twice, first and last, as in the
        // list.
        EXPECT_EQ(flattened(items), (std::vector<QUuid> { sameTime.id(), zero.id(), noDate.id(), repeated.id() }));
    }
}

} // namespace
} // namespace tessaly::test
