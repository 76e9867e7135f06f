/*
 * Tests moving a screenshot to the trash, bringing it back and marking it private, along with the
 * selection, opening, account and index checks that go with those states. A change runs in one
 * direction: the row is written first, and then the loaded lists, the search index, the sync hooks
 * and analytics follow. The failure tests make one kind of write fail and check that later steps
 * did not happen. Trashing and marking private report a failed write by returning false, whereas
 * restoring throws.
 */
#include "StoreTrashFakes.h"

namespace tessaly::test {
namespace {

// Both parts matter for the upload backlog: an uploaded state without a cloudRecordId still counts
// as waiting.
Screenshot uploadedWithRecord(int n)
{
    Screenshot s = sampleScreenshot(n);
    s.syncState = Screenshot::SyncState::uploaded;
    s.cloudRecordId = QStringLiteral("record-%1").arg(n);
    return s;
}

class ScreenshotStoreTrashTest : public ::testing::Test {
protected:
    AnalyticsCapture analytics;
    StoreFixture f;
    ScreenshotStore &store() { return *f.store; }
    // Empty while the row is not in the trash; otherwise the date in the database's own text form.
    std::optional<QString> trashedAt(const Screenshot &s)
    {
        const QString id = uuidText(s.id());
        return f.read([id](SqlConnection &c) {
            return c.fetchOne<QString>(QStringLiteral("SELECT trashedAt FROM screenshot WHERE id = ?"), id);
        });
    }
    // The query selects the flag itself, so what is compared with 1 is its value, not a number of
    // rows.
    bool isPrivateRow(const Screenshot &s)
    {
        return f.count(
                   QStringLiteral("SELECT isPrivate FROM screenshot WHERE id = '%1'").arg(uuidText(s.id())))
            == 1;
    }
};

TEST_F(ScreenshotStoreTrashTest, TrashUpdatesRowMemoryIndexAnalyticsAndBacklog)
{
    const Screenshot a = sampleScreenshot(1), b = sampleScreenshot(2);
    f.insert(a);
    f.insert(b);
    store().setScreenshots({ a, b });
    // a is in both loaded lists, and trashing has to take it out of each of them as well as the
    // merged one.
    store().setLoadedPageItems({ a });
    store().setTotalCount(2);
    store().rebuildAllLoaded();
    const auto version = store().structuralVersion();
    std::vector<int64_t> removals;
    store().hooks.onBulkRemoval = [&](int64_t n) { removals.push_back(n); };

    EXPECT_TRUE(wait(store().trash(a.id(), QStringLiteral("mac_panel"))));

    EXPECT_EQ(trashedAt(a), databaseDateText(f.clock.now()));
    EXPECT_FALSE(trashedAt(b).has_value());
    ASSERT_EQ(store().screenshots().size(), 1u);
    EXPECT_EQ(store().screenshots()[0].id(), b.id());
    EXPECT_TRUE(store().loadedPageItems().empty());
    EXPECT_EQ(store().allLoadedIDList(), std::vector<QUuid> { b.id() });
    EXPECT_EQ(store().totalCount(), 1);
    // Moves by one for the whole change, although two lists lost an entry.
    EXPECT_EQ(store().structuralVersion(), version + 1);
    EXPECT_EQ(f.spotlight.deleted, QStringList { uuidText(a.id()) });
    EXPECT_TRUE(f.spotlight.donated.empty());
    // a had not been uploaded yet, so its removal shortens the upload backlog by one.
    EXPECT_EQ(removals, std::vector<int64_t> { 1 });
    const auto events = analytics.events(QStringLiteral("screenshot_trashed"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(QStringLiteral("count")), QStringLiteral("1"));
    EXPECT_EQ(events[0].value(QStringLiteral("bulk")), QStringLiteral("false"));
}

TEST_F(ScreenshotStoreTrashTest, TrashOutsideTheWindowAndAtZeroLeavesCountsAlone)
{
    const Screenshot a = sampleScreenshot(1), b = sampleScreenshot(2);
    f.insert(a);
    f.insert(b);
    store().setScreenshots({ b });
    // a is not loaded, so the total and the structural version stay put, while its index entry is
    // still removed. The final false keeps the event from being sent.
    EXPECT_TRUE(wait(store().trash(a.id(), QStringLiteral("mac_grid"), false)));
    EXPECT_EQ(store().totalCount(), 0);
    EXPECT_EQ(store().structuralVersion(), 0);
    EXPECT_EQ(f.spotlight.deleted, QStringList { uuidText(a.id()) });

    // b is loaded, but the total was never set and is 0; taking one off must stop there.
    EXPECT_TRUE(wait(store().trash(b.id(), QStringLiteral("mac_grid"), false)));
    EXPECT_TRUE(store().screenshots().empty());
    EXPECT_EQ(store().totalCount(), 0); // never below zero
    EXPECT_TRUE(analytics.events(QStringLiteral("screenshot_trashed")).isEmpty());

    // Moves the clock so that the second trash date differs from the first; trashing again
    // therefore starts the wait for the purge anew.
    f.clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(wait(store().trash(b.id(), QStringLiteral("mac_grid"), false))); // date set again
    EXPECT_EQ(trashedAt(b), databaseDateText(f.clock.now()));
}

TEST_F(ScreenshotStoreTrashTest, ViewOnlySharedScreenshotIsNeverTrashed)
{
    Screenshot viewOnly = sampleScreenshot(1);
    // Shared with sharedCanEdit unset is what makes a screenshot view-only; the one below has the
    // flag and can be trashed.
    viewOnly.isShared = true;
    Screenshot editable = sampleScreenshot(2);
    editable.isShared = true;
    editable.sharedCanEdit = true;
    f.insert(viewOnly);
    f.insert(editable);
    store().setScreenshots({ viewOnly });

    EXPECT_FALSE(wait(store().trash(viewOnly.id(), QStringLiteral("mac_panel"))));
    EXPECT_FALSE(trashedAt(viewOnly).has_value());
    EXPECT_EQ(store().screenshots().size(), 1u);
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
    EXPECT_TRUE(wait(store().trash(editable.id(), QStringLiteral("mac_panel"))));
    EXPECT_EQ(analytics.events(QStringLiteral("screenshot_trashed")).size(), 1);
}

TEST_F(ScreenshotStoreTrashTest, FailedTrashWriteIsReportedAndChangesNothing)
{
    const Screenshot a = sampleScreenshot(1);
    f.insert(a);
    store().setScreenshots({ a });
    // Makes updates of trashedAt fail, so the store gets as far as the write and no further.
    failWrites(f, QStringLiteral("UPDATE OF trashedAt"));
    StoreLogCapture log;

    EXPECT_FALSE(wait(store().trash(a.id(), QStringLiteral("mac_panel"))));
    EXPECT_EQ(store().screenshots().size(), 1u);
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(
        log.texts()[0].startsWith(QStringLiteral("trash %1 failed: ").arg(ScreenshotStore::shortID(a.id()))));
    // The failure goes to analytics as an error with the action that caused it, next to the log
    // line with the shortened id.
    const QStringList errors = analytics.errorCalls();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("message:error:SqlError: ")));
    EXPECT_EQ(analytics.lastErrorProperties().value(QStringLiteral("action")), QStringLiteral("trash"));
}

// A table of changes to a fresh sample, each with whether the screenshot still counts towards
// upload progress. The trash tests rely on the same distinction when they expect onBulkRemoval to
// run or not.
TEST(ScreenshotStoreTrashBacklog, OnlyScreenshotsStillWaitingForUploadCount)
{
    struct Case {
        const char *name;
        std::function<void(Screenshot &)> change;
        bool counts;
    };
    const std::vector<Case> cases {
        { "pending local", [](Screenshot &) {}, true },
        { "uploaded with record", [](Screenshot &s) { s = uploadedWithRecord(1); }, false },
        { "uploaded without record", [](Screenshot &s) { s.syncState = Screenshot::SyncState::uploaded; },
            true },
        { "failed 4 attempts",
            [](Screenshot &s) {
                // Attempts set the limit for failed uploads: with 4 the screenshot still counts as
                // waiting, with 5 it no longer does.
                s.syncState = Screenshot::SyncState::failed;
                s.syncAttempts = 4;
            },
            true },
        { "failed 5 attempts",
            [](Screenshot &s) {
                s.syncState = Screenshot::SyncState::failed;
                s.syncAttempts = 5;
            },
            false },
        { "failed for good",
            [](Screenshot &s) {
                // The permanent flag is enough by itself, without raising the number of attempts.
                s.syncState = Screenshot::SyncState::failed;
                s.syncPermanentlyFailed = true;
            },
            false },
        { "private", [](Screenshot &s) { s.isPrivate = true; }, false },
        { "shared", [](Screenshot &s) { s.isShared = true; }, false },
        { "placeholder", [](Screenshot &s) { s.originalIsPlaceholder = true; }, false },
        { "trashed", [](Screenshot &s) { s.trashedAt = QDateTime::currentDateTimeUtc(); }, false },
    };
    for (const Case &c : cases) {
        Screenshot s = sampleScreenshot(1);
        c.change(s);
        EXPECT_EQ(s.countsTowardUploadProgress(), c.counts) << c.name;
    }
}

TEST_F(ScreenshotStoreTrashTest, TrashOfAnUploadedScreenshotDoesNotShrinkTheBacklog)
{
    const Screenshot uploaded = uploadedWithRecord(1);
    f.insert(uploaded);
    int removals = 0;
    store().hooks.onBulkRemoval = [&](int64_t) { ++removals; };
    EXPECT_TRUE(wait(store().trash(uploaded.id(), QStringLiteral("other"))));
    // The hook is not called at all, not even with 0, since this screenshot was not waiting for
    // upload.
    EXPECT_EQ(removals, 0);
}

TEST_F(ScreenshotStoreTrashTest, RestoreDonatesTheRedactionSafeRowAndReportsTheSource)
{
    Screenshot a = sampleScreenshot(1);
    // Text, tags and revision are set so that the donation can be compared field by field with the
    // row it was built from.
    a.ocrText = QStringLiteral("invoice 42");
    a.tags = std::vector<QString> { QStringLiteral("receipt") };
    a.contentRevision = 3;
    a.trashedAt = f.clock.now();
    f.insert(a);

    wait(store().restoreFromTrash(a.id(), QStringLiteral("undo"), true));

    EXPECT_FALSE(trashedAt(a).has_value());
    ASSERT_EQ(f.spotlight.donated.size(), 1u);
    const SearchIndexDonation &donation = f.spotlight.donated[0];
    EXPECT_EQ(donation.id, a.id());
    EXPECT_EQ(donation.createdAt, a.createdAt);
    EXPECT_EQ(donation.textContent, QStringLiteral("invoice 42"));
    EXPECT_EQ(donation.keywords, QStringList { QStringLiteral("receipt") });
    EXPECT_EQ(donation.contentRevision, 3);
    EXPECT_FALSE(donation.isShared);
    const auto events = analytics.events(QStringLiteral("screenshot_restored"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(QStringLiteral("count")), QStringLiteral("1"));
    EXPECT_EQ(events[0].value(QStringLiteral("bulk")), QStringLiteral("false"));
}

TEST_F(ScreenshotStoreTrashTest, RestoringAPrivateScreenshotNeverDonatesIt)
{
    Screenshot hidden = sampleScreenshot(1);
    hidden.isPrivate = true;
    hidden.trashedAt = f.clock.now();
    f.insert(hidden);
    // The row leaves the trash as usual, but a private screenshot must not get into the search
    // index.
    wait(store().restoreFromTrash(hidden.id(), QStringLiteral("trash_view"), true));
    EXPECT_FALSE(trashedAt(hidden).has_value());
    EXPECT_TRUE(f.spotlight.donated.empty());
}

TEST_F(ScreenshotStoreTrashTest, RestoreOfAMissingRowDoesNothingAndTheIngestEntryRestores)
{
    // No row means no exception, no event and no donation.
    wait(store().restoreFromTrash(sampleScreenshot(9).id(), QStringLiteral("undo"), true));
    EXPECT_TRUE(analytics.events(QStringLiteral("screenshot_restored")).isEmpty());
    EXPECT_TRUE(f.spotlight.donated.empty());

    Screenshot a = sampleScreenshot(1);
    a.trashedAt = f.clock.now();
    f.insert(a);
    // Through the IngestStore reference the id alone is passed; that form reports and donates just
    // as the longer one does.
    IngestStore &ingest = store();
    wait(ingest.restoreFromTrash(a.id()));
    EXPECT_EQ(analytics.events(QStringLiteral("screenshot_restored")).size(), 1);
    EXPECT_EQ(f.spotlight.donated.size(), 1u);
}

TEST_F(ScreenshotStoreTrashTest, FailedRestoreIsLoggedAndThrown)
{
    Screenshot a = sampleScreenshot(1);
    a.trashedAt = f.clock.now();
    f.insert(a);
    failWrites(f, QStringLiteral("UPDATE OF trashedAt"));
    StoreLogCapture log;
    // Restoring throws where trashing returns false, but the failure is logged in both cases.
    EXPECT_THROW(wait(store().restoreFromTrash(a.id(), QStringLiteral("undo"), true)), SqlError);
    ASSERT_EQ(log.texts().size(), 1);
    EXPECT_TRUE(log.texts()[0].startsWith(
        QStringLiteral("restoreFromTrash %1 failed: ").arg(ScreenshotStore::shortID(a.id()))));
    EXPECT_TRUE(trashedAt(a).has_value());
}

TEST_F(ScreenshotStoreTrashTest, MarkingPrivateRemovesTheIndexEntryAndShowingAgainDonates)
{
    const Screenshot a = sampleScreenshot(1);
    f.insert(a);
    store().setScreenshots({ a });
    store().rebuildAllLoaded();

    // Hiding patches the loaded copies in place: the screenshot stays in the lists with isPrivate
    // set, but its index entry goes.
    EXPECT_TRUE(wait(store().markPrivate(a.id(), true)));
    EXPECT_TRUE(isPrivateRow(a));
    EXPECT_TRUE(store().screenshots()[0].isPrivate);
    EXPECT_TRUE(store().allLoaded()[0].isPrivate);
    EXPECT_EQ(f.spotlight.deleted, QStringList { uuidText(a.id()) });
    EXPECT_TRUE(f.spotlight.donated.empty());

    // Showing it again is the reverse and also puts the entry back, since hiding removed it.
    wait(store().markPrivate(a.id(), false));
    EXPECT_FALSE(isPrivateRow(a));
    EXPECT_FALSE(store().screenshots()[0].isPrivate);
    ASSERT_EQ(f.spotlight.donated.size(), 1u);
    EXPECT_EQ(f.spotlight.donated[0].id, a.id());

    const auto events = analytics.events(QStringLiteral("private_item_toggled"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].value(QStringLiteral("hidden")), QStringLiteral("true"));
    EXPECT_EQ(events[0].value(QStringLiteral("count")), QStringLiteral("1"));
    EXPECT_EQ(events[1].value(QStringLiteral("hidden")), QStringLiteral("false"));
}

TEST_F(ScreenshotStoreTrashTest, MarkPrivateWithoutARowStillPatchesMemoryAndReports)
{
    const Screenshot ghost = sampleScreenshot(7);
    store().setScreenshots({ ghost });
    // Writing no row is not a failure here: the loaded copy is still patched, the event sent and
    // true returned.
    EXPECT_TRUE(wait(store().markPrivate(ghost.id(), true)));
    EXPECT_TRUE(store().screenshots()[0].isPrivate);
    EXPECT_EQ(analytics.events(QStringLiteral("private_item_toggled")).size(), 1);

    // A donation is built from the row as read back from the database, and this one has none.
    wait(store().markPrivate(ghost.id(), false, false));
    EXPECT_TRUE(f.spotlight.donated.empty()); // nothing to read back
}

TEST_F(ScreenshotStoreTrashTest, FailedMarkPrivateTouchesNothing)
{
    const Screenshot a = sampleScreenshot(1);
    f.insert(a);
    store().setScreenshots({ a });
    failWrites(f, QStringLiteral("UPDATE OF isPrivate"));
    StoreLogCapture log;
    // The caller learns of the failure, so that it never reports the screenshot as hidden.
    EXPECT_FALSE(wait(store().markPrivate(a.id(), true)));
    // The write comes first, so its failure leaves the loaded copy, the index and analytics as
    // they were.
    EXPECT_FALSE(store().screenshots()[0].isPrivate);
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
    EXPECT_TRUE(analytics.events(QStringLiteral("private_item_toggled")).isEmpty());
    EXPECT_EQ(log.texts().size(), 1);
}

// Marked private, the row is private before its record's withdrawal is handed on, so that nothing
// uploads it again meanwhile; a mark that wrote no row hands nothing on.
TEST_F(ScreenshotStoreTrashTest, MarkingPrivateHandsTheWithdrawalOnOnceTheRowIsPrivate)
{
    const Screenshot a = sampleScreenshot(1), ghost = sampleScreenshot(7);
    f.insert(a);
    QStringList calls;
    // Reads the row at the moment of the call, so the text records the order: private 1 means that
    // the write was already done.
    store().hooks.onMarkedPrivate = [&](const QUuid &id) {
        calls.append(QStringLiteral("withdraw %1 private %2").arg(uuidText(id)).arg(isPrivateRow(a)));
    };
    // Recorded in the same list, so that an upload started by mistake would show up in the
    // comparison below.
    store().hooks.onRemovedFromPrivate
        = [&](const QUuid &id) { calls.append(QStringLiteral("upload ") + uuidText(id)); };

    EXPECT_TRUE(wait(store().markPrivate(a.id(), true)));
    EXPECT_TRUE(wait(store().markPrivate(ghost.id(), true)));
    // One entry for two calls: ghost has no row, so there is nothing to withdraw for it.
    EXPECT_EQ(calls, QStringList { QStringLiteral("withdraw %1 private 1").arg(uuidText(a.id())) });
}

// Out of the Private list, the screenshot goes up again once its row is visible; a failed write
// hands nothing on.
TEST_F(ScreenshotStoreTrashTest, RemovingFromPrivateHandsTheUploadOnOnceTheRowIsVisible)
{
    Screenshot a = sampleScreenshot(1);
    a.isPrivate = true;
    f.insert(a);
    QStringList calls;
    store().hooks.onRemovedFromPrivate = [&](const QUuid &id) {
        calls.append(QStringLiteral("upload %1 private %2").arg(uuidText(id)).arg(isPrivateRow(a)));
    };
    store().hooks.onMarkedPrivate
        = [&](const QUuid &id) { calls.append(QStringLiteral("withdraw ") + uuidText(id)); };

    EXPECT_TRUE(wait(store().markPrivate(a.id(), false)));
    // The 0 shows that the row was already visible when the upload was handed on; any earlier, the
    // upload could meet a private row.
    EXPECT_EQ(calls, QStringList { QStringLiteral("upload %1 private 0").arg(uuidText(a.id())) });

    calls.clear();
    failWrites(f, QStringLiteral("UPDATE OF isPrivate"));
    StoreLogCapture log;
    EXPECT_FALSE(wait(store().markPrivate(a.id(), true)));
    EXPECT_FALSE(wait(store().markPrivate(a.id(), false)));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ScreenshotStoreTrashTest, BatchAnalyticsUseCountBuckets)
{
    // Both ends of the middle buckets are listed: 2 and 5, 6 and 20, with 21 as the first of the
    // open one.
    const std::vector<std::pair<int64_t, QString>> buckets { { 1, QStringLiteral("1") },
        { 2, QStringLiteral("2-5") }, { 5, QStringLiteral("2-5") }, { 6, QStringLiteral("6-20") },
        { 20, QStringLiteral("6-20") }, { 21, QStringLiteral("21+") } };
    for (const auto &[count, label] : buckets)
        EXPECT_EQ(ScreenshotStore::trashCountBucket(count), label) << count;

    ScreenshotStore::trackTrashed(21, QStringLiteral("mac_grid"));
    // A count of 0 sends nothing, so the two zero calls leave no event behind; 3 falls into 2-5.
    ScreenshotStore::trackRestored(0, QStringLiteral("undo"));
    ScreenshotStore::trackPrivateToggled(0, true);
    ScreenshotStore::trackPrivateToggled(3, false);
    const auto trashed = analytics.events(QStringLiteral("screenshot_trashed"));
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(trashed[0].value(QStringLiteral("count")), QStringLiteral("21+"));
    // 21 screenshots are reported as bulk, unlike a single trashing; the private toggle has no
    // such property.
    EXPECT_EQ(trashed[0].value(QStringLiteral("bulk")), QStringLiteral("true"));
    EXPECT_TRUE(analytics.events(QStringLiteral("screenshot_restored")).isEmpty());
    const auto toggled = analytics.events(QStringLiteral("private_item_toggled"));
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0].value(QStringLiteral("count")), QStringLiteral("2-5"));
    EXPECT_EQ(toggled[0].value(QStringLiteral("hidden")), QStringLiteral("false"));
    EXPECT_FALSE(toggled[0].contains(QStringLiteral("bulk")));
}

TEST_F(ScreenshotStoreTrashTest, OpeningFromOutsideNeverReturnsPrivateOrTrashedScreenshots)
{
    Screenshot live = sampleScreenshot(1), hidden = sampleScreenshot(2), trashed = sampleScreenshot(3);
    hidden.isPrivate = true;
    trashed.trashedAt = f.clock.now();
    for (const auto &s : { live, hidden, trashed })
        f.insert(s);

    // Of the four ids only the live one may be opened; hidden, trashed and unknown ones get the
    // same empty answer, so the caller cannot tell them apart.
    EXPECT_TRUE(wait(store().fetchScreenshotForOpening(live.id())).has_value());
    EXPECT_FALSE(wait(store().fetchScreenshotForOpening(hidden.id())).has_value());
    EXPECT_FALSE(wait(store().fetchScreenshotForOpening(trashed.id())).has_value());
    EXPECT_FALSE(wait(store().fetchScreenshotForOpening(sampleScreenshot(9).id())).has_value());
    // The store's own read still finds them (edits and restores need it).
    EXPECT_TRUE(wait(store().screenshot(trashed.id())).has_value());
    EXPECT_TRUE(wait(store().screenshot(hidden.id())).has_value());
}

TEST(ScreenshotStoreTrashSelection, KeepsArrayOrderAndDropsViewOnlyShares)
{
    Screenshot own = sampleScreenshot(1), viewOnly = sampleScreenshot(2), editable = sampleScreenshot(3),
               sharedOut = sampleScreenshot(4), unselected = sampleScreenshot(5);
    viewOnly.isShared = true;
    editable.isShared = true;
    editable.sharedCanEdit = true;
    sharedOut.sharedOut = true;
    // own appears twice and is selected twice: the array decides order and repeats, the set only
    // decides membership. Number 9 is in the set but not in the array and has no effect.
    const std::vector<Screenshot> from { sharedOut, viewOnly, own, unselected, editable, own };
    const QSet<QUuid> ids { own.id(), viewOnly.id(), editable.id(), sharedOut.id(),
        sampleScreenshot(9).id() };

    // Both functions must choose alike, so the same checks run on each through a pointer.
    for (const auto &select :
        { &ScreenshotStore::actionableSelection, &ScreenshotStore::actionableSelectionForTrash }) {
        const auto chosen = select(ids, from);
        std::vector<QUuid> chosenIds;
        for (const auto &s : chosen)
            chosenIds.push_back(s.id());
        EXPECT_EQ(chosenIds, (std::vector<QUuid> { sharedOut.id(), own.id(), editable.id(), own.id() }));
        EXPECT_TRUE(select({}, from).empty());
    }
}

TEST(ScreenshotStoreTrashAvailability, PublishesWhetherTheAccountIsAvailable)
{
    StoreFixture plain;
    // No cloud configured: nobody to ask, so no account is available.
    SignalCounter plainNotified(plain.store.get(), &ScreenshotStore::iCloudAvailableChanged);
    // The first refresh goes from no value to false and notifies; the second finds false again and
    // stays silent.
    wait(plain.store->refreshICloudAvailability());
    EXPECT_EQ(plain.store->iCloudAvailable(), false);
    wait(plain.store->refreshICloudAvailability());
    EXPECT_EQ(plainNotified.count(), 1);

    FixedAccountStatus account;
    StoreWithFiles s(&account);
    SignalCounter notified(&s.store(), &ScreenshotStore::iCloudAvailableChanged);
    // available comes last, so the value changes twice in six refreshes: to false on the first and
    // to true on the last. No answer counts as not available.
    const std::vector<std::pair<std::optional<CloudAccountStatus>, bool>> cases { { std::nullopt, false },
        { CloudAccountStatus::noAccount, false }, { CloudAccountStatus::restricted, false },
        { CloudAccountStatus::couldNotDetermine, false },
        { CloudAccountStatus::temporarilyUnavailable, false }, { CloudAccountStatus::available, true } };
    for (const auto &[status, available] : cases) {
        account.status = status;
        wait(s.store().refreshICloudAvailability());
        EXPECT_EQ(s.store().iCloudAvailable(), available);
    }
    EXPECT_EQ(notified.count(), 2); // none -> false, false -> true
    EXPECT_EQ(account.lastTimeout, std::chrono::milliseconds(5000));
}

// ---- search-index reconciliation ---------------------------------------------------------------

// A crash between a row's write and its entry's removal leaves the entry of a private, trashed or
// deleted screenshot in the search index: the launch's reconciliation removes exactly those and
// leaves the live screenshots' entries alone.
TEST_F(ScreenshotStoreTrashTest, TheReconciliationRemovesEveryEntryTheIndexMustNotHold)
{
    Screenshot live = sampleScreenshot(1), hidden = sampleScreenshot(2), trashed = sampleScreenshot(3);
    hidden.isPrivate = true;
    trashed.trashedAt = f.clock.now();
    for (const Screenshot &s : { live, hidden, trashed })
        f.insert(s);
    // A well-formed id without a row, as a deleted screenshot would leave behind.
    const QString gone = uuidText(QUuid::createUuid());
    // Five entries, one of them live. The text that is not an id has no row either and is removed
    // too.
    f.spotlight.held = { uuidText(live.id()), uuidText(hidden.id()), gone, uuidText(trashed.id()),
        QStringLiteral("not-a-screenshot") };

    EXPECT_EQ(wait(store().reconcileSearchIndex()), 4);
    // The removals keep the order in which the index listed them; the live entry is just skipped.
    EXPECT_EQ(f.spotlight.deleted,
        (QStringList {
            uuidText(hidden.id()), gone, uuidText(trashed.id()), QStringLiteral("not-a-screenshot") }));
    EXPECT_TRUE(f.spotlight.donated.empty());

    // An index that holds only live screenshots, or nothing, loses nothing.
    f.spotlight.deleted.clear();
    f.spotlight.held = { uuidText(live.id()) };
    EXPECT_EQ(wait(store().reconcileSearchIndex()), 0);
    // An empty index is left alone even though the table has rows.
    f.spotlight.held.clear();
    EXPECT_EQ(wait(store().reconcileSearchIndex()), 0);
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
}

} // namespace
} // namespace tessaly::test
