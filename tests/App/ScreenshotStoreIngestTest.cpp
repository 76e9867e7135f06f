/*
 * Runs batches and content replacements through the store and compares what each leaves in the
 * database, in the in-memory feed, in the hooks and on the notification centre. The fixture
 * records hook calls and notifications, so a test seeds rows, awaits one store call and then reads
 * the records. Seeding with insert touches the database alone; a test that needs the row in memory
 * also sets the feed and rebuilds the loaded list. Ages are measured on the fixture's clock, which
 * makes the 20 second freshness limit exact.
 */
#include "StoreIngestFakes.h"

#include "Core/Uuid.h"
#include "Persistence/Sql/SqlError.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// A store whose fresh captures are announced on a notification centre and recorded.
class IngestFixture : public StoreFixture {
public:
    IngestFixture()
    {
        store->setNotificationCenter(&center);
        // Captures this, so the fixture has to stay where it was built. The IDs keep the order in
        // which the store reports them.
        store->hooks.onInserted = [this](const QUuid &id) { inserted.push_back(id); };
    }
    // A new row created `age` before the clock's now.
    Screenshot fresh(int n, std::chrono::milliseconds age) const
    {
        Screenshot s = sampleScreenshot(n);
        // Counted back from the fixture's clock rather than the system's: an age of 2 s gives a
        // creation time exactly 2000 ms before now.
        s.createdAt = clock.now().addMSecs(-age.count());
        return s;
    }
    std::vector<QUuid> feedIDs() const
    {
        // Keeps the feed's order, so the first ID is the row on top.
        std::vector<QUuid> ids;
        for (const Screenshot &s : store->screenshots())
            ids.push_back(s.id());
        return ids;
    }

    InProcessNotificationCenter center;
    // Built from center, which therefore has to be declared before it: members are initialised in
    // declaration order.
    NotificationRecorder notifications { center };
    std::vector<QUuid> inserted;
};

TEST(ScreenshotStoreIngest, FreshRowsLandAtTheTopAndTheNewestIsAnnounced)
{
    IngestFixture f;
    const Screenshot loaded = f.fresh(1, 1h);
    // Goes around batchUpsert, so this row appears in neither the inserted IDs nor the
    // notifications. The feed, total and loaded list are then set by hand to match it.
    f.insert(loaded);
    f.store->setScreenshots({ loaded });
    f.store->setTotalCount(1);
    f.store->rebuildAllLoaded();
    SignalCounter structural(f.store.get(), &ScreenshotStore::structuralVersionChanged);

    const Screenshot later = f.fresh(2, 2s), earlier = f.fresh(3, 5s);
    wait(f.store->batchUpsert({ later, earlier }));

    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 3);
    // The hook follows the order of the batch, the feed ends up in the reverse order.
    EXPECT_EQ(f.inserted, (std::vector<QUuid> { later.id(), earlier.id() }));
    // Each row goes to index 0 in turn: the last of the list ends on top.
    EXPECT_EQ(f.feedIDs(), (std::vector<QUuid> { earlier.id(), later.id(), loaded.id() }));
    EXPECT_EQ(f.store->totalCount(), 3);
    // The counter was made after the seeding, so the two changes are the two rows added to the
    // feed.
    EXPECT_EQ(structural.count(), 2);
    EXPECT_TRUE(f.store->allLoadedIDs().contains(later.id()));
    // One notification covers the whole batch. It names the row created 2 s ago, not the one
    // created 5 s ago.
    ASSERT_EQ(f.notifications.posted.size(), 1u);
    EXPECT_EQ(f.notifications.posted[0].name, QStringLiteral("tessaly.newScreenshot"));
    EXPECT_EQ(
        f.notifications.posted[0].userInfo.value(QStringLiteral("newScreenshotID")).toUuid(), later.id());
}

TEST(ScreenshotStoreIngest, OnlyFreshLiveRowsOutsideASearchEnterTheFeed)
{
    // inFeed tells whether the upsert adds the row to the feed. announced and announcesID are
    // separate because a notification can be posted without the ID of a screenshot.
    struct Case {
        const char *name;
        std::chrono::milliseconds age;
        bool trashed;
        QString search;
        bool alreadyLoaded;
        bool inFeed;
        bool announced;
        bool announcesID;
    };
    // The age limit is exclusive: 19,999 ms still counts as fresh, 20,000 ms does not. The
    // remaining cases change one condition at a time on a row that is new to the database.
    const Case cases[] = {
        { "fresh", 19'999ms, false, {}, false, true, true, true },
        { "exactly 20 s old", 20s, false, {}, false, false, false, false },
        { "imported older file", 2min, false, {}, false, false, false, false },
        { "fresh but trashed", 1s, true, {}, false, false, true, false },
        { "fresh during a search", 1s, false, QStringLiteral("invoice"), false, false, true, true },
        { "fresh and already loaded", 1s, false, {}, true, false, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fixture for each case gives it an empty database, so the same sample number can be
        // used again.
        IngestFixture f;
        Screenshot row = f.fresh(1, c.age);
        if (c.trashed)
            row.trashedAt = f.clock.now();
        f.store->setSearchQueryValue(c.search);
        // Puts the row in memory but not in the database. The upsert still inserts it and reports
        // it, but must not add it to the feed a second time.
        if (c.alreadyLoaded) {
            f.store->setScreenshots({ row });
            f.store->setTotalCount(1);
            f.store->rebuildAllLoaded();
        }
        // Read after the seeding, so the check below measures the change: the loaded case starts
        // at 1 and stays at 1.
        const int64_t total = f.store->totalCount();

        wait(f.store->batchUpsert({ row }));

        // Holds for each case, the old and the trashed row included: the hook depends on the
        // insertion, not on freshness.
        EXPECT_EQ(f.inserted, std::vector<QUuid> { row.id() });
        EXPECT_EQ(f.store->totalCount(), total + (c.inFeed ? 1 : 0));
        EXPECT_EQ(f.store->screenshots().size(), size_t(c.inFeed || c.alreadyLoaded ? 1 : 0));
        ASSERT_EQ(f.notifications.posted.size(), size_t(c.announced ? 1 : 0));
        if (c.announced) {
            const QVariantMap &info = f.notifications.posted[0].userInfo;
            // The trashed row is the one that is announced without an ID.
            EXPECT_EQ(info.contains(QStringLiteral("newScreenshotID")), c.announcesID);
        }
    }
}

TEST(ScreenshotStoreIngest, RowsThatAlreadyExistAreOnlyUpdated)
{
    IngestFixture f;
    // One second old and therefore fresh, so the silence checked below comes from the row being
    // present already and not from its age.
    Screenshot row = f.fresh(1, 1s);
    f.insert(row);
    row.width = 640;
    wait(f.store->batchUpsert({ row }));
    EXPECT_EQ(f.count(QStringLiteral("SELECT width FROM screenshot")), 640);
    EXPECT_TRUE(f.inserted.empty());
    EXPECT_TRUE(f.store->screenshots().empty());
    EXPECT_TRUE(f.notifications.posted.empty());
}

TEST(ScreenshotStoreIngest, TheSameIdTwiceIsInsertedOnceAndReportedOnce)
{
    IngestFixture f;
    Screenshot first = f.fresh(1, 1s);
    // Shares the ID and the digest and differs in width alone. The later entry wins, which leaves
    // 320 in the row.
    Screenshot second = first;
    second.width = 320;
    wait(f.store->batchUpsert({ first, second }));
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 1);
    EXPECT_EQ(f.count(QStringLiteral("SELECT width FROM screenshot")), 320);
    EXPECT_EQ(f.inserted.size(), 1u);
}

TEST(ScreenshotStoreIngest, ATakenDigestRollsTheWholeBatchBack)
{
    IngestFixture f;
    const Screenshot existing = f.fresh(1, 1h);
    f.insert(existing);
    const Screenshot unique = f.fresh(2, 1s);
    Screenshot clash = f.fresh(3, 1s);
    // A new ID with a digest that is already stored. It comes second in the batch, so the count of
    // 1 below shows that the valid row before it was not kept either.
    clash.sha256 = existing.sha256;

    // Stays 0 if nothing is thrown, so a batch that succeeds fails the comparison below.
    int code = 0;
    try {
        wait(f.store->batchUpsert({ unique, clash }));
    } catch (const SqlError &error) {
        code = error.extendedCode();
    }
    EXPECT_EQ(code, 2067);
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 1);
    EXPECT_TRUE(f.inserted.empty());
    EXPECT_TRUE(f.store->screenshots().empty());
    EXPECT_TRUE(f.notifications.posted.empty());
}

TEST(ScreenshotStoreIngest, ARowGoneBeforeThePresenceReadIsSkippedWithALogLine)
{
    IngestFixture f;
    StoreLogCapture log;
    const Screenshot kept = f.fresh(1, 1s), removed = f.fresh(2, 1s);
    // Stands in for a deletion between the write and the presence read (the library limit).
    f.write([id = uuidText(removed.id())](SqlConnection &c) {
        // After the schema's own triggers have made the row's companions.
        c.execute(
            QStringLiteral("CREATE TEMP TRIGGER test_remove AFTER INSERT ON screenshot_intelligence_artifact "
                           "WHEN new.screenshotId = '%1' "
                           "BEGIN DELETE FROM screenshot WHERE id = new.screenshotId; END")
                .arg(id));
    });
    // A temporary trigger belongs to the connection that made it, so this write has to use the
    // same connection for the deletion to happen.
    wait(f.store->batchUpsert({ kept, removed }));
    EXPECT_EQ(f.inserted, std::vector<QUuid> { kept.id() });
    EXPECT_EQ(f.feedIDs(), std::vector<QUuid> { kept.id() });
    // Compares the full list of matching lines, which also shows that the kept row logged nothing.
    EXPECT_EQ(log.texts().filter(QStringLiteral("batchUpsert")),
        QStringList { QStringLiteral("batchUpsert onInserted skipped: record %1 not found in database")
                          .arg(ScreenshotStore::shortID(removed.id())) });
}

TEST(ScreenshotStoreIngest, AnEmptyListTouchesNothing)
{
    IngestFixture f;
    wait(f.store->batchUpsert({}));
    EXPECT_TRUE(f.inserted.empty());
    EXPECT_TRUE(f.notifications.posted.empty());
}

TEST(ScreenshotStoreIngest, NewContentRaisesTheRevisionAndClearsWhatWasDerived)
{
    IngestFixture f;
    Screenshot row = f.fresh(1, 1h);
    // The fields from here to the revision get values that differ from their cleared state, so
    // that a reset can be told from a field that was never set.
    row.ocrText = QStringLiteral("old text");
    row.ocrIndexed = true;
    row.tags = std::vector<QString> { QStringLiteral("document") };
    row.generatedName = QStringLiteral("Old name");
    row.generatedNameRevision = 3;
    row.aiSummary = QStringLiteral("Old summary");
    row.aiSummaryRevision = 2;
    row.aestheticsScore = 0.5;
    row.syncState = Screenshot::SyncState::uploaded;
    row.originalConfirmedOnServer = true;
    row.originalUpgradeAttempts = 2;
    row.originalIsPlaceholder = true;
    row.contentRevision = 4;
    f.insert(row);
    f.write([id = row.id()](SqlConnection &c) {
        AppDatabase::upsertLocalIndexStash(c, id, 4, AppDatabase::LocalIndexStash { 7, 1000 });
    });
    // The loaded copy is checked apart from the stored row, so it has to hold the old values too.
    f.store->setScreenshots({ row });
    f.store->rebuildAllLoaded();
    std::vector<QUuid> reindexed;
    f.store->hooks.onNeedsReindex = [&](const QUuid &id) { reindexed.push_back(id); };

    IngestStore::ContentReplacement replacement;
    replacement.id = row.id();
    replacement.sha256 = QByteArray(32, 'n');
    replacement.width = 800;
    replacement.height = 600;
    replacement.originalPath = QStringLiteral("/somewhere/new.png");
    replacement.editedAt = f.clock.now();
    wait(f.store->replaceContent(replacement));

    const auto stored = wait(f.db().screenshot(row.id(), std::nullopt));
    ASSERT_TRUE(stored);
    // The row was stored with revision 4, and the replacement adds one.
    EXPECT_EQ(stored->contentRevision, 5);
    EXPECT_EQ(stored->width, 800);
    EXPECT_FALSE(stored->ocrText || stored->tags || stored->generatedName || stored->aiSummary);
    EXPECT_EQ(stored->generatedNameRevision, 0);
    EXPECT_EQ(stored->syncState, Screenshot::SyncState::pending);
    EXPECT_FALSE(stored->originalConfirmedOnServer);
    EXPECT_EQ(stored->originalUpgradeAttempts, 0);
    // Survives the replacement although the text, tags, name and summary are dropped.
    EXPECT_EQ(stored->aestheticsScore, 0.5);
    EXPECT_TRUE(stored->originalIsPlaceholder); // no flag given: kept
    EXPECT_FALSE(wait(f.db().indexSync(row.id())).has_value());

    const Screenshot &memory = f.store->allLoaded().at(0);
    EXPECT_FALSE(memory.ocrText || memory.tags || memory.generatedName || memory.aiSummary);
    EXPECT_FALSE(memory.ocrIndexed);
    EXPECT_EQ(reindexed, std::vector<QUuid> { row.id() });
}

TEST(ScreenshotStoreIngest, AFailedContentReplacementLeavesMemoryAndHooksAlone)
{
    IngestFixture f;
    Screenshot row = f.fresh(1, 1h);
    // Gives the loaded copy a value that a successful replacement would have cleared.
    row.generatedName = QStringLiteral("Kept");
    const Screenshot other = f.fresh(2, 1h);
    f.insert(row);
    f.insert(other);
    f.store->setScreenshots({ row });
    f.store->rebuildAllLoaded();
    int reindexed = 0;
    f.store->hooks.onNeedsReindex = [&](const QUuid &) { ++reindexed; };

    IngestStore::ContentReplacement replacement;
    replacement.id = row.id();
    replacement.sha256 = other.sha256; // taken
    replacement.originalPath = QStringLiteral("x.png");
    replacement.editedAt = f.clock.now();
    EXPECT_THROW(wait(f.store->replaceContent(replacement)), SqlError);
    EXPECT_EQ(f.store->allLoaded().at(0).generatedName, QStringLiteral("Kept"));
    EXPECT_EQ(reindexed, 0);
    // The stored revision is still the initial 0; a replacement that had gone through would have
    // left 1.
    EXPECT_EQ(wait(f.db().screenshot(row.id(), std::nullopt))->contentRevision, 0);
}

} // namespace
} // namespace tessaly::test
