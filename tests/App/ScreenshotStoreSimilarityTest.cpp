/*
 * Tests the search for similar screenshots, from decoding a feature print up to the ordered result
 * rows. The search takes the reference's print, measures its Euclidean distance to the candidates
 * page by page, keeps the nearest in a bounded sorted list, and finally loads the rows in that
 * order. Rows without a comparable print drop out, as do trashed ones and, under a confirmed cap,
 * those outside the newest rows. Most tests use short prints with distances that can be worked out
 * by hand.
 */
#include "StoreIngestFakes.h"

#include "Core/Uuid.h"

#include <limits>

namespace tessaly::test {
namespace {

// Row n with a distinct digest for any n, carrying the feature print (which the schema copies into
// the row's redaction-safe artefact).
Screenshot printed(int n, std::optional<QByteArray> featurePrint)
{
    Screenshot s = sampleScreenshot(n);
    // Pads the number to 32 bytes: 7 becomes "7" and 31 "#" signs. The filler is not a digit, so 1
    // and 10 still differ.
    s.sha256 = QByteArray::number(n).leftJustified(32, '#');
    s.featurePrint = std::move(featurePrint);
    return s;
}

// Reduces rows to their ids in the same order, so a comparison checks the ranking as well as the
// selection.
std::vector<QUuid> idsOf(const std::vector<Screenshot> &rows)
{
    std::vector<QUuid> ids;
    for (const Screenshot &s : rows)
        ids.push_back(s.id());
    return ids;
}

QUuid idOf(int n)
{
    return sampleScreenshot(n).id();
}

// From (0, 0) the distances are 1 for row 3, 2 for row 4 and 3 for row 2. Row 8 would be nearest
// at 0 but is in the Trash, and rows 5 to 7 have no print that can be compared.
TEST(ScreenshotStoreSimilarity, NearestFirstWithoutTheReferenceUpToTheLimit)
{
    StoreFixture f;
    f.insert(printed(1, printOf({ 0, 0 })));
    f.insert(printed(2, printOf({ 3, 0 })));
    f.insert(printed(3, printOf({ 1, 0 })));
    f.insert(printed(4, printOf({ 0, 2 })));
    f.insert(printed(5, std::nullopt));
    f.insert(printed(6, QByteArray("abc"))); // not a descriptor
    f.insert(printed(7, printOf({ 0, 0, 0 }))); // another length
    f.insert(printed(8, printOf({ 0, 0 })));
    f.write([id = uuidText(idOf(8))](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET trashedAt = createdAt WHERE id = ?"), id);
    });

    EXPECT_EQ(
        idsOf(wait(f.store->findSimilar(idOf(1), 10))), (std::vector<QUuid> { idOf(3), idOf(4), idOf(2) }));
    EXPECT_EQ(idsOf(wait(f.store->findSimilar(idOf(1), 2))), (std::vector<QUuid> { idOf(3), idOf(4) }));
    EXPECT_TRUE(wait(f.store->findSimilar(idOf(1), 0)).empty());
}

// Each statement spoils the reference, row 1, and leaves the candidate alone. An unusable
// reference gives an empty result, not an error.
TEST(ScreenshotStoreSimilarity, AReferenceWithoutAUsablePrintFindsNothing)
{
    struct Case {
        const char *name;
        const char *sql;
    };
    const Case cases[] = {
        { "artefact of an older revision",
            "UPDATE screenshot_intelligence_artifact SET contentRevision = contentRevision - 1 WHERE "
            "screenshotId = ?" },
        { "awaiting re-indexing",
            "UPDATE screenshot_intelligence_artifact SET needsReindexing = 1 WHERE screenshotId = ?" },
        { "in the Trash", "UPDATE screenshot SET trashedAt = createdAt WHERE id = ?" },
        { "no safe print",
            "UPDATE screenshot_intelligence_artifact SET safeFeaturePrint = NULL WHERE screenshotId = ?" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        f.insert(printed(1, printOf({ 0 })));
        f.insert(printed(2, printOf({ 1 })));
        // Shows that the pair is found before the change, so the empty result afterwards comes
        // from the statement under test.
        ASSERT_EQ(wait(f.store->findSimilar(idOf(1), 5)).size(), 1u);
        // Each statement has one placeholder, bound to the reference's id.
        f.write([&](SqlConnection &db) { db.execute(QString::fromLatin1(c.sql), uuidText(idOf(1))); });
        EXPECT_TRUE(wait(f.store->findSimilar(idOf(1), 5)).empty());
    }
}

// Rows 2 and 3 both lie at distance 1. Row 3 is inserted first, so a result in order of insertion
// would fail here; with a limit of 1 the tie also decides which row is kept.
TEST(ScreenshotStoreSimilarity, EqualDistancesKeepTheOrderOfTheIds)
{
    StoreFixture f;
    f.insert(printed(1, printOf({ 0, 0 })));
    f.insert(printed(3, printOf({ 0, 1 })));
    f.insert(printed(2, printOf({ 1, 0 })));
    EXPECT_EQ(idsOf(wait(f.store->findSimilar(idOf(1), 1))), std::vector<QUuid> { idOf(2) });
    EXPECT_EQ(idsOf(wait(f.store->findSimilar(idOf(1), 2))), (std::vector<QUuid> { idOf(2), idOf(3) }));
}

TEST(ScreenshotStoreSimilarity, AConfirmedLimitBoundsReferenceAndCandidates)
{
    StoreFixture f;
    // Rows 1..5 are the oldest and fall outside the newest 200; row 2 has the very print of 205.
    f.write([](SqlConnection &c) {
        for (int n = 1; n <= 205; ++n) {
            // Row n gets the print 100 + n, so neighbours in age are neighbours in distance. Row 2
            // gets 305, the value of row 205, and would win at distance 0 if the window let it in.
            Screenshot s = printed(n, printOf({ float(n == 2 ? 305 : 100 + n) }));
            s.isPrivate = n == 204;
            ScreenshotRow::insert(c, s);
        }
    });
    f.store->setLibraryCap(200, true);
    // Row 1 has a valid print but lies outside the window, which is enough to make it unusable as
    // a reference.
    EXPECT_TRUE(wait(f.store->findSimilar(idOf(1), 3)).empty());
    // Nearest to 205 (print 305) within the window: 204 (private), then 203; never 2.
    EXPECT_EQ(idsOf(wait(f.store->findSimilar(idOf(205), 2))), (std::vector<QUuid> { idOf(204), idOf(203) }));

    f.store->setLibraryCap(200, false); // unconfirmed: no window
    EXPECT_EQ(idsOf(wait(f.store->findSimilar(idOf(205), 1))), std::vector<QUuid> { idOf(2) });
}

TEST(ScreenshotStoreSimilarity, TheScanReadsPastTheFirstPage)
{
    StoreFixture f;
    // Five rows more than a page holds. The two expected answers, the last but one and the first,
    // sit at opposite ends, so they cannot come from the same page.
    const int rows = int(ScreenshotStore::similarityPageSize) + 5;
    f.write([rows](SqlConnection &c) {
        for (int n = 1; n <= rows; ++n)
            ScreenshotRow::insert(c,
                printed(n,
                    printOf({ n == rows     ? 0.0f
                            : n == rows - 1 ? 0.5f
                                            : 10.0f + n })));
    });
    EXPECT_EQ(
        idsOf(wait(f.store->findSimilar(idOf(rows), 2))), (std::vector<QUuid> { idOf(rows - 1), idOf(1) }));
}

// The ranking sets the order, so 2 comes before 1. An id without a row, here 9, is left out and
// leaves no gap.
TEST(ScreenshotStoreSimilarity, ResultRowsComeInTheGivenOrderWithoutMissingOnes)
{
    StoreFixture f;
    f.insert(printed(1, std::nullopt));
    f.insert(printed(2, std::nullopt));
    const auto rows
        = wait(f.store->screenshotsForRanked({ { 0.5f, idOf(2) }, { 0.7f, idOf(9) }, { 0.9f, idOf(1) } }));
    EXPECT_EQ(idsOf(rows), (std::vector<QUuid> { idOf(2), idOf(1) }));
    EXPECT_TRUE(wait(f.store->fetchScreenshots({})).empty());
}

// insertRanked keeps the list sorted by distance and no longer than the limit. An equal distance
// goes behind those already there, so earlier arrivals win ties.
TEST(ScreenshotStoreSimilarity, TheCandidateListKeepsTheNearestInOrderOfArrival)
{
    using List = std::vector<ScreenshotStore::RankedID>;
    const QUuid a = idOf(1), b = idOf(2), c = idOf(3), d = idOf(4);
    List list;
    ScreenshotStore::insertRanked(list, { 2.0f, a }, 3);
    ScreenshotStore::insertRanked(list, { 1.0f, b }, 3);
    ScreenshotStore::insertRanked(list, { 2.0f, c }, 3); // after the equal one met first
    EXPECT_EQ(list, (List { { 1.0f, b }, { 2.0f, a }, { 2.0f, c } }));
    ScreenshotStore::insertRanked(list, { 2.0f, d }, 3); // full and not nearer: dropped
    EXPECT_EQ(list, (List { { 1.0f, b }, { 2.0f, a }, { 2.0f, c } }));
    // Nearer than everything in the full list, so it goes to the front and the last entry, c,
    // falls off. Of the two at 2.0, the later arrival is the one lost.
    ScreenshotStore::insertRanked(list, { 0.5f, d }, 3);
    EXPECT_EQ(list, (List { { 0.5f, d }, { 1.0f, b }, { 2.0f, a } }));
    List none;
    // With a limit of 0 even a perfect match is not kept.
    ScreenshotStore::insertRanked(none, { 0.0f, a }, 0);
    EXPECT_TRUE(none.empty());
}

TEST(ScreenshotStoreSimilarity, FeaturePrintsDecodeAndMeasureEuclideanDistance)
{
    const auto p = FeaturePrint::decode(printOf({ 0, 3 }));
    const auto q = FeaturePrint::decode(printOf({ 4, 0 }));
    // Both must have decoded before they are dereferenced below.
    ASSERT_TRUE(p && q);
    // The differences are 4 and 3, so the distance is the root of 16 + 9, which is 5.
    EXPECT_FLOAT_EQ(*p->distance(*q), 5.0f);
    // Prints of different lengths have no distance, so the result is empty rather than a number.
    EXPECT_FALSE(p->distance(*FeaturePrint::decode(printOf({ 1 }))));
    EXPECT_FALSE(FeaturePrint::decode(QByteArray()));
    // Five bytes do not divide into whole four-byte floats.
    EXPECT_FALSE(FeaturePrint::decode(QByteArray("abcde")));
    // Comparisons with NaN are false, so one such value would break the ordering by distance; the
    // print is refused at decoding.
    EXPECT_FALSE(FeaturePrint::decode(printOf({ 1, std::numeric_limits<float>::quiet_NaN() })));
}

} // namespace
} // namespace tessaly::test
