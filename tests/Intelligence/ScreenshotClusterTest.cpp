/*
 * Checks the value types behind the grid: a cluster of screenshots, with the key and identifier
 * derived from its members, and the display item that holds either one screenshot or one cluster.
 * The key is a hash over the member ids, and the identifier comes from the key unless the caller
 * passes one. Both are settled at construction, so the tests build clusters from the same
 * screenshots in different ways and compare keys, identifiers, equality and hashes.
 */
#include "ClusterTestSupport.h"

#include "Core/Sha256.h"
#include "Core/Uuid.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

TEST(ScreenshotCluster, GroupKeyIsSha256OfSortedUpperCaseIdsJoinedByCommas)
{
    // The letters in 0xABCDEF01 make the case of the id text matter: hashing lower-case ids would
    // give another key. The text of b sorts before that of a, so b leads in the expected text
    // whichever way the members are listed.
    const Screenshot a = shot(0xABCDEF01, 0), b = shot(2, 10);
    const QString joined = uuidText(b.id()) + QLatin1Char(',') + uuidText(a.id());
    ASSERT_LT(uuidText(b.id()), uuidText(a.id()));
    ASSERT_EQ(uuidText(a.id()), uuidText(a.id()).toUpper());
    const QString expected = QString::fromLatin1(Sha256::hash(joined.toUtf8()).toHex());

    const ScreenshotCluster forward(a, { a, b }, false);
    const ScreenshotCluster backward(b, { b, a }, true);
    EXPECT_EQ(forward.groupKey, expected);
    EXPECT_EQ(forward.groupKey.size(), 64);
    EXPECT_EQ(backward.groupKey, expected); // order, cover and flag play no part
    EXPECT_EQ(forward.stableID, backward.stableID);
    // The first 32 of the key's 64 hex digits become the digits of the identifier, so equal keys
    // give equal identifiers.
    EXPECT_EQ(uuidText(forward.stableID).remove(QLatin1Char('-')).toLower(), expected.first(32));

    const Screenshot c = shot(3, 20);
    EXPECT_NE(ScreenshotCluster(a, { a, b, c }, false).groupKey, expected);
    EXPECT_NE(ScreenshotCluster(a, { a }, false).groupKey, expected);
    // Each occurrence counts.
    EXPECT_NE(ScreenshotCluster(a, { a, b, b }, false).groupKey, expected);
}

TEST(ScreenshotCluster, KnownKeys)
{
    // SHA-256 of the empty text.
    EXPECT_EQ(ScreenshotCluster::groupKeyFor({}),
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    Screenshot one(QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000001}")));
    // echo -n 00000000-0000-0000-0000-000000000001 | sha256sum
    EXPECT_EQ(ScreenshotCluster::groupKeyFor({ one }), QString::fromLatin1(
        Sha256::hash(QByteArrayLiteral("00000000-0000-0000-0000-000000000001")).toHex()));
}

TEST(ScreenshotCluster, StableIDFromKey)
{
    // Of these 36 characters the last four are ignored, and upper-case digits are accepted.
    EXPECT_EQ(ScreenshotCluster::stableIDFor(QStringLiteral("0123456789abcdef0123456789ABCDEFffff")),
        QUuid(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}")));
    // Too short or not hex: a fresh random identifier each time.
    const QUuid shortKey = ScreenshotCluster::stableIDFor(QStringLiteral("0123"));
    EXPECT_FALSE(shortKey.isNull());
    EXPECT_NE(shortKey, ScreenshotCluster::stableIDFor(QStringLiteral("0123")));
    // 32 characters are long enough, so here the digits alone cause the random fallback.
    EXPECT_FALSE(ScreenshotCluster::stableIDFor(QString(32, QLatin1Char('z'))).isNull());
}

TEST(ScreenshotCluster, ExplicitIdentifierIsKeptAndNothingIsRederived)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10);
    ScreenshotCluster cluster(a, { a, b }, false, clusterID(99));
    EXPECT_EQ(cluster.stableID, clusterID(99));
    // An explicit identifier replaces only the derived one; the key still comes from the members.
    EXPECT_EQ(cluster.groupKey, ScreenshotCluster::groupKeyFor({ a, b }));
    const QString key = cluster.groupKey;
    // Members can change after construction, but the key then still describes the old set. Code
    // that needs a matching key has to call groupKeyFor again or build a new cluster.
    cluster.memberScreenshots.push_back(shot(3, 20));
    EXPECT_EQ(cluster.groupKey, key);
}

TEST(ScreenshotCluster, EqualityComparesEveryFieldHashFeedsIds)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10);
    Screenshot renamedB = b;
    renamedB.generatedName = QStringLiteral("Renamed");
    const ScreenshotCluster one(b, { a, b }, true);
    const ScreenshotCluster other(renamedB, { a, renamedB }, true);
    EXPECT_NE(one, other);
    // Both clusters hold the same ids and the name is not hashed, so these unequal values share a
    // hash. That is allowed; equal values with different hashes would break QHash and QSet
    // lookups.
    EXPECT_EQ(qHash(one), qHash(other));
    EXPECT_EQ(one, ScreenshotCluster(b, { a, b }, true));
    EXPECT_NE(one, ScreenshotCluster(b, { a, b }, false));
}

TEST(GridDisplayItem, CasesAndDerivedProperties)
{
    const Screenshot a = shot(1, 0), b = shot(2, 10);
    const GridDisplayItem single = GridDisplayItem::single(a);
    EXPECT_EQ(single.id(), a.id());
    EXPECT_EQ(single.coverScreenshot(), a);
    EXPECT_EQ(single.screenshotCount(), 1u);
    EXPECT_EQ(single.screenshots(), std::vector<Screenshot> { a });

    // The identifier is a's while the cover is b, which shows that id() follows the cluster's
    // identifier and not its cover.
    const GridDisplayItem stack = GridDisplayItem::cluster(ScreenshotCluster(b, { b, a }, false, a.id()));
    EXPECT_EQ(stack.id(), a.id());
    EXPECT_EQ(stack.coverScreenshot(), b);
    EXPECT_EQ(stack.screenshotCount(), 2u);
    EXPECT_EQ(stack.screenshots(), (std::vector<Screenshot> { b, a }));
    // Same id, different case: unequal, and the discriminator keeps their hashes apart.
    const GridDisplayItem sameID = GridDisplayItem::cluster(ScreenshotCluster(a, { a }, false, a.id()));
    EXPECT_NE(single, sameID);
    EXPECT_NE(qHash(single), qHash(sameID));
    EXPECT_EQ(qHash(stack), qHash(GridDisplayItem::cluster(ScreenshotCluster(b, { b, a }, false, a.id()))));

    // Copies are independent values.
    GridDisplayItem copy = stack;
    // If copy and stack shared one cluster, this write would show up in stack.
    copy.clusterValue().isScrolledSequence = true;
    EXPECT_FALSE(stack.clusterValue().isScrolledSequence);
    EXPECT_NE(copy, stack);
}

} // namespace
} // namespace tessaly::test
