/*
 * Checks how the store writes, resets and clears generated names, and how it asks a naming service
 * for the names of stacks. A screenshot's name lives in two places, the database row and the
 * copies held in memory, and the tests compare both after each change. The database is written
 * first: when that fails or is refused, the memory copies and the hooks stay as they were. A
 * content revision ties a name to the content it was made from, so late answers can be turned
 * away.
 */
#include "StoreIngestFakes.h"

#include "Intelligence/ScreenshotCluster.h"

namespace tessaly::test {
namespace {

// One loaded screenshot at content revision 3 with a name and a summary.
class NamesFixture : public StoreFixture {
public:
    // The same row goes into the database and into the store's list, after which rebuildAllLoaded
    // makes allLoaded match that list. The hooks are set last and capture this, so the fixture
    // must not be copied or moved.
    NamesFixture()
    {
        row = sampleScreenshot(1);
        row.contentRevision = 3;
        row.generatedName = QStringLiteral("Old name");
        row.generatedNameRevision = 1;
        row.aiSummary = QStringLiteral("Old summary");
        row.aiSummaryRevision = 1;
        insert(row);
        store->setScreenshots({ row });
        store->rebuildAllLoaded();
        store->hooks.onUpdated = [this](const QUuid &id) { updated.push_back(id); };
        store->hooks.onForceRecompute = [this](const QUuid &id) { recomputed.push_back(id); };
    }
    // Refers into the store's own list, so call it again after each change instead of keeping the
    // reference.
    const Screenshot &loaded() const { return store->allLoaded().at(0); }
    // Reads the row afresh from the database and dereferences the result, so the row must exist.
    Screenshot stored() { return *wait(db().screenshot(row.id(), std::nullopt)); }

    Screenshot row;
    std::vector<QUuid> updated;
    std::vector<QUuid> recomputed;
};

// The caller passes the content revision its name was made from. The row is at 3, so 3 is accepted
// and 2 is refused; nullopt skips the comparison. A refusal changes neither copy and does not call
// onUpdated.
TEST(ScreenshotStoreNames, AGeneratedNameLandsOnlyOnTheContentItWasMadeFrom)
{
    struct Case {
        const char *name;
        std::optional<int64_t> contentRevision;
        bool stored;
    };
    const Case cases[] = {
        { "current revision", 3, true },
        { "revision moved on", 2, false },
        { "no guard", std::nullopt, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so that a name stored by one cannot pass for the result
        // of the next.
        NamesFixture f;
        EXPECT_EQ(
            wait(f.store->setGeneratedName(f.row.id(), QStringLiteral("Receipt"), 7, c.contentRevision)),
            c.stored);
        const QString expected = c.stored ? QStringLiteral("Receipt") : QStringLiteral("Old name");
        EXPECT_EQ(f.stored().generatedName, expected);
        EXPECT_EQ(f.loaded().generatedName, expected);
        // 7 is the name revision passed in above, separate from the content revision; a refused
        // name leaves the fixture's 1.
        EXPECT_EQ(f.loaded().generatedNameRevision, c.stored ? 7 : 1);
        EXPECT_EQ(f.updated.size(), size_t(c.stored ? 1 : 0));
    }
}

// Recomputing raises the content revision from 3 to 4, so a name still being made for revision 3
// would no longer pass the guard of setGeneratedName.
TEST(ScreenshotStoreNames, RecomputeResetsTheNameTheSummaryAndTheIndexState)
{
    NamesFixture f;
    // Seeds index state for the row, so that the missing indexSync below means it was removed.
    f.write([id = f.row.id()](SqlConnection &c) {
        AppDatabase::upsertLocalIndexStash(c, id, 3, AppDatabase::LocalIndexStash { 7, 1000 });
    });
    EXPECT_TRUE(wait(f.store->recomputeAI(f.row.id())));

    const Screenshot stored = f.stored();
    EXPECT_EQ(stored.contentRevision, 4);
    EXPECT_FALSE(stored.generatedName || stored.aiSummary);
    EXPECT_EQ(stored.generatedNameRevision, 0);
    EXPECT_FALSE(wait(f.db().indexSync(f.row.id())).has_value());
    // The artefact itself stays and is flagged for re-indexing, unlike the index state, which is
    // deleted.
    EXPECT_TRUE(wait(f.db().intelligenceArtifact(f.row.id()))->needsReindexing);
    EXPECT_EQ(f.loaded().contentRevision, 4);
    EXPECT_FALSE(f.loaded().generatedName || f.loaded().aiSummary);
    EXPECT_EQ(f.loaded().aiSummaryRevision, 0);
    EXPECT_EQ(f.recomputed, std::vector<QUuid> { f.row.id() });
}

TEST(ScreenshotStoreNames, RecomputeLeavesATrashedScreenshotAlone)
{
    NamesFixture f;
    // The fixture holds a single row, so no WHERE clause is needed. The date goes straight into
    // the database and not through the store, so the refusal rests on the stored row.
    f.write(
        [](SqlConnection &c) { c.execute(QStringLiteral("UPDATE screenshot SET trashedAt = createdAt")); });
    EXPECT_FALSE(wait(f.store->recomputeAI(f.row.id())));
    EXPECT_EQ(f.stored().generatedName, QStringLiteral("Old name"));
    EXPECT_EQ(f.stored().aiSummary, QStringLiteral("Old summary"));
    EXPECT_EQ(f.loaded().contentRevision, 3);
    EXPECT_TRUE(f.recomputed.empty());
}

// Ids that are not loaded are cleared in the database alone, and allLoadedRevision stays put
// because nothing in memory changed.
TEST(ScreenshotStoreNames, ClearingNamesReachesTheDatabaseInChunksAndOnlyLoadedCopies)
{
    NamesFixture f;
    Screenshot notLoaded = sampleScreenshot(2);
    notLoaded.generatedName = QStringLiteral("Other");
    notLoaded.generatedNameRevision = 2;
    f.insert(notLoaded);

    const int64_t revision = f.store->allLoadedRevision();
    wait(f.store->clearGeneratedNames({ notLoaded.id() }));
    // Two rows had names; the one left is the fixture's own.
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE generatedName IS NOT NULL")), 1);
    EXPECT_EQ(f.store->allLoadedRevision(), revision);

    // More ids than one chunk holds, most of them without a row.
    QSet<QUuid> ids { f.row.id() };
    for (int n = 0; n < 1234; ++n)
        ids.insert(QUuid::createUuid());
    wait(f.store->clearGeneratedNames(ids));
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE generatedName IS NOT NULL")), 0);
    // A sum of 0 over both rows shows that the name revisions are reset along with the names.
    EXPECT_EQ(f.count(QStringLiteral("SELECT SUM(generatedNameRevision) FROM screenshot")), 0);
    EXPECT_FALSE(f.loaded().generatedName);
    EXPECT_FALSE(f.store->screenshots().at(0).generatedName);
    // 1235 ids take several chunks, yet the loaded list counts as changed once. Listeners thus see
    // one change per call, not one per chunk.
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);
}

// The failure is logged and not thrown, so the wait returns normally. The log line gives the
// number of ids, here 1, and the names in memory survive because the write did not succeed.
TEST(ScreenshotStoreNames, ClearingNamesFailsWithOneLogLineAndMemoryUnchanged)
{
    NamesFixture f;
    StoreLogCapture log;
    failEvery(f, QStringLiteral("UPDATE"));
    wait(f.store->clearGeneratedNames({ f.row.id() }));
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts()[0].startsWith(QStringLiteral("clearGeneratedNames (1 ids) failed: ")));
    EXPECT_EQ(f.loaded().generatedName, QStringLiteral("Old name"));
}

TEST(ScreenshotStoreNames, OnlyUnnamedStacksAreSentForNamingAndAnswersAreMerged)
{
    StoreFixture f;
    // Stacks are named under the key their members derive.
    const ScreenshotCluster named(sampleScreenshot(1), { sampleScreenshot(1), sampleScreenshot(4) }, false);
    const ScreenshotCluster unnamed(sampleScreenshot(3), { sampleScreenshot(2), sampleScreenshot(3) }, false);
    // Declared before the store that holds a pointer to it, so it is destroyed after that store.
    FakeGroupNamingService naming;
    naming.answers = { { unnamed.groupKey, QStringLiteral("Receipts") } };
    ScreenshotStore::Services services = f.baseServices();
    services.groupNamingService = &naming;
    ScreenshotStore store(f.library->database, services);
    store.setGroupNames({ { named.groupKey, QStringLiteral("Chats") } });
    // Attached after setGroupNames, so that seeding the known name is not counted as a change.
    SignalCounter changes(&store, &ScreenshotStore::groupNamesChanged);

    store.requestGroupNames({ named, unnamed });
    // requestGroupNames gives nothing to wait on; the change signal is the sign that the answer
    // has been merged.
    ASSERT_TRUE(processEventsUntil([&] { return changes.count() == 1; }));

    ASSERT_EQ(naming.requests.size(), 1u);
    ASSERT_EQ(naming.requests[0].size(), 1u);
    EXPECT_EQ(naming.requests[0][0].groupKey, unnamed.groupKey);
    EXPECT_EQ(naming.requests[0][0].members.size(), 2u);
    // The answer is added beside the existing entry, so "Chats" survives a reply that does not
    // mention it.
    EXPECT_EQ(store.groupNames(),
        (QHash<QString, QString> { { named.groupKey, QStringLiteral("Chats") },
            { unnamed.groupKey, QStringLiteral("Receipts") } }));

    store.requestGroupNames({ named, unnamed });
    EXPECT_EQ(naming.requests.size(), 1u); // every stack named: no request
}

} // namespace
} // namespace tessaly::test
