#include "ClusterTestSupport.h"

#include "Core/Uuid.h"
#include "VisionTypes/FeaturePrint.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <algorithm>
#include <random>

namespace tessaly::test {
namespace {

using Builder = ScreenshotClusterBuilder;

struct Library {
    std::vector<Screenshot> feed; // newest first
    Builder::ContentInputs inputs;
};

// Ids of random bytes in every position, so that ties on the date are broken by every part of
// the id text, not only its first group.
QUuid randomID(std::mt19937 &random)
{
    std::uniform_int_distribution<uint32_t> word;
    const uint32_t a = word(random), b = word(random), c = word(random), d = word(random);
    return QUuid(a, ushort(b >> 16), ushort(b), uchar(c >> 24), uchar(c >> 16), uchar(c >> 8), uchar(c),
        uchar(d >> 24), uchar(d >> 16), uchar(d >> 8), uchar(d));
}

// Bursts with equal dates, two sources, close and far shapes, and every kind of content input:
// none, text of a topic, a print near a topic's centre, both, and no entry at all. With
// `repeats`, some screenshots appear twice in the feed.
Library generatedLibrary(uint32_t seed, size_t count, bool repeats = false)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    Library library;
    double seconds = 0;
    int topic = 0;
    for (size_t n = 0; n < count; ++n) {
        const int roll = percent(random);
        seconds += roll < 15 ? 0 : roll < 65 ? percent(random) % 25 : roll < 92 ? percent(random) * 2 : 1500;
        if (percent(random) < 25)
            topic = percent(random) % 5;
        Screenshot s(randomID(random));
        s.createdAt = clusterEpoch().addMSecs(int64_t(seconds * 1000));
        s.source = percent(random) < 85 ? Screenshot::Source::iphone : Screenshot::Source::macos;
        s.width = 1170;
        s.height = percent(random) < 80 ? 2532 : 2532 + percent(random) * 2;
        s.ocrText = QStringLiteral("text %1").arg(n);
        s.tags = std::vector<QString> { QStringLiteral("tag") };
        s.featurePrint = QByteArray("print");
        library.feed.insert(library.feed.begin(), s);

        const int kind = percent(random) % 5;
        if (kind == 4)
            continue;
        std::optional<QString> text = kind & 1 ? std::optional<QString>(topicText(topic)) : std::nullopt;
        std::optional<QByteArray> print;
        if (kind & 2)
            print = FeaturePrint::encode({ float(topic) * 10.0f + float(percent(random)) / 150.0f, 1.0f });
        library.inputs.insert(s.id(), ScreenshotClusterContentInputs(s.id(), text, print));
    }
    if (repeats) {
        for (size_t n = 3; n < library.feed.size(); n += 11)
            library.feed[n] = library.feed[n - 2];
    }
    return library;
}

// Everything a build produces that later builds, the feed and stored names depend on, as text.
QByteArray described(const std::vector<GridDisplayItem> &items, const Builder::ClusterAssignment &assignment)
{
    QStringList lines;
    for (const GridDisplayItem &item : items) {
        if (item.isSingle()) {
            lines << QStringLiteral("single %1").arg(uuidText(item.id()));
            continue;
        }
        const ScreenshotCluster &cluster = item.clusterValue();
        QStringList members;
        for (const Screenshot &member : cluster.memberScreenshots)
            members << uuidText(member.id());
        lines << QStringLiteral("stack %1 %2 cover %3 %4 %5 [%6]")
                     .arg(uuidText(cluster.stableID), cluster.groupKey, uuidText(cluster.coverScreenshot.id()))
                     .arg(cluster.coverScreenshot.ocrText.has_value())
                     .arg(cluster.isScrolledSequence)
                     .arg(members.join(QLatin1Char(',')));
    }
    const auto sortedKeys = [](const auto &hash) {
        auto keys = hash.keys();
        std::sort(keys.begin(), keys.end(), [](const QUuid &a, const QUuid &b) { return uuidText(a) < uuidText(b); });
        return keys;
    };
    for (const QUuid &key : sortedKeys(assignment.groupOf))
        lines << QStringLiteral("groupOf %1 %2").arg(uuidText(key), uuidText(assignment.groupOf.value(key)));
    for (const QUuid &key : sortedKeys(assignment.coverOf))
        lines << QStringLiteral("coverOf %1 %2").arg(uuidText(key), uuidText(assignment.coverOf.value(key)));
    for (const QUuid &key : sortedKeys(assignment.isScrolledSequenceOf))
        lines << QStringLiteral("flag %1 %2").arg(uuidText(key)).arg(assignment.isScrolledSequenceOf.value(key));
    for (const QUuid &key : sortedKeys(assignment.membersOf)) {
        QStringList members;
        for (const QUuid &member : assignment.membersOf.value(key))
            members << uuidText(member);
        lines << QStringLiteral("membersOf %1 [%2]").arg(uuidText(key), members.join(QLatin1Char(',')));
    }
    for (const QUuid &key : sortedKeys(assignment.coverSnapshot)) {
        const Screenshot &copy = assignment.coverSnapshot[key];
        lines << QStringLiteral("snapshot %1 %2 %3 %4 %5")
                     .arg(uuidText(copy.id()))
                     .arg(copy.ocrText.has_value())
                     .arg(copy.tags.has_value())
                     .arg(copy.featurePrint.has_value())
                     .arg(copy.createdAt.toMSecsSinceEpoch());
    }
    return lines.join(QLatin1Char('\n')).toUtf8();
}

QByteArray digest(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

// A first build, a rebuild over what it remembered, and a build of the feed grown by newer
// screenshots, over generated libraries (one with repeated screenshots). The digests were taken
// from the builder before it had a path of its own for first builds; they pin every id, group
// key, cover, flag, member and remembered entry.
TEST(StackBuilderFirstBuild, OutputOfGeneratedLibrariesIsPinned)
{
    struct Case {
        uint32_t seed;
        size_t count;
        bool repeats;
        const char *expected;
    };
    const Case cases[] = {
        { 1, 400, false, "8555f6637bf3e325f011616f15c4f19bfe85acd6e4ea4024477a261aaf3cf1c8" },
        { 2, 1500, false, "81b1312fe4b00236a68c4aac0ef285e2e7a062b73093044540aa7daecb0e946d" },
        { 3, 600, true, "f6df7722d985971761f43d551fdd165dc7728c68eb82027c07a2bf14d593ffc2" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seed);
        const Library library = generatedLibrary(c.seed, c.count, c.repeats);
        const size_t older = library.feed.size() / 4;
        const std::vector<Screenshot> first(library.feed.begin() + ptrdiff_t(older), library.feed.end());
        Builder::ClusterAssignment assignment;
        const auto firstItems = Builder::displayItems(first, assignment, idsOf(library.feed), library.inputs, std::nullopt);
        // The library makes stacks of every kind: remembered, provisional and scrolled.
        const auto stacks = std::count_if(firstItems.begin(), firstItems.end(), [](const GridDisplayItem &item) { return item.isCluster(); });
        EXPECT_GT(size_t(stacks) * 6, first.size() / 2) << stacks;
        QByteArray text = described(firstItems, assignment);
        text += described(
            Builder::displayItems(first, assignment, idsOf(library.feed), library.inputs, std::nullopt), assignment);
        text += described(
            Builder::displayItems(library.feed, assignment, idsOf(library.feed), library.inputs, std::nullopt), assignment);
        EXPECT_EQ(digest(text).toStdString(), std::string(c.expected));
    }
}

// A first build gives what a build over an assignment that remembers only an unrelated stack
// gives, and remembers the same, besides that stack.
TEST(StackBuilderFirstBuild, EqualsABuildOverAnUnrelatedMemory)
{
    for (const bool repeats : { false, true }) {
        SCOPED_TRACE(repeats);
        const Library library = generatedLibrary(11, 800, repeats);
        QSet<QUuid> live = idsOf(library.feed);
        Builder::ClusterAssignment fresh;
        const auto firstItems = Builder::displayItems(library.feed, fresh, live, library.inputs, std::nullopt);

        const QUuid otherGroup = clusterID(900001), otherCover = clusterID(900002);
        live.insert(otherCover);
        Builder::ClusterAssignment remembering;
        remembering.coverOf.insert(otherGroup, otherCover);
        const auto items = Builder::displayItems(library.feed, remembering, live, library.inputs, std::nullopt);
        remembering.coverOf.remove(otherGroup);

        EXPECT_EQ(described(firstItems, fresh), described(items, remembering));
        EXPECT_EQ(firstItems, items);
        EXPECT_EQ(fresh, remembering);
        EXPECT_EQ(flattened(firstItems).size(), library.feed.size());
    }
}

} // namespace
} // namespace tessaly::test
