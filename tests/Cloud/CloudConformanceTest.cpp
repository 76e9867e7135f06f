/*
 * Holds any backend the test parameter can make to one set of observable answers: error codes,
 * change feeds, query results, asset files and share visibility. The tests go through the
 * fixture's helpers and the backend's services, and use wait to turn an asynchronous task into its
 * result. The backend is the shared state, so the order of statements inside a test matters: a
 * change tag, token or share from one step is the input of a later one. Refusals come in two
 * forms, an error for a whole request or an error on one item's result, and the tests check which
 * form is used. Sharing tests act as two users, the owner through the private database and a
 * participant through the shared one.
 */
#include "tests/Cloud/CloudConformanceFixture.h"

#include "Platform/Cloud/CloudAssetStore.h"
#include "Platform/Cloud/CloudDatabase.h"

#include "tests/support/FileIdentity.h"
#include "tests/support/TaskWait.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

TEST_P(CloudConformance, StaleChangeTagAnswersServerRecordChangedWithTheServerRecord)
{
    // The record that save gives back carries the change tag of that write. `newer` is a copy of
    // it, so it presents a current tag and the second save is accepted.
    const CloudRecord first = save(kAlice, screenshot(QStringLiteral("A"), 1));
    CloudRecord newer = first;
    newer.setValue(QStringLiteral("width"), int64_t(2));
    const CloudRecord second = save(kAlice, newer);
    EXPECT_NE(first.recordChangeTag(), second.recordChangeTag());

    // `first` still has the tag from before the second save, which makes this copy out of date.
    // The widths run 1, 2, 3: the conflict must hand back the stored 2, not the 3 that was
    // refused.
    CloudRecord stale = first;
    stale.setValue(QStringLiteral("width"), int64_t(3));
    const auto result = saveResult(kAlice, stale);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is(CloudErrorCode::serverRecordChanged));
    // ASSERT ends the test here when the record is absent; with EXPECT the dereferences below
    // would run on an empty optional.
    ASSERT_TRUE(result.error().serverRecord);
    EXPECT_EQ(result.error().serverRecord->recordChangeTag(), second.recordChangeTag());
    EXPECT_EQ(result.error().serverRecord->valueAs<int64_t>(QStringLiteral("width")), 2);
    // A plain tag conflict has no underlying error. That is what separates it from saving a new
    // record under a name already taken, which answers with the same code.
    EXPECT_FALSE(result.error().underlying);
}

TEST_P(CloudConformance, NewRecordWhoseNameExistsAnswersServerRecordChangedWithTheInternalError2004)
{
    const CloudRecord first = save(kAlice, screenshot(QStringLiteral("A"), 1));
    // The record is built from scratch and so has no change tag; saving it under the default
    // policy claims that the name is free.
    const auto result = saveResult(kAlice, screenshot(QStringLiteral("A"), 9));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is(CloudErrorCode::serverRecordChanged));
    ASSERT_TRUE(result.error().serverRecord);
    EXPECT_EQ(result.error().serverRecord->recordChangeTag(), first.recordChangeTag());
    // The outer parentheses keep the macro from splitting the braced value at its comma. The pair
    // matters to callers because serverRecordChanged alone does not tell a taken name from an
    // outdated tag.
    EXPECT_EQ(result.error().underlying,
        (CloudUnderlyingError { QStringLiteral("CloudKit.CKInternalErrorDomain"), 2004 }));
}

TEST_P(CloudConformance, ChangedKeysWritesOnlyTheChangedKeysWithoutATagCheck)
{
    // The first version gives the partial save something to overwrite (width 1), something to
    // remove (aiSummary) and something to leave alone (height 50).
    CloudRecord record = screenshot(QStringLiteral("A"), 1);
    record.setValue(QStringLiteral("aiSummary"), QStringLiteral("a cat"));
    record.setValue(QStringLiteral("height"), int64_t(50));
    const CloudRecord first = save(kAlice, record);

    // A record built from nothing but its identity: no tag, two keys assigned.
    CloudRecord partial(QStringLiteral("Screenshot"), first.recordID());
    partial.setValue(QStringLiteral("width"), int64_t(7));
    // Assigning nil counts as a change, so the stored value is removed. A key that is not assigned
    // at all is kept, which is why height and source are still there afterwards.
    partial.setNil(QStringLiteral("aiSummary"));
    // The answer is the merged record and not an echo of the two keys sent: height 50 is in it
    // although `partial` has no height.
    const CloudRecord saved = save(kAlice, partial, CloudSavePolicy::changedKeys);
    EXPECT_EQ(saved.valueAs<int64_t>(QStringLiteral("width")), 7);
    EXPECT_FALSE(saved.hasValue(QStringLiteral("aiSummary")));
    EXPECT_EQ(saved.valueAs<int64_t>(QStringLiteral("height")), 50);
    EXPECT_EQ(saved.valueAs<QString>(QStringLiteral("source")), QStringLiteral("unknown"));
    // A save without a tag check still makes a new version, so a holder of the earlier tag is out
    // of date from here on.
    EXPECT_NE(saved.recordChangeTag(), first.recordChangeTag());

    // allKeys replaces the whole record, also without a tag.
    CloudRecord whole(QStringLiteral("Screenshot"), first.recordID());
    // Only width is assigned, so under allKeys the height and source left by the previous save
    // disappear.
    whole.setValue(QStringLiteral("width"), int64_t(8));
    const CloudRecord replaced = save(kAlice, whole, CloudSavePolicy::allKeys);
    EXPECT_EQ(replaced.allKeys(), QStringList { QStringLiteral("width") });
}

TEST_P(CloudConformance, ZoneChangesFollowCommitOrderWithTombstonesLimitAndTokens)
{
    // The writes are A, B, C, A again, then the removal of C. A record stands in the feed at its
    // latest change, so a reader from the start gets B, then A, then the tombstone of C.
    save(kAlice, screenshot(QStringLiteral("A")));
    save(kAlice, screenshot(QStringLiteral("B")));
    const CloudRecord c = save(kAlice, screenshot(QStringLiteral("C")));
    CloudRecord a2(QStringLiteral("Screenshot"), CloudRecordID { QStringLiteral("A"), myZone() });
    a2.setValue(QStringLiteral("width"), int64_t(5));
    save(kAlice, a2, CloudSavePolicy::changedKeys);
    CloudModifyRequest removal;
    removal.recordIDsToDelete = { c.recordID() };
    ASSERT_TRUE(modify(kAlice, removal).ok());

    // With a limit of 1 the first page holds B: A was saved earlier, but its second save moved it
    // behind B. The tombstone and A are still to come, hence moreComing.
    auto first = wait(db(kAlice).fetchZoneChanges(myZone(), std::nullopt, 1));
    ASSERT_TRUE(first.ok());
    ASSERT_EQ(first->changedRecords.size(), 1u);
    EXPECT_EQ(first->changedRecords[0].recordID().recordName, QStringLiteral("B"));
    EXPECT_TRUE(first->moreComing);

    // Going on from the first page's token must neither repeat B nor lose anything. A limit of 10
    // is more than what remains, so this page is the last.
    auto rest = wait(db(kAlice).fetchZoneChanges(myZone(), first->token, 10));
    ASSERT_TRUE(rest.ok());
    EXPECT_FALSE(rest->moreComing);
    ASSERT_EQ(rest->changedRecords.size(), 1u);
    EXPECT_EQ(rest->changedRecords[0].recordID().recordName, QStringLiteral("A"));
    // C shows up as a deletion and not as a changed record. The tombstone pairs the record ID with
    // the record type, since the record itself can no longer be asked for it.
    ASSERT_EQ(rest->deletedRecords.size(), 1u);
    EXPECT_EQ(rest->deletedRecords[0].first.recordName, QStringLiteral("C"));
    EXPECT_EQ(rest->deletedRecords[0].second, QStringLiteral("Screenshot"));

    // Reading from the last token is an empty success, so a reader can poll with it.
    auto none = wait(db(kAlice).fetchZoneChanges(myZone(), rest->token, 10));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->changedRecords.empty());
    EXPECT_TRUE(none->deletedRecords.empty());

    // The database feed lists zones and has a token of its own. Five writes in one zone give that
    // zone once.
    auto zones = wait(db(kAlice).fetchDatabaseChanges(std::nullopt));
    ASSERT_TRUE(zones.ok());
    EXPECT_EQ(zones->changedZones, std::vector<CloudZoneID> { myZone() });
    auto quiet = wait(db(kAlice).fetchDatabaseChanges(zones->token));
    ASSERT_TRUE(quiet.ok());
    EXPECT_TRUE(quiet->changedZones.empty());
}

TEST_P(CloudConformance, ATokenOlderThanACompactionAnswersChangeTokenExpired)
{
    // `early` marks the position after A and `later` the position after B; the compaction below
    // falls between what the two tokens still need.
    save(kAlice, screenshot(QStringLiteral("A")));
    auto early = wait(db(kAlice).fetchZoneChanges(myZone(), std::nullopt, 10));
    ASSERT_TRUE(early.ok());
    save(kAlice, screenshot(QStringLiteral("B")));
    auto later = wait(db(kAlice).fetchZoneChanges(myZone(), early->token, 10));
    ASSERT_TRUE(later.ok());
    // The boundary belongs to the compacted part, yet a token that stands exactly on it stays
    // valid, because nothing after it was dropped. Only the token before it expires.
    backend->compactThrough(later->token.data);

    auto expired = wait(db(kAlice).fetchZoneChanges(myZone(), early->token, 10));
    ASSERT_FALSE(expired.ok());
    EXPECT_TRUE(expired.error().is(CloudErrorCode::changeTokenExpired));
    EXPECT_TRUE(wait(db(kAlice).fetchZoneChanges(myZone(), later->token, 10)).ok());
    // From the start the zone's whole state still comes.
    auto fresh = wait(db(kAlice).fetchZoneChanges(myZone(), std::nullopt, 10));
    ASSERT_TRUE(fresh.ok());
    // Compaction drops history and not records: a read without a token still brings both A and B.
    EXPECT_EQ(fresh->changedRecords.size(), 2u);
}

// A token past the newest change of the log was never handed out by it (a log put back from an
// older copy, a row written past the numbers the log drew): reading on from it would pass over
// every change until the log got that far, so it answers changeTokenExpired like an expired one,
// and the reader starts again from the beginning.
TEST_P(CloudConformance, ATokenAheadOfTheLogAnswersChangeTokenExpired)
{
    save(kAlice, screenshot(QStringLiteral("A")));
    auto current = wait(db(kAlice).fetchZoneChanges(myZone(), std::nullopt, 10));
    ASSERT_TRUE(current.ok());
    auto zones = wait(db(kAlice).fetchDatabaseChanges(std::nullopt));
    ASSERT_TRUE(zones.ok());
    // The tokens handed out are good, however often they are used.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(wait(db(kAlice).fetchZoneChanges(myZone(), current->token, 10)).ok());
        EXPECT_TRUE(wait(db(kAlice).fetchDatabaseChanges(zones->token)).ok());
    }
    // This step relies on a zone token being a big-endian 64-bit integer. A backend that changes
    // its token layout has to change this test with it, since the forged tokens are made from the
    // number read here.
    const qint64 seq = qFromBigEndian<qint64>(current->token.data.constData());
    // One position lies a little past the end and one far past it. The second does not fit in 32
    // bits: cut down to 32 bits it would read as 2705032704, a different position.
    for (const qint64 ahead : { seq + 1000, qint64(7000000000) }) {
        SCOPED_TRACE(ahead);
        CloudChangeToken token;
        // The buffer can start uninitialised because the next step fills all eight bytes. Its size
        // has to match the size of qint64.
        token.data = QByteArray(8, Qt::Uninitialized);
        qToBigEndian<qint64>(ahead, token.data.data());
        auto zone = wait(db(kAlice).fetchZoneChanges(myZone(), token, 10));
        ASSERT_FALSE(zone.ok());
        EXPECT_TRUE(zone.error().is(CloudErrorCode::changeTokenExpired))
            << qPrintable(zone.error().description());
        // The same forged token goes to the database feed, which must refuse it on its own account
        // and not just where a zone is read.
        auto database = wait(db(kAlice).fetchDatabaseChanges(token));
        ASSERT_FALSE(database.ok());
        EXPECT_TRUE(database.error().is(CloudErrorCode::changeTokenExpired))
            << qPrintable(database.error().description());
    }
}

TEST_P(CloudConformance, TooManyRecordsOrBytesAnswerLimitExceededForTheWholeOperation)
{
    // The loop runs up to and including the limit, so it builds one record too many: with a limit
    // of 3 it would make R0 to R3, four records.
    std::vector<CloudRecord> many;
    for (int i = 0; i <= kTestMaxRecordsPerModify; ++i)
        many.push_back(screenshot(QStringLiteral("R%1").arg(i)));
    auto tooMany = modify(kAlice, saving(many));
    // The refusal is the result of the request itself. There are no per-item results to look into,
    // unlike a conflict in a batch.
    ASSERT_FALSE(tooMany.ok());
    EXPECT_TRUE(tooMany.error().is(CloudErrorCode::limitExceeded));

    CloudRecord big = screenshot(QStringLiteral("big"));
    // The payload alone is one byte over the limit, so the request is too large however the other
    // values and the name are counted.
    big.setValue(QStringLiteral("indexPayload"), QByteArray(kTestMaxRequestBytes + 1, 'x'));
    auto tooBig = modify(kAlice, saving({ big }));
    ASSERT_FALSE(tooBig.ok());
    EXPECT_TRUE(tooBig.error().is(CloudErrorCode::limitExceeded));
    // Nothing of either was written.
    auto changes = wait(db(kAlice).fetchZoneChanges(myZone(), std::nullopt, 100));
    // Each of the refused records would have been acceptable in a smaller request by count, so an
    // empty feed shows that the backend did not write the ones below the limit before it gave up.
    ASSERT_TRUE(changes.ok());
    EXPECT_TRUE(changes->changedRecords.empty());
}

TEST_P(CloudConformance, ValuesOutsideTheDeclaredSchemaAndBadNamesAnswerInvalidArguments)
{
    // The record is held as a function so that each one is built when its turn comes in the loop;
    // `what` names the case in a failure message.
    struct Case {
        const char *what;
        std::function<CloudRecord()> record;
    };
    // The length rule for names counts encoded bytes and not characters. The long name has 128
    // characters of U+00E9, each two bytes in UTF-8, so it comes to 256 bytes and is one over.
    const std::vector<Case> cases {
        { "width as a string",
            [] {
                CloudRecord r = screenshot(QStringLiteral("A"));
                r.setValue(QStringLiteral("width"), QStringLiteral("wide"));
                return r;
            } },
        { "an undeclared key",
            [] {
                CloudRecord r = screenshot(QStringLiteral("A"));
                r.setValue(QStringLiteral("ocrText"), QStringLiteral("hello"));
                return r;
            } },
        { "nil on an undeclared key",
            [] {
                CloudRecord r = screenshot(QStringLiteral("A"));
                // Nil has to be checked against the schema too. It stores nothing, so a check that
                // looked at stored values alone would let a misspelt key pass unnoticed.
                r.setNil(QStringLiteral("ocrText"));
                return r;
            } },
        { "an undeclared type",
            [] {
                return CloudRecord(QStringLiteral("Note"), CloudRecordID { QStringLiteral("A"), myZone() });
            } },
        { "DevicePresence lastSeen as an integer",
            [] {
                CloudRecord r(QStringLiteral("DevicePresence"),
                    CloudRecordID { QStringLiteral("devicePresence.linux"), myZone() });
                // A date and an integer are different kinds of value even though a date is built
                // from a number. The accepted record after the loop sets the same key with
                // CloudDate.
                r.setValue(QStringLiteral("lastSeen"), int64_t(5));
                return r;
            } },
        { "an empty name", [] { return screenshot(QString()); } },
        { "a name over 255 bytes", [] { return screenshot(QString(128, QChar(0x00e9))); } },
        { "a name with NUL",
            [] { return screenshot(QStringLiteral("a") + QChar(0) + QStringLiteral("b")); } },
    };
    for (const Case &c : cases) {
        auto result = modify(kAlice, saving({ c.record() }));
        // A bad value or name fails the whole request, like a size limit does, and not just the
        // one save result.
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_TRUE(result.error().is(CloudErrorCode::invalidArguments)) << c.what;
    }
    // This is the counterpart of the refused presence record: same type and same name, but
    // declared keys with values of the declared kinds. It shows that the dotted name and the type
    // were not what was refused.
    CloudRecord presence(
        QStringLiteral("DevicePresence"), CloudRecordID { QStringLiteral("devicePresence.linux"), myZone() });
    presence.setValue(QStringLiteral("platform"), QStringLiteral("linux"));
    presence.setValue(QStringLiteral("lastSeen"), CloudDate { 1000 });
    save(kAlice, presence);
    CloudModifyRequest badDelete;
    // Names are checked in deletions as well. An empty name is an invalid argument, whereas a
    // well-formed name that no record has can be deleted with success.
    badDelete.recordIDsToDelete = { CloudRecordID { QString(), myZone() } };
    auto deleted = modify(kAlice, badDelete);
    ASSERT_FALSE(deleted.ok());
    EXPECT_TRUE(deleted.error().is(CloudErrorCode::invalidArguments));
}

TEST_P(CloudConformance, AtomicModifyAppliesAllOrNothingAndNonAtomicReportsPerItem)
{
    const CloudRecord a = save(kAlice, screenshot(QStringLiteral("A")));
    // B is new; A is saved again as new, which conflicts.
    auto atomic
        = modify(kAlice, saving({ screenshot(QStringLiteral("B")), screenshot(QStringLiteral("A")) }));
    // The request as a whole succeeds even though nothing is applied; what happened is in the item
    // results, which come in the order of the request: index 0 is B, index 1 is A.
    ASSERT_TRUE(atomic.ok());
    // B had no fault of its own and reports batchRequestFailed, while A reports the real reason.
    // Code that looks for the cause of a failed batch must pass over the batchRequestFailed items.
    EXPECT_TRUE(atomic->saveResults[0].second.error().is(CloudErrorCode::batchRequestFailed));
    EXPECT_TRUE(atomic->saveResults[1].second.error().is(CloudErrorCode::serverRecordChanged));
    EXPECT_TRUE(wait(db(kAlice).fetchRecord(CloudRecordID { QStringLiteral("B"), myZone() }))
                    .error()
                    .is(CloudErrorCode::unknownItem));

    // The same two records go in again with atomic off. This also depends on the atomic attempt
    // having left no B behind; otherwise B would now conflict as well.
    auto separate = modify(kAlice,
        saving({ screenshot(QStringLiteral("B")), screenshot(QStringLiteral("A")) },
            CloudSavePolicy::ifServerRecordUnchanged, false));
    ASSERT_TRUE(separate.ok());
    EXPECT_TRUE(separate->saveResults[0].second.ok());
    EXPECT_TRUE(separate->saveResults[1].second.error().is(CloudErrorCode::serverRecordChanged));
    EXPECT_TRUE(wait(db(kAlice).fetchRecord(CloudRecordID { QStringLiteral("B"), myZone() })).ok());
}

TEST_P(CloudConformance, DeletionsStayAsTombstonesAndATaggedSaveOfADeletedRecordIsUnknown)
{
    const CloudRecord a = save(kAlice, screenshot(QStringLiteral("A")));
    CloudModifyRequest removal;
    // Deleting is idempotent: a name that was never saved gives the same success as a record that
    // exists.
    removal.recordIDsToDelete = { a.recordID(), CloudRecordID { QStringLiteral("never"), myZone() } };
    auto removed = modify(kAlice, removal);
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(removed->deleteResults[0].second.ok());
    EXPECT_TRUE(removed->deleteResults[1].second.ok());
    EXPECT_TRUE(wait(db(kAlice).fetchRecord(a.recordID())).error().is(CloudErrorCode::unknownItem));
    CloudRecord stale = a;
    stale.setValue(QStringLiteral("width"), int64_t(4));
    // The copy still has the tag of the deleted record. The answer is unknownItem and not
    // serverRecordChanged, since there is no stored record left to send back with a conflict.
    EXPECT_TRUE(saveResult(kAlice, stale).error().is(CloudErrorCode::unknownItem));
    // A fresh record may take the name again.
    EXPECT_TRUE(saveResult(kAlice, screenshot(QStringLiteral("A"))).ok());
}

TEST_P(CloudConformance, QueriesSortByADeclaredFieldOnlyAndBringDesiredKeys)
{
    for (int i = 0; i < 4; ++i) {
        CloudRecord r = screenshot(QStringLiteral("Q%1").arg(i));
        // For i from 0 to 3 the term (i * 7) % 4 gives 0, 3, 2, 1, so the dates are 1000, 1003,
        // 1002, 1001. Save order differs from both sort orders, and a backend that skips sorting
        // is caught.
        r.setValue(QStringLiteral("createdAt"), CloudDate { 1000 + (i * 7) % 4 });
        save(kAlice, r);
    }
    // After the sort key come the direction (false puts the newest first), the limit and the keys
    // to bring.
    CloudQuery query { QStringLiteral("Screenshot"), myZone(), QStringLiteral("createdAt"), false, 3,
        { QStringLiteral("createdAt") } };
    auto newest = wait(db(kAlice).performQuery(query));
    ASSERT_TRUE(newest.ok());
    ASSERT_EQ(newest->size(), 3u);
    EXPECT_EQ(newest->at(0).valueAs<CloudDate>(QStringLiteral("createdAt")), CloudDate { 1003 });
    // Four records match and the limit is 3. The oldest, 1000, falls off the end, which shows that
    // sorting happens before the cut.
    EXPECT_EQ(newest->at(2).valueAs<CloudDate>(QStringLiteral("createdAt")), CloudDate { 1001 });
    // The stored record has a width; it is absent here because the query asked for createdAt
    // alone. An absent value in a query result therefore does not mean that the record lacks it.
    EXPECT_FALSE(newest->at(0).hasValue(QStringLiteral("width")));

    // Saves accept width as a key, but a query may not sort by it: being storable does not make a
    // field sortable.
    query.sortKey = QStringLiteral("width");
    EXPECT_TRUE(wait(db(kAlice).performQuery(query)).error().is(CloudErrorCode::invalidArguments));
}

TEST_P(CloudConformance, ADamagedStoredRecordIsReportedNotFatal)
{
    save(kAlice, screenshot(QStringLiteral("A")));
    save(kAlice, screenshot(QStringLiteral("B")));
    // This spoils the stored form of A from behind the interface, so no change tag or feed entry
    // announces it.
    backend->damageRecord(kAlice, kZone, QStringLiteral("A"));
    auto fetched = wait(db(kAlice).fetchRecord(CloudRecordID { QStringLiteral("A"), myZone() }));
    ASSERT_FALSE(fetched.ok());
    // The name is known but its content cannot be read, so the answer is internalError. With
    // unknownItem a client could take the record for deleted and drop its own copy.
    EXPECT_TRUE(fetched.error().is(CloudErrorCode::internalError));
    // The feed leaves out A and goes on to B, so one damaged record does not keep a reader from
    // syncing the rest of the zone.
    auto changes = wait(db(kAlice).fetchZoneChanges(myZone(), std::nullopt, 10));
    ASSERT_TRUE(changes.ok());
    ASSERT_EQ(changes->changedRecords.size(), 1u);
    EXPECT_EQ(changes->changedRecords[0].recordID().recordName, QStringLiteral("B"));
}

// The permission table: who may change the shared record, add a record to, delete from and
// accept a share of alice's zone. A participant writes only what the share holds, and adds nothing
// to the zone.
TEST_P(CloudConformance, PermissionTable)
{
    const QString readOnly = QStringLiteral("reader");
    const QString readWrite = QStringLiteral("writer");
    const QString stranger = QStringLiteral("stranger");
    save(kAlice, screenshot(QStringLiteral("root")));
    // Deleted by whoever may; not the root, whose share would go with it.
    save(kAlice, screenshot(QStringLiteral("target")));
    // The stranger is left out of the participants on purpose and serves below as the user with no
    // rights at all.
    const CloudShare share = shareWith(*backend, kAlice, kZone, QStringLiteral("root"),
        { { readOnly, CloudSharePermission::readOnly }, { readWrite, CloudSharePermission::readWrite } });
    // Accepting takes an invitation: a stranger holding the URL of a share without a public link
    // learns nothing of it.
    auto strangersView = wait(backend->as(stranger).fetchShareMetadata(share.url));
    ASSERT_FALSE(strangersView.ok());
    EXPECT_TRUE(strangersView.error().is(CloudErrorCode::permissionFailure));

    // One user's expected answers. A refusal must also carry permissionFailure, so a row fails
    // when the right outcome comes for a wrong reason.
    struct Row {
        QString user;
        bool changesRoot;
        bool adds;
        bool deletes;
        bool seesZone;
    };
    const std::vector<Row> rows {
        { kAlice, true, true, true, true },
        { readOnly, false, false, false, true },
        { readWrite, true, false, false, true },
        { stranger, false, false, false, false },
    };
    // Numbers the rows, both in the width written to the root and in the name of the added record.
    // Alice writes 10 and by-0, the reader tries 11 and by-1, the writer 12 and by-2, the stranger
    // 13 and by-3.
    int n = 0;
    for (const Row &row : rows) {
        const bool owner = row.user == kAlice;
        // The owner works in the private database. The others reach the same zone through their
        // shared database and have to name alice as its owner in the zone ID.
        const CloudDatabaseScope scope
            = owner ? CloudDatabaseScope::privateScope : CloudDatabaseScope::sharedScope;
        const CloudZoneID zone = owner ? myZone() : CloudZoneID { kZone, kAlice };
        SCOPED_TRACE(qPrintable(row.user));

        // The root exists and this record has no tag. changedKeys skips the tag check, so what
        // comes back depends on permission and not on a conflict.
        auto changed = saveResult(
            row.user, screenshot(QStringLiteral("root"), 10 + n, zone), CloudSavePolicy::changedKeys, scope);
        EXPECT_EQ(changed.ok(), row.changesRoot);
        if (!row.changesRoot) {
            EXPECT_TRUE(changed.error().is(CloudErrorCode::permissionFailure));
        }

        // `n` is raised here, after the root's width has used it, so both belong to the same row.
        // This must run once for each row, or the numbers checked after the loop no longer fit.
        auto added = saveResult(row.user, screenshot(QStringLiteral("by-%1").arg(n++), 1, zone),
            CloudSavePolicy::ifServerRecordUnchanged, scope);
        EXPECT_EQ(added.ok(), row.adds);
        if (!row.adds) {
            EXPECT_TRUE(added.error().is(CloudErrorCode::permissionFailure));
        }

        CloudModifyRequest removal;
        removal.recordIDsToDelete = { CloudRecordID { QStringLiteral("target"), zone } };
        auto deleted = modify(row.user, removal, scope);
        // A refused deletion is reported on the item, while the request itself is ok.
        ASSERT_TRUE(deleted.ok());
        EXPECT_EQ(deleted->deleteResults[0].second.ok(), row.deletes);
        if (!row.deletes) {
            EXPECT_TRUE(deleted->deleteResults[0].second.error().is(CloudErrorCode::permissionFailure));
        }

        auto zones = wait(db(row.user, scope).fetchAllZones());
        ASSERT_TRUE(zones.ok());
        // A user without access gets an empty list and no error, so listing zones does not give
        // away that one is withheld.
        EXPECT_EQ(!zones->empty(), row.seesZone);
        // Puts the target back after the owner's row has removed it, so that the following rows
        // are refused over a record that exists.
        if (row.deletes)
            save(kAlice, screenshot(QStringLiteral("target")));
    }
    // Only the writer's change and the owner's reached the root; the records the participants
    // tried to add are not there.
    auto root = wait(db(kAlice).fetchRecord(CloudRecordID { QStringLiteral("root"), myZone() }));
    ASSERT_TRUE(root.ok());
    // The last permitted write was the writer's, with 10 + 2. A width of 13 would mean that the
    // stranger's save went through. The list below leaves out by-0, which alice was allowed to
    // add.
    EXPECT_EQ(root->valueAs<int64_t>(QStringLiteral("width")), 12);
    for (const char *name : { "by-1", "by-2", "by-3" })
        EXPECT_TRUE(wait(db(kAlice).fetchRecord(CloudRecordID { QString::fromLatin1(name), myZone() }))
                        .error()
                        .is(CloudErrorCode::unknownItem))
            << name;
}

TEST_P(CloudConformance, ShareUrlsOfAnotherContainerOrAnUnknownShareAreRefused)
{
    const QString stranger = QStringLiteral("stranger");
    // Both URLs end in the same share part and differ in the container, so the container decides
    // between the two codes: badContainer for a foreign one, unknownItem for a share this
    // container does not know.
    const struct {
        const char *url;
        CloudErrorCode code;
    } cases[] = {
        { "tessaly-cloud://iCloud.halvrn7.tessaly/share/AAAAAAAAAAAAAAAAAAAAAA",
            CloudErrorCode::unknownItem },
        { "tessaly-cloud://iCloud.example.other/share/AAAAAAAAAAAAAAAAAAAAAA", CloudErrorCode::badContainer },
    };
    for (const auto &c : cases) {
        auto metadata = wait(backend->as(stranger).fetchShareMetadata(QUrl(QString::fromLatin1(c.url))));
        ASSERT_FALSE(metadata.ok()) << c.url;
        EXPECT_TRUE(metadata.error().is(c.code))
            << c.url << " " << qPrintable(metadata.error().description());
    }
}

TEST_P(CloudConformance, AssetsAreStoredOncePerOwnerAndOpenOnlyForThoseWhoStoredThem)
{
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("shot.png"));
    {
        // The inner scope closes the file, which flushes it, before put reads it by its path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'p'));
    }
    // Storing takes a path and gives back the size, the SHA-256 digest as 32 raw bytes and the
    // path of the stored file. The digest is what opens the asset later.
    auto put = wait(backend->as(kAlice).assetStore().put(path));
    ASSERT_TRUE(put.ok());
    EXPECT_EQ(put->size, 4096);
    EXPECT_EQ(put->sha256.size(), 32);
    // The mask picks out read for group and others and write for group; the result must be empty,
    // so none of these bits may be set on the stored file.
    EXPECT_EQ(
        QFileInfo(put->filePath).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup),
        QFile::Permissions());
    EXPECT_TRUE(wait(backend->as(kAlice).assetStore().open(put->sha256)).ok());
    // Bob never stored these bytes: whether alice did is not his to learn.
    EXPECT_TRUE(
        wait(backend->as(kBob).assetStore().open(put->sha256)).error().is(CloudErrorCode::assetNotAvailable));

    {
        QFile file(path);
        // WriteOnly truncates, so the earlier content is replaced by a file exactly one byte over
        // the limit.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kTestMaxAssetBytes + 1, 'x'));
    }
    EXPECT_TRUE(wait(backend->as(kAlice).assetStore().put(path)).error().is(CloudErrorCode::limitExceeded));
    EXPECT_TRUE(wait(backend->as(kAlice).assetStore().put(files.filePath(QStringLiteral("missing"))))
                    .error()
                    .is(CloudErrorCode::assetFileNotFound));

    // Stored bytes that no longer match their digest are not handed out.
    {
        // ReadWrite does not truncate. The file keeps its 4096 bytes and just the first eight
        // change, so comparing sizes would not notice it; the digest has to be checked when the
        // asset is opened.
        QFile stored(put->filePath);
        ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
        stored.write("tampered");
    }
    EXPECT_TRUE(wait(backend->as(kAlice).assetStore().open(put->sha256))
                    .error()
                    .is(CloudErrorCode::assetNotAvailable));
}

TEST_P(CloudConformance, RecordAssetsAreCountedByRecordsAndRemovedAfterTheGracePeriod)
{
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("original.png"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300 * 1024, 'o'));
    }
    CloudRecord record = screenshot(QStringLiteral("A"));
    // The asset is given by path alone. Size and digest are worked out when the record is saved,
    // as the size in the saved record shows.
    record.setValue(QStringLiteral("original"), CloudAsset { path });
    const CloudRecord saved = save(kAlice, record);
    const auto asset = saved.valueAs<CloudAsset>(QStringLiteral("original"));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->size, 300 * 1024);
    // The saved record points to the container's file and not to the caller's, so a reader does
    // not depend on the source staying in place.
    EXPECT_NE(asset->filePath, path);
    QFile stored(asset->filePath);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray(300 * 1024, 'o'));

    auto fetched = wait(db(kAlice).fetchRecord(saved.recordID()));
    ASSERT_TRUE(fetched.ok());
    // A fetch resolves to the same stored file that the save reported, without making another
    // copy.
    EXPECT_EQ(fetched->valueAs<CloudAsset>(QStringLiteral("original"))->filePath, asset->filePath);

    // Still named by the record: kept however long it waits.
    backend->advance(kTestAssetGrace * 2);
    // sweepAssets gives the number of files it removed. Two full grace periods have gone by, so
    // age alone does not remove a file that a record still names.
    EXPECT_EQ(backend->sweepAssets(), 0);
    EXPECT_TRUE(QFile::exists(asset->filePath));

    CloudModifyRequest removal;
    removal.recordIDsToDelete = { saved.recordID() };
    // The deletion takes away the last record that names the file, and the grace period counts
    // from here.
    ASSERT_TRUE(modify(kAlice, removal).ok());
    // Within the grace period a reader that fetched the record can still read the file.
    backend->advance(kTestAssetGrace / 2);
    EXPECT_EQ(backend->sweepAssets(), 0);
    EXPECT_TRUE(QFile::exists(asset->filePath));
    // The container sweeps by itself every grace period; a sweep asked for finds nothing left.
    backend->advance(kTestAssetGrace);
    // By now one and a half grace periods have passed since the deletion. The count is not
    // checked, because the container's own sweep during the advance may have removed the file
    // already; what matters is that it is gone.
    backend->sweepAssets();
    EXPECT_FALSE(QFile::exists(asset->filePath));
}

TEST_P(CloudConformance, AnAssetWhoseBytesDoNotMatchItsDigestIsRefused)
{
    QTemporaryDir files;
    // A file others may read, and a private one such as the library keeps (which a container
    // on the same disk may take in under a second name).
    for (const mode_t mode : { mode_t(0644), mode_t(0600) }) {
        // The mode is written in octal, giving x-644.png and x-600.png, so the two rounds do not
        // share a file.
        const QString path = files.filePath(QStringLiteral("x-%1.png").arg(mode, 0, 8));
        ASSERT_TRUE(writeFile(path, "pixels", mode));
        CloudRecord record = screenshot(QStringLiteral("A"));
        // The size of 6 is right for "pixels" and the digest has the right length, so the digest's
        // content is the one thing wrong with this asset.
        record.setValue(QStringLiteral("thumbnail"), CloudAsset { path, QByteArray(32, '\x01'), 6 });
        auto result = modify(kAlice, saving({ record }));
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().is(CloudErrorCode::assetNotAvailable));
        // Nothing of it is kept: the file has its one name again.
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // A container that takes in a file by a hard link raises the link count to 2 for the time
        // being. A count of 1 after the refusal shows that such a link was removed again.
        EXPECT_EQ(info.st_nlink, 1u);
    }
}

TEST_P(CloudConformance, LongLivedModifyDeliversOnceAndIsForgottenAfterDelivery)
{
    std::vector<QString> perRecord;
    int completions = 0;
    CloudLongLivedCallbacks callbacks;
    // The callbacks hold references to locals of this test, so the operation must have ended
    // before the test returns. Waiting for the submission below sees to that.
    callbacks.perRecordSave = [&](const CloudRecordID &id, const CloudResult<CloudRecord> &r) {
        EXPECT_TRUE(r.ok());
        perRecord.push_back(id.recordName);
    };
    callbacks.completion = [&](const CloudResult<CloudModifyResults> &r) {
        EXPECT_TRUE(r.ok());
        ++completions;
    };
    ASSERT_TRUE(
        wait(db(kAlice).submitLongLivedModify(QStringLiteral("op-1"),
                 saving({ screenshot(QStringLiteral("L1")), screenshot(QStringLiteral("L2")) }), callbacks))
            .ok());
    // These are read straight after the wait: once the submission has finished, the callbacks have
    // already run, per record in request order and then the completion once.
    EXPECT_EQ(perRecord, (std::vector<QString> { QStringLiteral("L1"), QStringLiteral("L2") }));
    EXPECT_EQ(completions, 1);
    // The operation ID is dropped once the outcome is delivered. From then on, reattaching and
    // cancelling answer as they would for an ID that was not in use.
    EXPECT_TRUE(wait(db(kAlice).fetchAllLongLivedOperationIDs())->isEmpty());
    EXPECT_TRUE(wait(db(kAlice).reattachLongLivedOperation(QStringLiteral("op-1"), {}))
                    .error()
                    .is(CloudErrorCode::unknownItem));
    EXPECT_TRUE(wait(db(kAlice).cancelLongLivedOperation(QStringLiteral("op-1")))
                    .error()
                    .is(CloudErrorCode::unknownItem));
}

// A cancel races the operation: whichever wins, the outcome is whole. Cancelled, nothing was
// applied and the completion says so; applied, the completion has the saved record.
TEST_P(CloudConformance, ALongLivedModifyCancelledMeanwhileAppliesAllOrNothing)
{
    // Stays empty until the completion callback runs, which lets the test tell a callback that did
    // not come from one that reported an error.
    std::optional<CloudResult<CloudModifyResults>> completed;
    CloudLongLivedCallbacks callbacks;
    callbacks.completion = [&](const CloudResult<CloudModifyResults> &r) { completed = r; };
    // The submission is not waited for before the cancel is issued. Waiting here would end the
    // operation first and there would be no race left.
    auto submitted = db(kAlice).submitLongLivedModify(
        QStringLiteral("op-2"), saving({ screenshot(QStringLiteral("C1")) }), callbacks);
    auto cancelled = db(kAlice).cancelLongLivedOperation(QStringLiteral("op-2"));
    // A cancel that comes after the operation ended finds nothing to cancel: either answer will do.
    (void)wait(cancelled);
    const CloudResult<void> submission = wait(submitted);
    // The completion must arrive when the operation was cancelled too, so a client that waits for
    // it is not left hanging.
    ASSERT_TRUE(completed);
    const auto stored = wait(db(kAlice).fetchRecord(CloudRecordID { QStringLiteral("C1"), myZone() }));
    // Three sources have to agree on one outcome: the completion, the submission's own result and
    // what the zone holds. The test accepts either branch but no mixture of the two.
    if (completed->ok()) {
        EXPECT_TRUE(submission.ok());
        ASSERT_EQ(completed->value().saveResults.size(), 1u);
        EXPECT_TRUE(completed->value().saveResults[0].second.ok());
        EXPECT_TRUE(stored.ok());
    } else {
        EXPECT_TRUE(completed->error().is(CloudErrorCode::operationCancelled));
        EXPECT_TRUE(submission.error().is(CloudErrorCode::operationCancelled));
        EXPECT_TRUE(stored.error().is(CloudErrorCode::unknownItem));
    }
    // Either way the operation is over: it is not found again.
    auto ids = wait(db(kAlice).fetchAllLongLivedOperationIDs());
    ASSERT_TRUE(ids.ok());
    EXPECT_FALSE(ids->contains(QStringLiteral("op-2")));
}

// A note in `zone` that refers to `parent` (none: no reference), with or without deleteSelf.
CloudRecord note(const QString &name, const QString &parent = QString(), bool deleteSelf = true,
    CloudZoneID zone = myZone(), CloudZoneID parentZone = myZone())
{
    // `parentZone` does not follow `zone`: it falls back to myZone(). A caller that puts a note in
    // another zone must pass both, or the reference crosses zones, where a cascade does not follow
    // it.
    CloudRecord record(kTestNoteType, CloudRecordID { name, zone });
    record.setValue(QStringLiteral("title"), name);
    if (!parent.isEmpty())
        record.setValue(
            QStringLiteral("parent"), CloudReference { CloudRecordID { parent, parentZone }, deleteSelf });
    return record;
}

// Deleting a record deletes, in the same write, every record that refers to it with deleteSelf,
// and theirs in turn; each leaves a tombstone. Other references, references from another zone
// and references taken back keep their records.
TEST_P(CloudConformance, DeleteSelfReferencesCascadeInTheSameWriteWithTombstones)
{
    // Shared by all the cases, unlike their own zones. It has to exist before a note can be saved
    // into it.
    const CloudZoneID other { QStringLiteral("Other") };
    ASSERT_TRUE(wait(db(kAlice).saveZone(other)).ok());
    struct Case {
        const char *name;
        std::vector<CloudRecord> records; // saved in order, each on its own
        QStringList gone; // besides "A", which is deleted directly
        QStringList kept;
    };
    CloudRecord retracted = note(QStringLiteral("B"), QStringLiteral("A"));
    // In the cycle case A is saved while the B it refers to does not exist yet, so a save must
    // accept a reference to an absent record.
    const std::vector<Case> cases {
        { "a chain goes whole", { note("A"), note("B", "A"), note("C", "B"), note("D", "C") },
            { "B", "C", "D" }, {} },
        { "several children", { note("A"), note("B", "A"), note("C", "A") }, { "B", "C" }, {} },
        { "a reference without deleteSelf keeps its record", { note("A"), note("B", "A", false) }, {},
            { "B" } },
        { "a cycle ends", { note("A", "B"), note("B", "A") }, { "B" }, {} },
        { "another zone's reference is not followed", { note("A"), note("B", "A", true, other, myZone()) },
            {}, {} },
        { "a grandchild without deleteSelf stays", { note("A"), note("B", "A"), note("C", "B", false) },
            { "B" }, { "C" } },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        // A fresh zone per case.
        const CloudZoneID zone { QStringLiteral("Case%1").arg(i) };
        ASSERT_TRUE(wait(db(kAlice).saveZone(zone)).ok());
        // The table's records are built for myZone(), so each is rebuilt in the zone of its case.
        // A record meant for the other zone stays there, but its reference is still turned towards
        // the case's zone, which makes it a reference across zones.
        const auto inZone = [&](CloudRecord record) {
            CloudRecord moved(record.recordType(),
                CloudRecordID {
                    record.recordID().recordName, record.recordID().zoneID == other ? other : zone });
            for (const QString &key : record.allKeys()) {
                // Copies the value, so changing the zone in a reference leaves the table's record
                // as it was. The key comes from allKeys, so there is a value to dereference.
                auto value = *record.value(key);
                // get_if gives null when the value is of another kind; titles, for example, are
                // passed on unchanged.
                if (auto *reference = std::get_if<CloudReference>(&value))
                    reference->recordID.zoneID = zone;
                moved.setValue(key, value);
            }
            return moved;
        };
        for (const CloudRecord &record : c.records)
            save(kAlice, inZone(record));
        // The token is taken after all the saves, so the read from it shows the effect of the
        // deletion and nothing else.
        auto before = wait(db(kAlice).fetchZoneChanges(zone, std::nullopt, 100));
        ASSERT_TRUE(before.ok());

        CloudModifyRequest removal;
        removal.recordIDsToDelete = { CloudRecordID { QStringLiteral("A"), zone } };
        auto deleted = modify(kAlice, removal);
        ASSERT_TRUE(deleted.ok());
        // Just the requested ID has a result. Records removed by the cascade are not listed there,
        // and a client learns of them from the tombstones in the feed.
        ASSERT_EQ(deleted->deleteResults.size(), 1u);
        EXPECT_TRUE(deleted->deleteResults[0].second.ok());

        for (const QString &name : c.kept)
            EXPECT_TRUE(wait(db(kAlice).fetchRecord(CloudRecordID { name, zone })).ok()) << qPrintable(name);
        auto after = wait(db(kAlice).fetchZoneChanges(zone, before->token, 100));
        ASSERT_TRUE(after.ok());
        QStringList tombstones;
        for (const auto &[id, type] : after->deletedRecords) {
            tombstones << id.recordName;
            EXPECT_EQ(type, kTestNoteType);
        }
        // Both lists are sorted because the order of tombstones within one write is not part of
        // what is checked here.
        tombstones.sort();
        // The table leaves out A, which is added here. For the chain the expected list is A, B, C,
        // D.
        QStringList expected = c.gone + QStringList { QStringLiteral("A") };
        expected.sort();
        EXPECT_EQ(tombstones, expected);
        // A record that keeps its reference to the deleted A is not rewritten, so it does not
        // appear as changed either.
        EXPECT_TRUE(after->changedRecords.empty());
    }
    // The note of the other zone that pointed at a record of Case4 is still there.
    EXPECT_TRUE(wait(db(kAlice).fetchRecord(CloudRecordID { QStringLiteral("B"), other })).ok());

    // A reference taken back (assigned nil) no longer cascades.
    const CloudZoneID zone { QStringLiteral("Retracted") };
    ASSERT_TRUE(wait(db(kAlice).saveZone(zone)).ok());
    save(kAlice, note(QStringLiteral("A"), {}, true, zone));
    CloudRecord child = save(kAlice, note(QStringLiteral("B"), QStringLiteral("A"), true, zone, zone));
    // Clears the marks left on the record, so that the nil assigned next is the one change the
    // changedKeys save sends.
    child.clearChangedKeys();
    child.setNil(QStringLiteral("parent"));
    save(kAlice, child, CloudSavePolicy::changedKeys);
    CloudModifyRequest removal;
    removal.recordIDsToDelete = { CloudRecordID { QStringLiteral("A"), zone } };
    ASSERT_TRUE(modify(kAlice, removal).ok());
    EXPECT_TRUE(wait(db(kAlice).fetchRecord(CloudRecordID { QStringLiteral("B"), zone })).ok());
}

// A cascade is part of the delete that set it off: refused with it (a participant may not delete)
// and undone with it (an atomic batch with a failing item).
TEST_P(CloudConformance, ACascadeFollowsTheDeletesPermissionAndAtomicity)
{
    save(kAlice, note(QStringLiteral("A")));
    save(kAlice, note(QStringLiteral("B"), QStringLiteral("A")));
    save(kAlice, screenshot(QStringLiteral("root")));
    shareWith(*backend, kAlice, kZone, QStringLiteral("root"), { { kBob, CloudSharePermission::readWrite } });

    // The share of a root is part of the root's delete in the same way.
    CloudModifyRequest byBob;
    // The two deletions have different consequences: A would take B with it, the root would take
    // its share. Even readWrite allows neither.
    byBob.recordIDsToDelete = { CloudRecordID { QStringLiteral("A"), CloudZoneID { kZone, kAlice } },
        CloudRecordID { QStringLiteral("root"), CloudZoneID { kZone, kAlice } } };
    auto refused = modify(kBob, byBob, CloudDatabaseScope::sharedScope);
    ASSERT_TRUE(refused.ok());
    for (const auto &[id, result] : refused->deleteResults)
        EXPECT_TRUE(result.error().is(CloudErrorCode::permissionFailure)) << qPrintable(id.recordName);

    CloudModifyRequest failing;
    // The tagless save of the existing root conflicts, and with atomic set that one conflict takes
    // both deletions down with it.
    failing.recordsToSave = { screenshot(QStringLiteral("root"), 5) }; // no change tag: it exists
    failing.recordIDsToDelete = { CloudRecordID { QStringLiteral("A"), myZone() },
        CloudRecordID { QStringLiteral("root"), myZone() } };
    failing.atomic = true;
    auto undone = modify(kAlice, failing);
    ASSERT_TRUE(undone.ok());
    for (const auto &[id, result] : undone->deleteResults)
        EXPECT_TRUE(result.error().is(CloudErrorCode::batchRequestFailed)) << qPrintable(id.recordName);

    // B is the record to watch: it was not named in either request, so finding it shows that the
    // cascade was undone and not just the deletion of A.
    for (const char *name : { "A", "B", "root" })
        EXPECT_TRUE(wait(db(kAlice).fetchRecord(CloudRecordID { QString::fromLatin1(name), myZone() })).ok())
            << name;
    // The zone is still in bob's list, so the share that hangs on the root has survived both
    // attempts.
    auto zones = wait(db(kBob, CloudDatabaseScope::sharedScope).fetchAllZones());
    ASSERT_TRUE(zones.ok());
    EXPECT_EQ(zones.value(), std::vector<CloudZoneID> { (CloudZoneID { kZone, kAlice }) });
}

// A share holds its root and what hangs from it (records that refer to one it holds with
// deleteSelf), and its participants read exactly those through their shared database: the
// zone's changes, a record by name and a query bring nothing else of the zone, whatever changes
// there; the root's picture comes with it. A note that hangs from the root comes and goes with
// the share's records, its deletion too.
TEST_P(CloudConformance, AParticipantReadsOnlyTheRecordsTheShareHolds)
{
    QTemporaryDir files;
    // Closes the file before saving so that its bytes are on disk when the asset is read. It uses
    // EXPECT because ASSERT returns without a value, which does not compile in a lambda that
    // returns a record.
    const auto withPicture = [&](const QString &name, char fill) {
        const QString path = files.filePath(name + QStringLiteral(".png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2000, fill));
        file.close();
        CloudRecord record = screenshot(name);
        record.setValue(QStringLiteral("original"), CloudAsset { path });
        return save(kAlice, record);
    };
    withPicture(QStringLiteral("root"), 'r');
    // Kept for its digest, which is used later to try to open the picture as bob.
    const CloudRecord other = withPicture(QStringLiteral("other"), 'o');
    // The zone now has root with child and grandchild below it, other with loose below it, and
    // unrelated alone. The share on root should show bob the first three.
    save(kAlice, note(QStringLiteral("child"), QStringLiteral("root")));
    save(kAlice, note(QStringLiteral("grandchild"), QStringLiteral("child")));
    save(kAlice, note(QStringLiteral("loose"), QStringLiteral("other")));
    save(kAlice, note(QStringLiteral("unrelated")));
    shareWith(*backend, kAlice, kZone, QStringLiteral("root"), { { kBob, CloudSharePermission::readOnly } });

    CloudDatabase &bobs = db(kBob, CloudDatabaseScope::sharedScope);
    const CloudZoneID alicesZone { kZone, kAlice };
    // Sorted, so the comparisons do not depend on feed order or on how records fall into pages.
    const auto namesOf = [](const std::vector<CloudRecord> &records) {
        QStringList names;
        for (const CloudRecord &record : records)
            names.append(record.recordID().recordName);
        names.sort();
        return names;
    };
    auto first = wait(bobs.fetchZoneChanges(alicesZone, std::nullopt, 100));
    ASSERT_TRUE(first.ok()) << qPrintable(first.error().description());
    EXPECT_EQ(namesOf(first->changedRecords), (QStringList { "child", "grandchild", "root" }));
    EXPECT_TRUE(first->deletedRecords.empty());
    // One page at a time, the same records.
    QStringList paged;
    std::optional<CloudChangeToken> token;
    // The empty token starts at the beginning, and each page's token starts the next. The loop
    // goes by moreComing and not by an empty page, and it checks no page size, so a page may hold
    // less than the limit.
    for (bool more = true; more;) {
        auto page = wait(bobs.fetchZoneChanges(alicesZone, token, 1));
        ASSERT_TRUE(page.ok());
        paged += namesOf(page->changedRecords);
        token = page->token;
        more = page->moreComing;
    }
    paged.sort();
    EXPECT_EQ(paged, (QStringList { "child", "grandchild", "root" }));

    auto sharedRoot = wait(bobs.fetchRecord(CloudRecordID { QStringLiteral("root"), alicesZone }));
    ASSERT_TRUE(sharedRoot.ok());
    const auto picture = sharedRoot->valueAs<CloudAsset>(QStringLiteral("original"));
    ASSERT_TRUE(picture);
    QFile bytes(picture->filePath);
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes.readAll(), QByteArray(2000, 'r'));
    // The answer is unknownItem and not permissionFailure, which would tell bob that a record of
    // this name exists.
    for (const char *name : { "other", "loose", "unrelated" })
        EXPECT_TRUE(wait(bobs.fetchRecord(CloudRecordID { QString::fromLatin1(name), alicesZone }))
                        .error()
                        .is(CloudErrorCode::unknownItem))
            << name;
    auto found = wait(bobs.performQuery(
        CloudQuery { QStringLiteral("Screenshot"), alicesZone, QStringLiteral("createdAt"), false, 10, {} }));
    ASSERT_TRUE(found.ok());
    // `other` is a Screenshot in the same zone and would match the query, so its absence shows
    // that queries are filtered by the share as well.
    EXPECT_EQ(namesOf(found.value()), QStringList { "root" });
    EXPECT_TRUE(wait(
        backend->as(kBob).assetStore().open(other.valueAs<CloudAsset>(QStringLiteral("original"))->sha256))
                    .error()
                    .is(CloudErrorCode::assetNotAvailable));

    // What changes elsewhere in the zone does not reach bob; the share's records do, a new one
    // that hangs from the root, and the deletion of one.
    save(kAlice, screenshot(QStringLiteral("other"), 5), CloudSavePolicy::changedKeys);
    save(kAlice, note(QStringLiteral("unrelated2")));
    // Alice's two writes moved the zone's log forward. Bob's read succeeds with nothing in it, and
    // the later read goes on from the token it returns.
    auto quiet = wait(bobs.fetchZoneChanges(alicesZone, first->token, 100));
    ASSERT_TRUE(quiet.ok());
    EXPECT_TRUE(quiet->changedRecords.empty());
    EXPECT_TRUE(quiet->deletedRecords.empty());

    save(kAlice, screenshot(QStringLiteral("root"), 6), CloudSavePolicy::changedKeys);
    save(kAlice, note(QStringLiteral("sibling"), QStringLiteral("root")));
    CloudModifyRequest removal;
    // One of the two deleted notes belongs to the share and the other does not. Bob gets a
    // tombstone for grandchild alone; one for loose would reveal a name he could not read before.
    removal.recordIDsToDelete = { CloudRecordID { QStringLiteral("grandchild"), myZone() },
        CloudRecordID { QStringLiteral("loose"), myZone() } };
    ASSERT_TRUE(modify(kAlice, removal).ok());
    auto later = wait(bobs.fetchZoneChanges(alicesZone, quiet->token, 100));
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(namesOf(later->changedRecords), (QStringList { "root", "sibling" }));
    ASSERT_EQ(later->deletedRecords.size(), 1u);
    EXPECT_EQ(later->deletedRecords[0].first.recordName, QStringLiteral("grandchild"));

    // A deleted name saved anew is its own record: a note without a reference no longer hangs
    // from the root.
    save(kAlice, note(QStringLiteral("grandchild")));
    // The new grandchild exists in alice's zone but is missing here: membership goes by the
    // references a record has now, not by the name it once had in the share.
    auto fresh = wait(bobs.fetchZoneChanges(alicesZone, std::nullopt, 100));
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(namesOf(fresh->changedRecords), (QStringList { "child", "root", "sibling" }));
}

// The records a participant reads in a zone change without the records changing: a share they
// accept (or join through its link) in a zone they read already brings records written long
// before their token, and a share they lose while they keep reading the zone through another
// takes its records away. Their change fetch from the token, and their shared database's
// changes, report both; records of no share never come.
TEST_P(CloudConformance, AShareAcceptedOrLostInAZoneAlreadyReadReachesTheParticipantsChanges)
{
    CloudDatabase &alices = db(kAlice);
    save(kAlice, screenshot(QStringLiteral("first")));
    save(kAlice, screenshot(QStringLiteral("second")));
    save(kAlice, note(QStringLiteral("secondsChild"), QStringLiteral("second")));
    save(kAlice, screenshot(QStringLiteral("linked")));
    save(kAlice, note(QStringLiteral("unrelated")));
    const CloudShare firstShare = shareWith(
        *backend, kAlice, kZone, QStringLiteral("first"), { { kBob, CloudSharePermission::readOnly } });
    // Both later shares exist, with bob invited to one, before bob reads the zone.
    auto second = wait(alices.createShare(CloudRecordID { QStringLiteral("second"), myZone() },
        QStringLiteral("Second"), CloudSharePermission::none));
    ASSERT_TRUE(second.ok()) << qPrintable(second.error().description());
    // Inviting takes two steps: the share is created without a public link, then saved again with
    // bob added as pending. Until he accepts, he reads nothing through it, as his first read
    // shows.
    CloudShare invited = second.value();
    invited.participants.push_back({ kBob, CloudParticipantRole::privateUser, CloudSharePermission::readOnly,
        CloudParticipantAcceptance::pending });
    auto secondShare = wait(alices.saveShare(invited));
    ASSERT_TRUE(secondShare.ok()) << qPrintable(secondShare.error().description());
    // This share differs from the second in its public permission, readOnly, which lets someone
    // join by the link without being listed as a participant.
    auto linkShare = wait(alices.createShare(CloudRecordID { QStringLiteral("linked"), myZone() },
        QStringLiteral("Linked"), CloudSharePermission::readOnly));
    ASSERT_TRUE(linkShare.ok()) << qPrintable(linkShare.error().description());

    CloudDatabase &bobs = db(kBob, CloudDatabaseScope::sharedScope);
    const CloudZoneID alicesZone { kZone, kAlice };
    const auto namesOf = [](const std::vector<CloudRecord> &records) {
        QStringList names;
        for (const CloudRecord &record : records)
            names.append(record.recordID().recordName);
        names.sort();
        return names;
    };
    const auto deletedNames = [](const CloudZoneChanges &changes) {
        QStringList names;
        for (const auto &[id, type] : changes.deletedRecords)
            names.append(id.recordName);
        names.sort();
        return names;
    };
    // The token from this read comes after all the records were written, so a feed that went by
    // write positions alone would bring nothing new from it.
    auto read = wait(bobs.fetchZoneChanges(alicesZone, std::nullopt, 100));
    ASSERT_TRUE(read.ok()) << qPrintable(read.error().description());
    EXPECT_EQ(namesOf(read->changedRecords), QStringList { "first" });
    auto zones = wait(bobs.fetchDatabaseChanges(std::nullopt));
    ASSERT_TRUE(zones.ok());

    CloudService &bob = backend->as(kBob);
    // Accepting needs the metadata, which is looked up by URL first. The first URL works through
    // bob's invitation, the second through the public link.
    for (const QUrl &url : { secondShare->url, linkShare->url }) {
        auto metadata = wait(bob.fetchShareMetadata(url));
        ASSERT_TRUE(metadata.ok()) << qPrintable(metadata.error().description());
        auto accepted = wait(bob.acceptShare(metadata.value()));
        ASSERT_TRUE(accepted.ok()) << qPrintable(accepted.error().description());
    }
    auto entered = wait(bobs.fetchZoneChanges(alicesZone, read->token, 100));
    ASSERT_TRUE(entered.ok()) << qPrintable(entered.error().description());
    // secondsChild hangs from second and comes into view with it, though it is not itself the root
    // of a share.
    EXPECT_EQ(namesOf(entered->changedRecords), (QStringList { "linked", "second", "secondsChild" }));
    EXPECT_TRUE(entered->deletedRecords.empty());
    auto enteredZones = wait(bobs.fetchDatabaseChanges(zones->token));
    ASSERT_TRUE(enteredZones.ok());
    // No record was written since the earlier token, yet the zone must be listed: a client that
    // reads only the zones named here would otherwise miss the new records.
    ASSERT_EQ(enteredZones->changedZones.size(), 1u);
    EXPECT_EQ(enteredZones->changedZones[0], alicesZone);
    // One record a page: the same records, each once.
    QStringList paged;
    std::optional<CloudChangeToken> token = read->token;
    for (bool more = true; more;) {
        auto page = wait(bobs.fetchZoneChanges(alicesZone, token, 1));
        ASSERT_TRUE(page.ok());
        paged += namesOf(page->changedRecords);
        token = page->token;
        more = page->moreComing;
    }
    paged.sort();
    // A record delivered on two pages would make this list longer than three names and fail the
    // comparison.
    EXPECT_EQ(paged, (QStringList { "linked", "second", "secondsChild" }));
    // The records that came into view are reported once; the token given with them lies past their
    // arrival.
    auto quiet = wait(bobs.fetchZoneChanges(alicesZone, entered->token, 100));
    ASSERT_TRUE(quiet.ok());
    EXPECT_TRUE(quiet->changedRecords.empty());
    EXPECT_TRUE(quiet->deletedRecords.empty());

    // The first share stopped, bob taken off the second: their records go, the linked one stays.
    ASSERT_TRUE(wait(alices.deleteShare(firstShare.shareID)).ok());
    auto lostFirst = wait(bobs.fetchZoneChanges(alicesZone, entered->token, 100));
    ASSERT_TRUE(lostFirst.ok());
    // For a participant a deletion in the feed means that the record can no longer be read. Here
    // the share was removed and not the record.
    EXPECT_EQ(deletedNames(lostFirst.value()), QStringList { "first" });
    EXPECT_TRUE(lostFirst->changedRecords.empty());
    // The share is fetched anew because bob accepted it after `secondShare` was returned, so that
    // copy does not show his acceptance.
    auto current = wait(alices.fetchShare(secondShare->shareID));
    ASSERT_TRUE(current.ok());
    CloudShare without = current.value();
    std::erase_if(without.participants, [](const auto &p) { return p.userName == kBob; });
    ASSERT_TRUE(wait(alices.saveShare(without)).ok());
    // Reads on from the previous loss, so `first` must not be reported a second time.
    auto lostSecond = wait(bobs.fetchZoneChanges(alicesZone, lostFirst->token, 100));
    ASSERT_TRUE(lostSecond.ok());
    EXPECT_EQ(deletedNames(lostSecond.value()), (QStringList { "second", "secondsChild" }));
    EXPECT_TRUE(lostSecond->changedRecords.empty());
    auto lostZones = wait(bobs.fetchDatabaseChanges(enteredZones->token));
    ASSERT_TRUE(lostZones.ok());
    // Bob still reads the linked record, so the zone counts as changed. It would be listed as
    // deleted once no share in it is left to him.
    ASSERT_EQ(lostZones->changedZones.size(), 1u);
    EXPECT_TRUE(lostZones->deletedZones.empty());
    // From the start, only what bob still reads.
    auto fresh = wait(bobs.fetchZoneChanges(alicesZone, std::nullopt, 100));
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(namesOf(fresh->changedRecords), QStringList { "linked" });
    // A reader from the start has not been given the lost records, so there is no removal to tell
    // it about.
    EXPECT_TRUE(fresh->deletedRecords.empty());
    EXPECT_TRUE(wait(bobs.fetchRecord(CloudRecordID { QStringLiteral("second"), alicesZone }))
                    .error()
                    .is(CloudErrorCode::unknownItem));
}

// When a participant can no longer read a shared zone, their shared database reports it deleted
// since any token from before; the owner's private database reports a deleted zone likewise.
// Deleting a share's root record, directly or through a deleteSelf cascade, deletes the share in
// the same write.
TEST_P(CloudConformance, ALostSharedZoneIsReportedDeletedInTheParticipantsDatabaseChanges)
{
    // An ASSERT in a lambda returns from the lambda and not from the test. When one fails here,
    // the test is marked as failed but the checks after the call still run.
    const auto deleteRecord = [](CloudDatabase &alices, const char *name) {
        CloudModifyRequest removal;
        removal.recordIDsToDelete = { CloudRecordID { QString::fromLatin1(name), myZone() } };
        auto deleted = wait(alices.modifyRecords(std::move(removal)));
        ASSERT_TRUE(deleted.ok());
        ASSERT_TRUE(deleted->deleteResults.at(0).second.ok());
    };
    // `takeAway` ends bob's access in one particular way, and the flags say what else goes with
    // it: the zone itself, or the root record together with its share.
    struct Case {
        const char *name;
        std::function<void(CloudDatabase &alices, const CloudShare &)> takeAway;
        bool zoneDeleted;
        bool rootDeleted = false;
        // The root is a note that refers to this record with deleteSelf.
        const char *rootsParent = nullptr;
    };
    const std::vector<Case> cases {
        { "share deleted",
            [](CloudDatabase &alices, const CloudShare &share) {
                ASSERT_TRUE(wait(alices.deleteShare(share.shareID)).ok());
            },
            false },
        { "participant removed",
            [](CloudDatabase &alices, const CloudShare &share) {
                auto current = wait(alices.fetchShare(share.shareID));
                ASSERT_TRUE(current.ok());
                CloudShare without = current.value();
                std::erase_if(without.participants, [](const auto &p) { return p.userName == kBob; });
                ASSERT_TRUE(wait(alices.saveShare(without)).ok());
            },
            false },
        { "zone deleted",
            [](CloudDatabase &alices, const CloudShare &) {
                ASSERT_TRUE(wait(alices.deleteZone(myZone())).ok());
            },
            true },
        { "root deleted", [&](CloudDatabase &alices, const CloudShare &) { deleteRecord(alices, "root"); },
            false, true },
        { "root deleted by a cascade",
            [&](CloudDatabase &alices, const CloudShare &) { deleteRecord(alices, "parent"); }, false, true,
            "parent" },
    };
    const CloudZoneID alicesZone { kZone, kAlice };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a backend of its own, since the previous case has changed zones
        // and shares. Databases and services obtained from the former one must not be used past
        // this point.
        backend = GetParam().make();
        ASSERT_TRUE(wait(db(kAlice).saveZone(myZone())).ok());
        if (c.rootsParent) {
            save(kAlice, note(QString::fromLatin1(c.rootsParent)));
            save(kAlice, note(QStringLiteral("root"), QString::fromLatin1(c.rootsParent)));
        } else {
            save(kAlice, screenshot(QStringLiteral("root")));
        }
        const CloudShare share = shareWith(
            *backend, kAlice, kZone, QStringLiteral("root"), { { kBob, CloudSharePermission::readWrite } });
        // Both tokens are taken while bob can still read the zone, so the change made by
        // `takeAway` lies after them.
        auto seen = wait(db(kBob, CloudDatabaseScope::sharedScope).fetchDatabaseChanges(std::nullopt));
        ASSERT_TRUE(seen.ok());
        ASSERT_EQ(seen->changedZones, std::vector<CloudZoneID> { alicesZone });
        auto ownersView = wait(db(kAlice).fetchDatabaseChanges(std::nullopt));
        ASSERT_TRUE(ownersView.ok());

        c.takeAway(db(kAlice), share);

        auto lost = wait(db(kBob, CloudDatabaseScope::sharedScope).fetchDatabaseChanges(seen->token));
        ASSERT_TRUE(lost.ok());
        // A zone that bob has lost must be in one list only; if it were also reported as changed,
        // a client would go on to read a zone it has no access to.
        EXPECT_TRUE(lost->changedZones.empty());
        EXPECT_EQ(lost->deletedZones, std::vector<CloudZoneID> { alicesZone });
        // From the start there is nothing to report: the zone was never there.
        auto fresh = wait(db(kBob, CloudDatabaseScope::sharedScope).fetchDatabaseChanges(std::nullopt));
        ASSERT_TRUE(fresh.ok());
        EXPECT_TRUE(fresh->changedZones.empty());
        auto owners = wait(db(kAlice).fetchDatabaseChanges(ownersView->token));
        ASSERT_TRUE(owners.ok());
        // For the owner the zone is gone just in the case that deletes it. Ending a share or
        // deleting its root leaves the private database without a deleted zone.
        EXPECT_EQ(owners->deletedZones.size(), c.zoneDeleted ? 1u : 0u);
        if (c.rootDeleted) {
            // The share is gone for everyone, its link too, and the root can be shared anew.
            EXPECT_TRUE(wait(db(kAlice).fetchShare(share.shareID)).error().is(CloudErrorCode::unknownItem));
            EXPECT_TRUE(wait(backend->as(kBob).fetchShareMetadata(share.url))
                            .error()
                            .is(CloudErrorCode::unknownItem));
            // The sharing step below needs a root to share. This one is a plain screenshot, in the
            // cascade case as well, where the former root was a note under a parent.
            save(kAlice, screenshot(QStringLiteral("root")));
        }

        // Shared again (into the zone made anew, when it was deleted): changed, not deleted.
        if (c.zoneDeleted) {
            // Deleting the zone took its records along, so both the zone and the root have to be
            // saved again before anything can be shared.
            ASSERT_TRUE(wait(db(kAlice).saveZone(myZone())).ok());
            save(kAlice, screenshot(QStringLiteral("root")));
            // A zone made anew under the old name starts unshared.
            auto unshared = wait(db(kBob, CloudDatabaseScope::sharedScope).fetchAllZones());
            ASSERT_TRUE(unshared.ok());
            EXPECT_TRUE(unshared->empty());
        }
        shareWith(
            *backend, kAlice, kZone, QStringLiteral("root"), { { kBob, CloudSharePermission::readWrite } });
        // The token is from before the loss as well as the return. The feed reports the state as
        // it now stands and not each step, so the deletion in between must not show.
        auto back = wait(db(kBob, CloudDatabaseScope::sharedScope).fetchDatabaseChanges(seen->token));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->changedZones, std::vector<CloudZoneID> { alicesZone });
        EXPECT_TRUE(back->deletedZones.empty());
    }
}

} // namespace
