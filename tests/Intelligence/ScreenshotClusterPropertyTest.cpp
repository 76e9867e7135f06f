#include "ClusterTestSupport.h"

#include "Intelligence/ScreenshotContentSimilarity.h"
#include "VisionTypes/FeaturePrint.h"

#include <gtest/gtest.h>

#include <random>

namespace tessaly::test {
namespace {

using Builder = ScreenshotClusterBuilder;

struct Library {
    std::vector<Screenshot> feed; // newest first, as the feed shows it
    Builder::ContentInputs inputs; // an entry for every screenshot, some of them empty
};

// Bursts of captures from a few sources and sizes, some with equal dates, with every kind of
// content input: none yet, text of a topic, a feature print near a topic's centre, both.
Library randomLibrary(std::mt19937 &random, size_t count)
{
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> topicOf(0, 3);
    const std::vector<std::pair<int64_t, int64_t>> sizes { { 1170, 2532 }, { 1170, 2600 }, { 1920, 1080 }, { 0, 0 } };
    const std::vector<Screenshot::Source> sources { Screenshot::Source::iphone, Screenshot::Source::macos,
        Screenshot::Source::unknown };
    Library library;
    double seconds = 0;
    int topic = 0;
    for (uint32_t n = 1; n <= count; ++n) {
        const int roll = percent(random);
        seconds += roll < 10 ? 0 : roll < 60 ? percent(random) % 25 : roll < 90 ? percent(random) * 2 : 2000;
        if (percent(random) < 20)
            topic = topicOf(random);
        const auto size = sizes[size_t(percent(random)) % (percent(random) < 80 ? 1 : sizes.size())];
        Screenshot s = shot(n, seconds, size.first, size.second, sources[size_t(percent(random) < 85 ? 0 : percent(random) % 3)]);
        library.feed.insert(library.feed.begin(), s);

        const int kind = percent(random) % 4;
        std::optional<QString> text = kind & 1 ? std::optional<QString>(topicText(topic)) : std::nullopt;
        std::optional<QByteArray> print;
        if (kind & 2) {
            const float jitter = float(percent(random)) / 100.0f * ScreenshotContentSimilarity::featurePrintDistanceThreshold;
            print = FeaturePrint::encode({ float(topic) * 10.0f + jitter, 1.0f });
        }
        library.inputs.insert(s.id(), ScreenshotClusterContentInputs(s.id(), text, print));
    }
    return library;
}

std::vector<QUuid> feedIDs(const std::vector<Screenshot> &feed)
{
    std::vector<QUuid> ids;
    for (const Screenshot &s : feed)
        ids.push_back(s.id());
    return ids;
}

TEST(StackBuilderProperties, RandomLibraries)
{
    std::mt19937 random(20261214);
    for (int round = 0; round < 60; ++round) {
        const Library library = randomLibrary(random, size_t(1 + round * 5));
        SCOPED_TRACE(round);
        Builder::ClusterAssignment assignment;
        const QSet<QUuid> live = idsOf(library.feed);
        const auto remembered = Builder::displayItems(library.feed, assignment, live, library.inputs, std::nullopt);
        const auto stateless = Builder::displayItems(library.feed, library.inputs, std::nullopt);

        // Every screenshot in exactly one item, in feed order.
        EXPECT_EQ(flattened(remembered), feedIDs(library.feed));
        // The stateless grouping is the remembering one started empty.
        EXPECT_EQ(stateless, remembered);
        // Stacks stay within their limits when nothing was remembered before.
        for (const GridDisplayItem &item : remembered) {
            if (item.isCluster()) {
                EXPECT_LE(item.screenshotCount(), 8u);
            }
        }
        // An unchanged feed builds the same items again from what was remembered.
        EXPECT_EQ(Builder::displayItems(library.feed, assignment, live, library.inputs, std::nullopt), remembered);
    }
}

TEST(StackBuilderProperties, GrowingFeedKeepsEveryScreenshotOnce)
{
    std::mt19937 random(7);
    const Library library = randomLibrary(random, 300);
    Builder::ClusterAssignment assignment;
    // The feed grows by its newest screenshots, as captures arrive.
    for (size_t shown = 1; shown <= library.feed.size(); shown += 17) {
        const std::vector<Screenshot> feed(library.feed.end() - ptrdiff_t(shown), library.feed.end());
        const auto items = Builder::displayItems(feed, assignment, idsOf(feed), library.inputs, std::nullopt);
        ASSERT_EQ(flattened(items), feedIDs(feed));
    }
}

} // namespace
} // namespace tessaly::test
