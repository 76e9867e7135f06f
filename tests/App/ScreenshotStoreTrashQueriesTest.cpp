/*
 * Covers the store's reads around the trash, the small row updates next to them, the export
 * selection and the daily library snapshot. Many tests insert rows that differ in one respect and
 * then check which of them a query returns. How a failure surfaces differs by method: junk triage
 * and the safe-to-delete list answer empty and log, the export throws. The snapshot tests share a
 * fixture that captures analytics events and supplies a settable account status, and they drive
 * the date through the argument of reportLibrarySnapshotIfNeeded().
 */
#include "StoreTrashFakes.h"

#include "../support/TimeZoneGuard.h"
#include "Telemetry/AnalyticsBucket.h"

#include <algorithm>

namespace tessaly::test {
namespace {

// Sorted by text form, so that comparing two results ignores the order in which a query returned
// its rows.
std::vector<QUuid> idsOf(const std::vector<Screenshot> &rows)
{
    std::vector<QUuid> ids;
    for (const auto &row : rows)
        ids.push_back(row.id());
    std::sort(
        ids.begin(), ids.end(), [](const QUuid &a, const QUuid &b) { return a.toString() < b.toString(); });
    return ids;
}

TEST(ScreenshotStoreTrashQueries, SafeToDeleteJunkTriageAndUnscoredReads)
{
    StoreFixture f;
    f.settings->setLibraryCap(200);
    f.settings->setLibraryCapConfirmed(true);
    f.makeStore();
    Screenshot safe = sampleScreenshot(1), unconfirmed = sampleScreenshot(2),
               trashedSafe = sampleScreenshot(3), hidden = sampleScreenshot(4);
    // unconfirmed gets the same state and score as safe; what sets it apart is the server
    // confirmation, which is left unset here.
    for (Screenshot *s : { &safe, &unconfirmed, &trashedSafe }) {
        s->syncState = Screenshot::SyncState::uploaded;
        s->aestheticsScore = 0.5;
    }
    safe.originalConfirmedOnServer = true;
    trashedSafe.originalConfirmedOnServer = true;
    trashedSafe.trashedAt = f.clock.now();
    hidden.isPrivate = true;
    hidden.aestheticsScore = 0.7;
    for (const auto &s : { safe, unconfirmed, trashedSafe, hidden })
        f.insert(s);

    // Uploaded alone is not enough: the original must be confirmed on the server and the row must
    // not be in the trash.
    EXPECT_EQ(idsOf(wait(f.store->fetchSafeToDelete())), std::vector<QUuid> { safe.id() });
    EXPECT_EQ(idsOf(wait(f.store->fetchAllForJunkTriage())),
        idsOf({ safe, unconfirmed, hidden })); // private included, trashed not
    EXPECT_FALSE(wait(f.store->hasUnscoredAesthetics()));
    Screenshot unscored = sampleScreenshot(5);
    unscored.trashedAt = f.clock.now();
    f.insert(unscored);
    EXPECT_FALSE(wait(f.store->hasUnscoredScreenshots())); // only a trashed one is unscored
    f.insert(sampleScreenshot(6));
    EXPECT_TRUE(wait(f.store->hasUnscoredAesthetics()));
}

TEST(ScreenshotStoreTrashQueries, JunkTriageReadsBeyondAConfirmedLimit)
{
    StoreFixture f;
    f.settings->setLibraryCap(200);
    f.settings->setLibraryCapConfirmed(true);
    f.makeStore();
    f.write([](SqlConnection &c) {
        for (int n = 1; n <= 201; ++n)
            ScreenshotRow::insert(c, sampleScreenshot(n));
    });
    EXPECT_EQ(wait(f.store->fetchAllForJunkTriage()).size(), 201u);
}

TEST(ScreenshotStoreTrashQueries, FailedReadsAnswerEmptyAndLog)
{
    StoreFixture f;
    f.write([](SqlConnection &c) { c.execute(QStringLiteral("DROP TABLE screenshot")); });
    StoreLogCapture log;
    EXPECT_TRUE(wait(f.store->fetchSafeToDelete()).empty());
    EXPECT_TRUE(wait(f.store->fetchAllForJunkTriage()).empty());
    EXPECT_FALSE(wait(f.store->hasUnscoredAesthetics()));
    // Four reads fail but two messages are logged: the yes-or-no read and the count fall back to
    // false and 0 in silence.
    EXPECT_EQ(wait(f.store->countRecentCaptures(7)), 0);
    ASSERT_EQ(log.texts().size(), 2);
    EXPECT_TRUE(log.texts()[0].startsWith(QStringLiteral("fetchSafeToDelete failed: ")));
    EXPECT_TRUE(log.texts()[1].startsWith(QStringLiteral("fetchAllForJunkTriage failed: ")));
}

TEST(ScreenshotStoreTrashQueries, MarkAccessedStampsTheClockAndRetryResetsOnlyRetryableFailures)
{
    StoreFixture f;
    Screenshot failed = sampleScreenshot(1), permanent = sampleScreenshot(2), uploaded = sampleScreenshot(3);
    failed.syncState = Screenshot::SyncState::failed;
    failed.syncAttempts = 5;
    permanent.syncState = Screenshot::SyncState::failed;
    permanent.syncAttempts = 5;
    permanent.syncPermanentlyFailed = true;
    uploaded.syncState = Screenshot::SyncState::uploaded;
    for (const auto &s : { failed, permanent, uploaded })
        f.insert(s);

    wait(f.store->markAccessed(failed.id()));
    wait(f.store->markAccessed(sampleScreenshot(9).id())); // no row: ignored
    // Reads one column as text, with NULL spelled out. A column name cannot be bound as an SQL
    // parameter, so it is put into the statement, while the id is bound.
    const auto read = [&](const Screenshot &s, const char *column) {
        const QString id = uuidText(s.id());
        const QString name = QString::fromLatin1(column);
        return f.read([id, name](SqlConnection &c) {
            return c.fetchOne<QString>(QStringLiteral("SELECT %1 FROM screenshot WHERE id = ?").arg(name), id)
                .value_or(QStringLiteral("NULL"));
        });
    };
    EXPECT_EQ(read(failed, "lastAccessedAt"), databaseDateText(f.clock.now()));

    // Retry touches a row only if it is failed and not marked as permanent; then it goes back to
    // pending with its attempts at 0. The other two rows must come through unchanged.
    for (const auto &s : { failed, permanent, uploaded })
        wait(f.store->retryFailedSync(s.id()));
    EXPECT_EQ(read(failed, "syncState"), QStringLiteral("pending"));
    EXPECT_EQ(read(failed, "syncAttempts"), QStringLiteral("0"));
    EXPECT_EQ(read(permanent, "syncState"), QStringLiteral("failed"));
    EXPECT_EQ(read(permanent, "syncAttempts"), QStringLiteral("5"));
    EXPECT_EQ(read(uploaded, "syncState"), QStringLiteral("uploaded"));
}

TEST(ScreenshotStoreTrashQueries, SummaryLandsOnlyOnTheCurrentContent)
{
    StoreFixture f;
    Screenshot a = sampleScreenshot(1);
    a.contentRevision = 2;
    f.insert(a);
    f.store->setScreenshots({ a });
    std::vector<QUuid> updated;
    f.store->hooks.onUpdated = [&](const QUuid &id) { updated.push_back(id); };

    // The summary was made for content revision 1 while the row is at 2, so it is refused: neither
    // the loaded copy nor the onUpdated hook sees it.
    EXPECT_FALSE(wait(f.store->applyAISummary(a.id(), 1, QStringLiteral("old pixels"), 7)));
    EXPECT_FALSE(f.store->screenshots()[0].aiSummary.has_value());
    EXPECT_TRUE(updated.empty());

    // The second argument matches the row's revision 2; the last one, 8, is stored as
    // aiSummaryRevision.
    EXPECT_TRUE(wait(f.store->applyAISummary(a.id(), 2, QStringLiteral("A receipt"), 8)));
    EXPECT_EQ(f.store->screenshots()[0].aiSummary, QStringLiteral("A receipt"));
    EXPECT_EQ(f.store->screenshots()[0].aiSummaryRevision, 8);
    EXPECT_EQ(updated, std::vector<QUuid> { a.id() });

    failWrites(f, QStringLiteral("UPDATE OF aiSummary"));
    StoreLogCapture log;
    EXPECT_FALSE(wait(f.store->applyAISummary(a.id(), 2, QStringLiteral("x"), 9)));
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts()[0].startsWith(
        QStringLiteral("applyAISummary %1 failed: ").arg(uuidText(a.id()).left(8))));
    EXPECT_FALSE(log.texts()[0].contains(uuidText(a.id())));
}

TEST(ScreenshotStoreTrashQueries, TotalSourceCountSumsThePublishedCounts)
{
    StoreFixture f;
    EXPECT_EQ(f.store->totalSourceCount(), 0);
    f.store->setSourceCounts({ { Screenshot::Source::macos, 3 }, { Screenshot::Source::iphone, 4 } });
    EXPECT_EQ(f.store->totalSourceCount(), 7);
}

TEST(ScreenshotStoreTrashExport, OldestFirstWithViewOnlySharesLeftOutAndCounted)
{
    StoreFixture f;
    EXPECT_TRUE(wait(f.store->fetchAllForExport()).screenshots.empty());
    EXPECT_EQ(wait(f.store->fetchAllForExport()).skippedViewOnlyShared, 0);

    Screenshot newest = sampleScreenshot(5), viewOnly = sampleScreenshot(4), editable = sampleScreenshot(3),
               sharedOut = sampleScreenshot(2), oldest = sampleScreenshot(1), hidden = sampleScreenshot(6);
    // Shared without sharedCanEdit means view-only, and just this one is left out. An editable
    // share, a screenshot with sharedOut set, a trashed one and a private one are all exported.
    viewOnly.isShared = true;
    editable.isShared = true;
    editable.sharedCanEdit = true;
    sharedOut.sharedOut = true;
    oldest.trashedAt = f.clock.now();
    hidden.isPrivate = true;
    for (const auto &s : { newest, viewOnly, editable, sharedOut, oldest, hidden })
        f.insert(s);

    const auto selection = wait(f.store->fetchAllForExport());
    std::vector<QUuid> order;
    for (const auto &s : selection.screenshots)
        order.push_back(s.id());
    // Number 4 is missing and the rest run 1, 2, 3, 5, 6, although they were inserted in another
    // order.
    EXPECT_EQ(
        order, (std::vector<QUuid> { oldest.id(), sharedOut.id(), editable.id(), newest.id(), hidden.id() }));
    EXPECT_EQ(selection.skippedViewOnlyShared, 1);
}

TEST(ScreenshotStoreTrashExport, ACancelledCallerReadsNothing)
{
    StoreFixture f;
    const StoreTaskHandle handle = StoreTaskHandle::make();
    handle.cancel();
    // Cancellation is an exception and not an empty selection, so a caller cannot take it for an
    // empty library.
    EXPECT_THROW(wait(f.store->fetchAllForExport(handle)), ScreenshotStore::ExportCancelled);
    EXPECT_NO_THROW(wait(f.store->fetchAllForExport(StoreTaskHandle::make())));
}

TEST(ScreenshotStoreTrashExport, ADatabaseErrorReachesTheCaller)
{
    StoreFixture f;
    f.write([](SqlConnection &c) { c.execute(QStringLiteral("DROP TABLE screenshot")); });
    // Unlike the reads that log and answer empty, the export lets the error through: an empty
    // answer would look like a library with nothing to export.
    EXPECT_THROW(wait(f.store->fetchAllForExport()), SqlError);
}

TEST(ScreenshotStoreTrashSnapshot, RecentCapturesCountLiveVisibleRowsFromTheCutoffOn)
{
    StoreFixture f;
    const QDateTime now = f.clock.now();
    Screenshot atCutoff = sampleScreenshot(1), before = sampleScreenshot(2), hidden = sampleScreenshot(3),
               trashed = sampleScreenshot(4);
    // Seven days are 7 * 86,400 = 604,800 seconds. A row created exactly then still counts, one
    // second earlier it does not.
    atCutoff.createdAt = now.addSecs(-7 * 86'400);
    before.createdAt = now.addSecs(-7 * 86'400 - 1);
    hidden.createdAt = now;
    hidden.isPrivate = true;
    trashed.createdAt = now;
    trashed.trashedAt = now;
    for (const auto &s : { atCutoff, before, hidden, trashed })
        f.insert(s);
    EXPECT_EQ(wait(f.store->countRecentCaptures(7)), 1);
    // One day more brings in the row just before the seven-day cutoff; the private and the trashed
    // one stay out.
    EXPECT_EQ(wait(f.store->recentLiveScreenshotCount(8)), 2);
}

class ScreenshotStoreTrashSnapshotTest : public ::testing::Test {
protected:
    AnalyticsCapture analytics;
    FixedAccountStatus account;
    // Takes the address of account, which therefore has to be declared first.
    StoreWithFiles s { &account };
    StoreFixture &f = s.f;

    QList<QMap<QString, QString>> snapshots() { return analytics.events(QStringLiteral("library_snapshot")); }
    void insertRecent(int from, int to)
    {
        const QDateTime now = f.clock.now();
        f.write([from, to, now](SqlConnection &c) {
            for (int n = from; n <= to; ++n) {
                Screenshot shot = sampleScreenshot(n);
                shot.sha256 = QByteArray::number(n).rightJustified(32, '0');
                // Row n is n seconds old, so even 1001 rows reach back less than 17 minutes and
                // all lie within the seven days.
                shot.createdAt = now.addSecs(-n);
                ScreenshotRow::insert(c, shot);
            }
        });
    }
};

TEST_F(ScreenshotStoreTrashSnapshotTest, OncePerLocalDayWithBucketsAndAccount)
{
    // The day boundary is a local one, so the zone is pinned to make 23:59 and 00:01 fall on
    // different days.
    TimeZoneGuard zone("UTC");
    account.status = CloudAccountStatus::available;
    insertRecent(1, 11);
    const QDateTime evening(QDate(2024, 1, 1), QTime(23, 59), Qt::UTC);

    wait(s.store().reportLibrarySnapshotIfNeeded(evening));
    wait(s.store().reportLibrarySnapshotIfNeeded(evening.addSecs(30)));
    auto events = snapshots();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(QStringLiteral("captures_7d_bucket")), QStringLiteral("11-50"));
    EXPECT_EQ(events[0].value(QStringLiteral("library_size_bucket")),
        AnalyticsBucket::librarySize(wait(s.store().liveScreenshotCount())));
    EXPECT_EQ(events[0].value(QStringLiteral("icloud_account_present")), QStringLiteral("true"));
    // Still the time of the first call: the one thirty seconds later sent nothing and stored
    // nothing.
    EXPECT_EQ(
        TelemetryDefaults::open()->value(ScreenshotStore::librarySnapshotDateKey()).toDateTime(), evening);

    account.status = CloudAccountStatus::noAccount;
    wait(s.store().reportLibrarySnapshotIfNeeded(evening.addSecs(120))); // 00:01 the next day
    account.status = std::nullopt; // no answer in time
    // An earlier day also counts as another day. The stored date then moves back, so reporting
    // does not stall until the clock catches up again.
    wait(s.store().reportLibrarySnapshotIfNeeded(evening.addDays(-3))); // the clock was set back
    events = snapshots();
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[1].value(QStringLiteral("icloud_account_present")), QStringLiteral("false"));
    EXPECT_EQ(events[2].value(QStringLiteral("icloud_account_present")), QStringLiteral("false"));
    EXPECT_EQ(account.lastTimeout, std::chrono::milliseconds(5000));
    EXPECT_EQ(TelemetryDefaults::open()->value(ScreenshotStore::librarySnapshotDateKey()).toDateTime(),
        evening.addDays(-3));
}

TEST_F(ScreenshotStoreTrashSnapshotTest, SameDayMeansTheUsersLocalDay)
{
    TimeZoneGuard zone("America/New_York");
    // All three calls fall on the same UTC day, so comparing UTC dates would give one event. In
    // New York the first is on the evening before, the second at 01:00 and the third, after that
    // night's change to summer time, at 03:00.
    const QDateTime morningUtc(QDate(2024, 3, 10), QTime(3, 0), Qt::UTC); // 22:00 the evening before
    wait(s.store().reportLibrarySnapshotIfNeeded(morningUtc));
    wait(s.store().reportLibrarySnapshotIfNeeded(morningUtc.addSecs(3 * 3600))); // 01:00 local
    EXPECT_EQ(snapshots().size(), 2);
    wait(s.store().reportLibrarySnapshotIfNeeded(morningUtc.addSecs(4 * 3600))); // same local day
    EXPECT_EQ(snapshots().size(), 2);
}

TEST_F(ScreenshotStoreTrashSnapshotTest, RecentCaptureBucketsFollowTheLibraryCountBoundaries)
{
    const std::vector<std::pair<int, QString>> sizes { { 0, QStringLiteral("0") },
        { 10, QStringLiteral("1-10") }, { 11, QStringLiteral("11-50") }, { 200, QStringLiteral("51-200") },
        { 201, QStringLiteral("201-1000") }, { 1001, QStringLiteral("1000+") } };
    QDateTime day(QDate(2024, 2, 1), QTime(12, 0), Qt::UTC);
    int inserted = 0;
    for (const auto &[size, bucket] : sizes) {
        // Adds just the missing rows: going from 11 to 200, for instance, it inserts 12 to 200.
        if (size > inserted)
            insertRecent(inserted + 1, size);
        inserted = size;
        // A new day for each size, since a second report on the same day would be dropped and the
        // last event would be the previous one.
        day = day.addDays(1);
        wait(s.store().reportLibrarySnapshotIfNeeded(day));
        const auto events = snapshots();
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().value(QStringLiteral("captures_7d_bucket")), bucket) << size;
    }
}

} // namespace
} // namespace tessaly::test
