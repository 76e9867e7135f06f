// What the indexer gives the system-search index: each screenshot after it is indexed, the whole
// library once per installation and whenever the index asks again.

#include "VisionIndexerTestSupport.h"

namespace tessaly::test {
namespace {

// Rows 1...count, one write; `privateAt` and `trashedAt` mark one row each.
void insertLibrary(IndexerFixture &f, int count, int privateAt, int trashedAt)
{
    f.write([=](SqlConnection &c) {
        for (int n = 1; n <= count; ++n) {
            Screenshot s = sampleScreenshot(n);
            s.sha256 = QByteArray::number(n).rightJustified(32, '0'); // unique past 255
            s.ocrText = QStringLiteral("text %1").arg(n);
            s.isPrivate = n == privateAt;
            if (n == trashedAt)
                s.trashedAt = s.createdAt;
            ScreenshotRow::insert(c, s);
        }
    });
}

TEST(VisionIndexerSearchIndex, TheLibraryIsDonatedInPagesOnceWithoutPrivateOrTrashedRows)
{
    IndexerFixture f;
    insertLibrary(f, 402, 5, 6);

    f.indexer->redonateNamedIndexOnce();
    ASSERT_TRUE(processEventsUntil([&] { return f.defaults.value(QStringLiteral("spotlight.namedIndexReDonated")).toBool(); }));
    // Pages of 200 live rows (the trashed one is not read): 200, 200 and the last, less the private one.
    ASSERT_EQ(f.donationLists.donations.size(), 3u);
    EXPECT_EQ(f.donationLists.donations[0].size() + f.donationLists.donations[1].size(), 399u);
    EXPECT_EQ(f.donationLists.donatedCount(), 400u);
    QSet<QUuid> donated;
    for (const auto &list : f.donationLists.donations)
        for (const SearchIndexDonation &d : list)
            donated.insert(d.id);
    EXPECT_FALSE(donated.contains(sampleScreenshot(5).id()));
    EXPECT_FALSE(donated.contains(sampleScreenshot(6).id()));
    EXPECT_EQ(donated.size(), 400);

    // Once done, a later start donates nothing.
    f.indexer->redonateNamedIndexOnce();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(f.donationLists.donations.size(), 3u);
}

TEST(VisionIndexerSearchIndex, TheIndexesRequestsAreAnsweredThroughTheInstalledHandlers)
{
    IndexerFixture f;
    insertLibrary(f, 4, 2, 3);
    f.indexer->installSpotlightReindexHandlers();
    ASSERT_TRUE(f.reindexAll && f.reindexIdentifiers);

    wait(f.reindexIdentifiers({ uuidText(sampleScreenshot(1).id()), uuidText(sampleScreenshot(2).id()),
        uuidText(sampleScreenshot(3).id()), uuidText(QUuid::createUuid()) }));
    ASSERT_EQ(f.donationLists.donations.size(), 1u);
    ASSERT_EQ(f.donationLists.donations[0].size(), 1u); // private, trashed and unknown ids are left out
    EXPECT_EQ(f.donationLists.donations[0][0].id, sampleScreenshot(1).id());
    EXPECT_EQ(f.donationLists.donations[0][0].textContent, QStringLiteral("text 1"));

    wait(f.reindexIdentifiers({}));
    EXPECT_EQ(f.donationLists.donations.size(), 1u);
    wait(f.reindexAll());
    EXPECT_EQ(f.donationLists.donatedCount(), 3u);

    // A handler outliving its indexer does nothing.
    f.indexer.reset();
    wait(f.reindexAll());
    EXPECT_EQ(f.donationLists.donatedCount(), 3u);
}

TEST(VisionIndexerSearchIndex, AnIndexedScreenshotIsDonatedWithTheModelsTopicsBeforeItsOwnTags)
{
    IndexerFixture f;
    const Screenshot shot = f.addShot(1);
    f.script(1, QStringLiteral("Harbour ferry timetable"));
    f.naming.topics = std::vector<QString> { QStringLiteral("Travel"), QStringLiteral("ferry") };
    f.indexer->start();
    f.indexer->enqueueForSync(shot);
    ASSERT_TRUE(f.waitFinished(1));

    EXPECT_EQ(f.naming.taggedTexts, std::vector<QString> { QStringLiteral("Harbour ferry timetable") });
    const auto row = wait(f.db().screenshot(shot.id(), std::nullopt));
    ASSERT_TRUE(row && row->tags);
    EXPECT_EQ(*row->tags, (std::vector<QString> { QStringLiteral("Travel"), QStringLiteral("ferry") }));
    ASSERT_EQ(f.donationLists.donatedCount(), 1u);
    EXPECT_EQ(f.donationLists.donations[0][0].textContent, QStringLiteral("Harbour ferry timetable"));
    EXPECT_EQ(f.donationLists.donations[0][0].keywords, (QStringList { QStringLiteral("Travel"), QStringLiteral("ferry") }));
    EXPECT_EQ(VisionIndexer::mergedTags({ QStringLiteral("Travel"), QStringLiteral("boat") },
                  { QStringLiteral("travel"), QStringLiteral("Sea"), QStringLiteral("BOAT") }),
        (std::vector<QString> { QStringLiteral("Travel"), QStringLiteral("boat"), QStringLiteral("Sea") }));
}

} // namespace
} // namespace tessaly::test
