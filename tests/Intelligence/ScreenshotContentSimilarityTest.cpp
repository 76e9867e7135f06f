/*
 * Checks the verdict on whether two screenshots show related content: similar, different or
 * unknown. Shared words are weighed first, then the distance between feature prints, and unknown
 * is left when neither can be compared. The same rules are reached in three ways: evaluate on
 * prepared inputs, evaluate on snapshots, and a Pass that keeps decoded prints between calls. A
 * Pass must agree with the direct call, whatever the order of its arguments and whatever it has
 * already stored.
 */
#include "ClusterTestSupport.h"

#include "Intelligence/ScreenshotContentSimilarity.h"
#include "VisionTypes/FeaturePrint.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessaly::test {
namespace {

using Similarity = ScreenshotContentSimilarity;

// Sets built from number ranges overlap by a known count: words(0, 8) and words(5, 10) share
// word5, word6 and word7.
QSet<QString> words(int from, int count)
{
    QSet<QString> set;
    for (int i = from; i < from + count; ++i)
        set.insert(QStringLiteral("word%1").arg(i));
    return set;
}

// A print at `distance` from the origin print of the same length.
QByteArray printAt(float distance)
{
    // Only the first component varies, so two such prints lie as far apart as their arguments
    // differ.
    return FeaturePrint::encode({ distance, 0, 0 });
}

struct SimilarityCase {
    const char *name;
    QSet<QString> firstTokens;
    QSet<QString> secondTokens;
    std::optional<QByteArray> firstPrint;
    std::optional<QByteArray> secondPrint;
    Similarity::Verdict expected;
};

class SimilarityRules : public ::testing::TestWithParam<SimilarityCase> {};

TEST_P(SimilarityRules, TokensFirstThenPrintsThenFallback)
{
    const SimilarityCase &c = GetParam();
    // The counter is static so that it runs on across cases. A pass keeps prints by id, so the two
    // sides need ids of their own.
    static uint32_t next = 1000;
    const QUuid first = clusterID(next++), second = clusterID(next++);
    const ScreenshotClusterContentInputs a(first, std::nullopt, c.firstPrint, c.firstTokens);
    const ScreenshotClusterContentInputs b(second, std::nullopt, c.secondPrint, c.secondTokens);
    EXPECT_EQ(Similarity::evaluate(a, b), c.expected);
    // A pass gives the same verdicts, from prints it decoded itself and then from those it kept.
    Similarity::Pass pass;
    EXPECT_EQ(pass.evaluate(a, b), c.expected);
    // The swapped call checks symmetry as well as reuse of the prints decoded by the call before.
    EXPECT_EQ(pass.evaluate(b, a), c.expected);
}

// A pass keeps decoded prints by id and bytes: new bytes under a known id are decoded again.
TEST(ContentSimilarity, APassReadsNewBytesOfAKnownScreenshot)
{
    const QUuid first = clusterID(900), second = clusterID(901), third = clusterID(902);
    const float threshold = Similarity::featurePrintDistanceThreshold;
    Similarity::Pass pass;
    const ScreenshotClusterContentInputs origin(first, std::nullopt, printAt(0), {});
    const ScreenshotClusterContentInputs close(second, std::nullopt, printAt(threshold / 2), {});
    EXPECT_EQ(pass.evaluate(origin, close), Similarity::similar);
    const ScreenshotClusterContentInputs far(third, std::nullopt, printAt(threshold * 3), {});
    // The two lie 2.5 thresholds apart.
    EXPECT_EQ(pass.evaluate(close, far), Similarity::different);
    const ScreenshotClusterContentInputs movedFirst(first, std::nullopt, printAt(threshold * 3), {});
    // With the old bytes for this id both verdicts would flip: a print at 0 is three thresholds
    // from far and half a one from close. The new bytes put it at no distance from far and 2.5
    // thresholds from close.
    EXPECT_EQ(pass.evaluate(movedFirst, far), Similarity::similar);
    EXPECT_EQ(pass.evaluate(movedFirst, close), Similarity::different);
}

const float threshold = Similarity::featurePrintDistanceThreshold;
const QByteArray origin = printAt(0);

// Overlap is the shared count over the smaller set, so 2 of 8 is too little for similar and the
// prints get their say. Seven equal tokens on each side still give unknown, as text counts only
// from eight tokens on both sides. A distance of exactly the threshold is already different.
// Prints that are missing, undecodable or of unequal length are not compared at all.
INSTANTIATE_TEST_SUITE_P(ContentSimilarity, SimilarityRules,
    ::testing::Values(
        // 3 of the smaller 8 in common: 0.375, whatever the prints say.
        SimilarityCase { "overlap375", words(0, 8), words(5, 10), origin, printAt(threshold * 4), Similarity::similar },
        // 2 in common: 0.25, and nothing else to go by.
        SimilarityCase { "overlap25NoPrints", words(0, 8), words(6, 10), {}, {}, Similarity::different },
        SimilarityCase { "overlap25CloseImages", words(0, 8), words(6, 10), origin, printAt(threshold / 2), Similarity::similar },
        SimilarityCase { "overlap25AtThreshold", words(0, 8), words(6, 10), origin, printAt(threshold), Similarity::different },
        SimilarityCase { "sevenTokensEach", words(0, 7), words(0, 7), {}, {}, Similarity::unknown },
        SimilarityCase { "nothing", {}, {}, {}, {}, Similarity::unknown },
        SimilarityCase { "secondPrintMissing", words(0, 20), words(0, 3), origin, {}, Similarity::unknown },
        SimilarityCase { "undecodablePrint", {}, {}, origin, QByteArray("abc"), Similarity::unknown },
        SimilarityCase { "printLengthsDiffer", {}, {}, origin, FeaturePrint::encode({ 0 }), Similarity::unknown },
        SimilarityCase { "printsFarApart", {}, {}, origin, printAt(threshold * 2), Similarity::different },
        SimilarityCase { "printsClose", {}, {}, origin, printAt(threshold * 0.9f), Similarity::similar }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ContentSimilarity, TokensOfText)
{
    EXPECT_EQ(ScreenshotClusterContentInputs::tokens(QStringLiteral("Total total TOTAL")),
        QSet<QString> { QStringLiteral("total") });
    // Words of one or two letters yield no token, so short filler words cannot raise the overlap.
    EXPECT_TRUE(ScreenshotClusterContentInputs::tokens(QStringLiteral("a bb c de")).isEmpty());
    EXPECT_TRUE(ScreenshotClusterContentInputs::tokens(QString()).isEmpty());
    EXPECT_TRUE(ScreenshotClusterContentInputs::tokens(std::nullopt).isEmpty());
}

TEST(ContentSimilarity, SnapshotsAreComparedByTheirSafeText)
{
    // Eight words each with three in common give 3 / 8 = 0.375, the same ratio as the overlap375
    // case.
    Screenshot a = shot(1, 0), b = shot(2, 10);
    a.ocrText = QStringLiteral("alpha bravo charlie delta echo foxtrot golf hotel");
    b.ocrText = QStringLiteral("alpha bravo charlie india juliet kilo lima mike");
    EXPECT_EQ(Similarity::evaluate(RedactionSafeScreenshotSnapshot(a), RedactionSafeScreenshotSnapshot(b)),
        Similarity::similar);
    // Eight words again but none shared: there is enough text to judge, so the answer is different
    // rather than unknown.
    b.ocrText = QStringLiteral("november oscar papa quebec romeo sierra tango uniform");
    EXPECT_EQ(Similarity::evaluate(RedactionSafeScreenshotSnapshot(a), RedactionSafeScreenshotSnapshot(b)),
        Similarity::different);
    // Without text on one side there are no tokens to weigh, and an empty overlap must not be read
    // as different.
    b.ocrText.reset();
    EXPECT_EQ(Similarity::evaluate(RedactionSafeScreenshotSnapshot(a), RedactionSafeScreenshotSnapshot(b)),
        Similarity::unknown);
}

} // namespace
} // namespace tessaly::test
