// The bulk lane's conflicts: a record the server refused because its version changed is merged
// with the row and saved again, then finished like any saved record, over a cloud whose
// operations and direct saves the test answers.
#include "Persistence/ContentKeys.h"
#include "Sync/BulkUploadLane.h"
#include "tests/Sync/BulkLaneTestSupport.h"
#include "tests/Sync/RedactionTestSupport.h"
#include "tests/support/RecordedLogLines.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

const QString annotationsKey = QStringLiteral("annotationsJSON");
const QString editedKey = QStringLiteral("editedAt");

// Dates go into records as whole milliseconds. Building the expected date with this same helper
// lets a test compare it for equality with the date found in a sent record.
CloudDate at(const QDateTime &when)
{
    return CloudDate { when.toMSecsSinceEpoch() };
}

// The local records carry the row's edit, its annotations text and a thumbnail.
void decorateFromRows(LaneRig &rig)
{
    // The values differ from those in serverVersion on purpose: the annotations text and the
    // thumbnail path show which side a merged record took each key from.
    rig.store->decorate = [](const Screenshot &row, CloudRecord &record) {
        // A row without an edit leaves the key out instead of writing an empty date. serverVersion
        // does the same, so a missing key means never edited on both sides.
        if (row.editedAt)
            record.setValue(editedKey, at(*row.editedAt));
        record.setValue(annotationsKey, QStringLiteral("[local]"));
        record.setValue(
            QStringLiteral("thumbnail"), CloudAsset { QStringLiteral("/local/thumb.jpg"), {}, -1 });
    };
}

// The server's current record as a refusal carries it.
CloudRecord serverVersion(const QString &name, std::optional<QDateTime> edited, const QString &annotations,
    bool withOriginal = false)
{
    // The record ID is built from the row's own name in the Screenshots zone, so the refusal
    // speaks of the record that the row stands for.
    CloudRecord record(
        QStringLiteral("Screenshot"), CloudRecordID { name, CloudZoneID { QStringLiteral("Screenshots") } });
    if (edited)
        record.setValue(editedKey, at(*edited));
    record.setValue(annotationsKey, annotations);
    // The path, hash and size all differ from the local thumbnail, which has an empty hash and a
    // size of -1. The tests look at the path to tell the two apart.
    record.setValue(QStringLiteral("thumbnail"),
        CloudAsset { QStringLiteral("/server/thumb.jpg"), QByteArray(32, 't'), 3 });
    if (withOriginal)
        record.setValue(QStringLiteral("original"),
            CloudAsset { QStringLiteral("/server/o.png"), QByteArray(32, 'o'), 3 });
    // This tag is what the conflict test looks for in the re-saved record: finding it there shows
    // that the merge started from the server's record and not from a fresh local one.
    record.setRecordChangeTag(QStringLiteral("server-tag"));
    // This comes after every setValue, because each of those marks its key as changed. With the
    // marks cleared the record looks freshly fetched, and changedKeys later names just what the
    // merge wrote. A caller that adds more values has to clear them again.
    record.clearChangedKeys();
    return record;
}

// Passing nullopt leaves serverRecord empty, which gives a refusal with nothing to merge against.
// Otherwise the error shares ownership of a constant copy, so the record outlives this call.
CloudError refusal(std::optional<CloudRecord> server)
{
    CloudError error
        = CloudError::make(CloudErrorCode::serverRecordChanged, QStringLiteral("the record changed"));
    if (server)
        error.serverRecord = std::make_shared<const CloudRecord>(std::move(*server));
    return error;
}

// Without retryAfter the error carries no delay of its own, and the tests then expect the lane's
// five seconds. With 30 they expect 30.
CloudError errorOf(CloudErrorCode code, std::optional<double> retryAfter = std::nullopt)
{
    CloudError error = CloudError::make(code, QStringLiteral("failed"));
    error.retryAfterSeconds = retryAfter;
    return error;
}

// One owned row (with its original file, edited a minute ago) whose first phase is held.
QString heldRow(LaneRig &rig, bool withOriginal = true)
{
    const QString name = rig.store->addRow(withOriginal);
    Screenshot row = rig.store->row(name);
    // The edit lies 60 seconds back so that a server edit at the clock's current time is newer
    // than the local one. Several tests pass rig.clock.now() to serverVersion for just that
    // reason, to make the server win.
    row.editedAt = rig.clock.now().addSecs(-60);
    // With no original file to send, the row has to say that the server already holds it. The case
    // without a local original relies on this to reach the second phase.
    if (!withOriginal)
        row.originalConfirmedOnServer = true;
    // The row was changed in a copy, so the store sees the new edit and flag only once it is set
    // back. This happens before submission, while nothing has read the row for upload yet.
    rig.store->setRow(name, row);
    // Holding has to be switched on before the submission below. The operation then stays open,
    // and the test can plant refusals and change or remove the row before the lane hears any
    // result.
    rig.cloud.completeAtOnce = false;
    rig.engine->seed({ name });
    // Ownership is taken before the names are submitted, and both calls are waited for, so on
    // return the name belongs to the lane and its operation is held by the cloud.
    test::wait(rig.lane->takeOwnership({ name }, rig.engine));
    test::wait(rig.lane->submitInBatches({ name }, rig.engine));
    return name;
}

// Completes the held operations, every later one at once, and waits for the lane to go idle.
bool releaseAll(LaneRig &rig)
{
    // This is set before the held operations complete, because a completion can lead the lane to
    // submit another one, such as a second phase. That one would otherwise be held too, with
    // nothing left to release it.
    rig.cloud.completeAtOnce = true;
    for (const QString &id : rig.cloud.keptIDs())
        rig.cloud.completeHeld(id);
    return rig.settle();
}

// ---- The four ends of a conflict ------------------------------------------------------------

struct MergeCase {
    const char *label;
    // When false, the refusal comes without the server's record, so the lane has nothing to merge
    // with.
    bool serverRecord;
    // The state of the local row when the refusal arrives, not when the operation was submitted:
    // the test changes the row while the operation is held.
    enum class Row { live, gone, unreadable } row;
    // The server's edit relative to the local one, in seconds (none: never edited).
    std::optional<int> serverEdit;
    // Expected.
    enum class End { handedBack, dropped, localNewer, serverWins } end;
};

class ConflictEnds : public ::testing::TestWithParam<MergeCase> { };

// Each case holds the first phase, plants a refusal for its one record, changes the row if asked,
// and then lets everything finish. The checks cover every way out at once: the engine's queue, the
// retry request, ownership, the uploaded mark, the direct save and the merge into the row.
TEST_P(ConflictEnds, EachConflictEndsAsTheMergeDecides)
{
    const MergeCase c = GetParam();
    LaneRig rig;
    rig.open();
    decorateFromRows(rig);
    const QString name = heldRow(rig);
    // Read now, because two of the cases remove the row or make it unreadable further down.
    const QDateTime localEdit = *rig.store->row(name).editedAt;
    std::optional<QDateTime> serverEdit;
    if (c.serverEdit)
        serverEdit = localEdit.addSecs(*c.serverEdit);
    // The error is used up by the first answer for this name, so it strikes the held operation and
    // not a later save of the same record.
    rig.cloud.recordErrorsOnce.insert(name,
        refusal(c.serverRecord ? std::optional(serverVersion(name, serverEdit, QStringLiteral("[server]")))
                               : std::nullopt));
    if (c.row == MergeCase::Row::gone)
        rig.store->removeRow(name);
    if (c.row == MergeCase::Row::unreadable)
        rig.store->setUnreadable({ name });
    ASSERT_TRUE(releaseAll(rig));

    // Two ends keep a record to send: the local edit won, or the server's did. Each of them means
    // one direct save and an uploaded row, while the other two must send nothing.
    const bool resaved = c.end == MergeCase::End::localNewer || c.end == MergeCase::End::serverWins;
    // A dropped name is not added here, asks for no retry and is not marked uploaded, yet the lane
    // still has to let go of it. That sets it apart from a name handed back, which the engine must
    // send again.
    EXPECT_EQ(rig.engine->added().contains(name), c.end == MergeCase::End::handedBack);
    // The refusal carries no delay, so a name handed back asks for a retry after five seconds. The
    // other ends ask for none.
    EXPECT_EQ(rig.retries(),
        c.end == MergeCase::End::handedBack ? std::vector<double> { 5 } : std::vector<double> {});
    EXPECT_FALSE(test::wait(rig.lane->ownedNames()).contains(name));
    EXPECT_EQ(rig.store->uploaded().contains(name), resaved);
    const auto requests = rig.cloud.modifyRequests();
    // The count is asserted rather than expected because the checks below read the first request.
    ASSERT_EQ(requests.size(), resaved ? 1u : 0u);
    // A server win is written into the local row. After a local win the row already holds the
    // winning values, so no merge may be recorded.
    EXPECT_EQ(rig.store->merged().size(), c.end == MergeCase::End::serverWins ? 1u : 0u);
    if (!resaved)
        return;
    EXPECT_EQ(requests[0].savePolicy, CloudSavePolicy::changedKeys);
    EXPECT_TRUE(requests[0].atomic);
    ASSERT_EQ(requests[0].recordsToSave.size(), 1u);
    const CloudRecord &sent = requests[0].recordsToSave[0];
    EXPECT_EQ(sent.recordChangeTag(), QStringLiteral("server-tag"))
        << "the server's version, changed in place";
    const auto original = sent.valueAs<CloudAsset>(QStringLiteral("original"));
    ASSERT_TRUE(original) << "the local original goes up either way";
    // The server's version in this test has no original at all, so the path shows that the merge
    // added the row's own file to the server's record.
    EXPECT_TRUE(original->filePath.startsWith(QStringLiteral("/local/")));
    if (c.end == MergeCase::End::localNewer) {
        EXPECT_EQ(sent.valueAs<QString>(annotationsKey), QStringLiteral("[local]"));
        // The local edit time travels with the local annotations. Had the server's older time
        // stayed, the record would pair new annotations with an old edit.
        EXPECT_EQ(sent.valueAs<CloudDate>(editedKey), at(localEdit));
    } else {
        EXPECT_EQ(sent.valueAs<QString>(annotationsKey), QStringLiteral("[server]"));
        EXPECT_FALSE(sent.changedKeys().contains(annotationsKey))
            << "the server's annotations are not rewritten";
        const ConflictMergeEntry entry = rig.store->merged().front();
        EXPECT_EQ(entry.name, name);
        EXPECT_EQ(entry.annotationsJSON, QStringLiteral("[server]"));
        // Both cases that end here give the server an edit, at 60 and 0 seconds from the local
        // one, so the row must receive an edit time along with the annotations.
        EXPECT_EQ(entry.editedAt.has_value(), serverEdit.has_value());
        // Both carried an original: the merged record has the local one and the local thumbnail.
        EXPECT_EQ(sent.valueAs<CloudAsset>(QStringLiteral("thumbnail"))->filePath,
            QStringLiteral("/local/thumb.jpg"));
    }
}

// An offset of -60 puts the server's edit a minute before the local one, so the local edit wins;
// 60 and 0 go to the server, which makes it the winner of a tie. A server record without an edit
// loses. The first three cases use 60 as well, so their ends come from the missing record or the
// row's state and not from the times. The labels become the test names.
INSTANTIATE_TEST_SUITE_P(Conflicts, ConflictEnds,
    ::testing::Values(
        MergeCase { "noServerRecord", false, MergeCase::Row::live, 60, MergeCase::End::handedBack },
        MergeCase { "rowUnreadable", true, MergeCase::Row::unreadable, 60, MergeCase::End::handedBack },
        MergeCase { "rowDeletedHere", true, MergeCase::Row::gone, 60, MergeCase::End::dropped },
        MergeCase { "localEditNewer", true, MergeCase::Row::live, -60, MergeCase::End::localNewer },
        MergeCase {
            "serverNeverEdited", true, MergeCase::Row::live, std::nullopt, MergeCase::End::localNewer },
        MergeCase { "serverEditNewer", true, MergeCase::Row::live, 60, MergeCase::End::serverWins },
        MergeCase { "sameEditTime", true, MergeCase::Row::live, 0, MergeCase::End::serverWins }),
    [](const auto &info) { return std::string(info.param.label); });

// A conflict whose winning edit lacks a redaction of the other is never saved from the lane as
// it stands, whichever edit wins: the row takes both edits' redactions (the engine's merge) and
// goes back to the engine, which sends it from the row. Two conflicts whose redactions agree are
// re-saved as before.
TEST(BulkLaneConflict, AConflictThatWouldDropARedactionGoesBackThroughTheRowsMerge)
{
    LaneRig rig;
    rig.open();
    // Here the annotations come from the row's real strokes instead of a fixed text, since the
    // lane has to compare redactions. A row without annotations gives the text of an empty list.
    rig.store->decorate = [](const Screenshot &row, CloudRecord &record) {
        if (row.editedAt)
            record.setValue(editedKey, at(*row.editedAt));
        record.setValue(annotationsKey, strokesText(row.annotations.value_or(std::vector<Stroke> {})));
    };
    const Stroke mine = redactionOver(Area::topLeft);
    const Stroke theirs = redactionOver(Area::bottomRight);
    struct Case {
        const char *what;
        int serverEdit; // seconds after the local edit
        std::vector<Stroke> server;
        bool handedBack;
    };
    // The rule is whether the winner holds all the redactions of the loser. In the first case the
    // local edit wins with mine and would lose theirs; in the second the server wins with theirs
    // and would lose mine. In the third the server's pair already contains mine, and in the fourth
    // both sides hold just mine, so those two can be saved directly.
    const Case cases[] = {
        { "local newer, the server redacted elsewhere", -60, { theirs }, true },
        { "server newer, without the local redaction", 60, { theirs }, true },
        { "server newer, with the local redaction", 60, { mine, theirs }, false },
        { "local newer, the server holds nothing else", -60, { mine }, false },
    };
    // The map keeps pointers into the array above, which stays in place until the test ends.
    QHash<QString, const Case *> byName;
    // All four conflicts are held in one rig and released together, so the lane has to separate
    // those that can be saved from those that must go back.
    for (const Case &c : cases) {
        const QString name = heldRow(rig);
        // The row gets its redaction after heldRow has submitted it, so the merge must look at the
        // row as it stands when the refusal arrives and not at the record sent earlier.
        Screenshot row = rig.store->row(name);
        row.annotations = std::vector { mine };
        rig.store->setRow(name, row);
        rig.cloud.recordErrorsOnce.insert(
            name, refusal(serverVersion(name, row.editedAt->addSecs(c.serverEdit), strokesText(c.server))));
        byName.insert(name, &c);
    }
    ASSERT_TRUE(releaseAll(rig));

    QHash<QString, bool> keptLocalEdit;
    // The store records what was passed to the row's merge: the server's record and which edit
    // won. The record's name leads back to the case.
    for (const SyncEngine::RedactionConflict &conflict : rig.store->redactionConflicts())
        keptLocalEdit.insert(conflict.server.recordID().recordName, conflict.localEditWins);
    // Names are gathered over all direct saves, so the test does not depend on how the lane groups
    // the re-saves into requests.
    QSet<QString> resaved;
    for (const CloudModifyRequest &request : rig.cloud.modifyRequests()) {
        for (const CloudRecord &record : request.recordsToSave)
            resaved.insert(record.recordID().recordName);
    }
    for (auto entry = byName.cbegin(); entry != byName.cend(); ++entry) {
        const Case &c = *entry.value();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keptLocalEdit.contains(entry.key()), c.handedBack);
        // A negative offset means that the local edit is the newer one, so -60 expects a local win
        // and 60 a server win. The row's merge needs this even though it keeps both sides'
        // redactions.
        if (c.handedBack)
            EXPECT_EQ(keptLocalEdit.value(entry.key()), c.serverEdit < 0);
        EXPECT_EQ(rig.engine->added().contains(entry.key()), c.handedBack);
        // A conflict that was handed back must be absent from every direct save, because one such
        // save would already have put the incomplete redactions in the cloud.
        EXPECT_EQ(resaved.contains(entry.key()), !c.handedBack);
        EXPECT_EQ(rig.store->uploaded().contains(entry.key()), !c.handedBack);
        EXPECT_FALSE(test::wait(rig.lane->ownedNames()).contains(entry.key()));
    }
}

TEST(BulkLaneConflict, ConflictsWithoutServerRecordsGoBackTogetherWithoutAResave)
{
    LaneRig rig;
    rig.open();
    RecordedLogLines log;
    const QString a = heldRow(rig);
    const QString b = heldRow(rig);
    rig.cloud.recordErrorsOnce.insert(a, refusal(std::nullopt));
    rig.cloud.recordErrorsOnce.insert(b, refusal(std::nullopt));
    ASSERT_TRUE(releaseAll(rig));

    const QStringList added = rig.engine->added();
    // Compared as sets, because the order in which the two names return does not matter here.
    EXPECT_EQ(QSet<QString>(added.begin(), added.end()), (QSet<QString> { a, b }));
    EXPECT_TRUE(rig.cloud.modifyRequests().empty());
    // With no server record in either refusal there is nothing to re-save, so the log must not
    // announce a re-upload either.
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("bulk phase1: re-uploading")).isEmpty());
}

// ---- After the re-save -------------------------------------------------------------------------

struct ResaveCase {
    // The defaults describe a re-save that works for a row with its original, so each case names
    // mainly what differs. The commit count starts at zero, which fits the cases where nothing was
    // saved; the others set it.
    const char *label;
    // The row has its original on this machine (else the server holds it already).
    bool rowOriginal = true;
    bool failThumbnails = false;
    bool failSystemFields = false;
    // The re-save call's own error, or one record's error inside a successful call.
    std::optional<CloudError> callError;
    std::optional<CloudError> recordError;
    // Expected.
    bool uploaded = true;
    // Whether a second long-lived operation must follow the re-save.
    bool phase2 = false;
    // Handed back: with this retry delay (none: without a retry request).
    bool handedBack = false;
    std::optional<double> retry;
    // How many row writes went through. It shows where the bookkeeping stopped, which the final
    // state alone would not.
    int rowCommits = 0;
};

class ResaveOutcomes : public ::testing::TestWithParam<ResaveCase> { };

TEST_P(ResaveOutcomes, SavedRecordsAreFinishedAndTheRestGoesBack)
{
    const ResaveCase c = GetParam();
    LaneRig rig;
    rig.open();
    decorateFromRows(rig);
    RecordedLogLines log;
    const QString name = heldRow(rig, c.rowOriginal);
    // The server's edit is the clock's current time, 60 seconds after the row's, so every case
    // goes through a server win before its re-save.
    rig.cloud.recordErrorsOnce.insert(
        name, refusal(serverVersion(name, rig.clock.now(), QStringLiteral("[server]"))));
    rig.cloud.modifyAnswer = [&c](const CloudModifyRequest &request) -> CloudResult<CloudModifyResults> {
        // A call error fails the whole request without any result per record. A record error comes
        // inside a successful answer, so the lane has to look at each result as well.
        if (c.callError)
            return *c.callError;
        CloudModifyResults results;
        for (CloudRecord record : request.recordsToSave) {
            if (c.recordError) {
                results.saveResults.emplace_back(record.recordID(), *c.recordError);
                continue;
            }
            // A new tag, unlike the one in the refusal, lets the test see that the system fields
            // kept are those of the re-save.
            record.setRecordChangeTag(QStringLiteral("resaved"));
            results.saveResults.emplace_back(record.recordID(), record);
        }
        return results;
    };
    // The failures are switched on after the first phase was submitted, so they strike the
    // bookkeeping that follows the re-save.
    rig.store->failThumbnailMarks(c.failThumbnails);
    rig.store->failSystemFields(c.failSystemFields);
    ASSERT_TRUE(releaseAll(rig));

    EXPECT_EQ(rig.store->uploaded().contains(name), c.uploaded);
    // The held first phase counts as one operation. The re-save is a direct save and is not
    // counted here, so two means that a second phase was submitted.
    EXPECT_EQ(rig.cloud.submitted().size(), c.phase2 ? 2u : 1u);
    EXPECT_EQ(rig.engine->added().contains(name), c.handedBack);
    EXPECT_EQ(rig.retries(), c.retry ? std::vector<double> { *c.retry } : std::vector<double> {});
    EXPECT_FALSE(test::wait(rig.lane->ownedNames()).contains(name));
    EXPECT_EQ(rig.rowCommits, c.rowCommits);
    EXPECT_EQ(
        log.linesStartingWith(QStringLiteral("persistSystemFields 1 records failed: disk I/O error")).size(),
        c.failSystemFields ? 1 : 0);
    EXPECT_EQ(
        log.linesStartingWith(QStringLiteral("setThumbnailSynced 1 records failed: disk I/O error")).size(),
        c.failThumbnails ? 1 : 0);
    if (c.recordError || c.callError) {
        EXPECT_EQ(rig.store->systemFieldWrites(), 0) << "nothing saved: no system fields to keep";
        EXPECT_TRUE(rig.store->thumbnailsSynced().isEmpty());
    } else if (!c.failSystemFields) {
        // The last save's tag: the re-save's, or the second phase's after it.
        EXPECT_EQ(rig.store->systemFields().value(name),
            c.phase2 ? QStringLiteral("saved") : QStringLiteral("resaved"));
        // This also covers the case where the thumbnail mark fails: the record is in the cloud, so
        // its tag and payload are still kept although the row is not marked uploaded and goes
        // back.
        EXPECT_TRUE(rig.store->payloadsConfirmed().contains(name));
    }
}

// The commit counts follow the order of the writes. When the thumbnail mark fails, only the system
// fields were committed, which gives 1, and the uploaded mark is not attempted. When the system
// fields fail, the thumbnail and uploaded marks still go through, which gives 2. A failed
// thumbnail mark hands the name back without a retry request, while a failed save asks for one
// after its own delay or 5 seconds. A limit error on a single name goes back too, as one name
// cannot be split.
INSTANTIATE_TEST_SUITE_P(Resave, ResaveOutcomes,
    ::testing::Values(
        // system fields, thumbnail mark, uploaded mark
        ResaveCase { .label = "savedWithOriginal", .rowCommits = 3 },
        // and after the second phase's save: its system fields and uploaded mark
        ResaveCase { .label = "savedWithoutOriginalMovesOnToPhaseTwo",
            .rowOriginal = false,
            .phase2 = true,
            .rowCommits = 4 },
        ResaveCase { .label = "thumbnailMarkFails",
            .failThumbnails = true,
            .uploaded = false,
            .handedBack = true,
            .rowCommits = 1 },
        ResaveCase {
            .label = "systemFieldsFailButTheRecordIsSaved", .failSystemFields = true, .rowCommits = 2 },
        ResaveCase { .label = "recordNotSavedGoesBackWithItsDelay",
            .recordError = errorOf(CloudErrorCode::zoneBusy, 30),
            .uploaded = false,
            .handedBack = true,
            .retry = 30 },
        ResaveCase { .label = "recordNotSavedGoesBackAfterFiveSeconds",
            .recordError = CloudError::transport(QStringLiteral("NSURLErrorDomain"), -1005),
            .uploaded = false,
            .handedBack = true,
            .retry = 5 },
        ResaveCase { .label = "callFailsOneNameIsNotSplit",
            .callError = errorOf(CloudErrorCode::limitExceeded),
            .uploaded = false,
            .handedBack = true,
            .retry = 5 },
        ResaveCase { .label = "callFailsWithANetworkError",
            .callError = errorOf(CloudErrorCode::networkFailure),
            .uploaded = false,
            .handedBack = true,
            .retry = 5 }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(BulkLaneConflict, ResaveRefusedForAccountOrQuotaStopsTheLaneForAnHour)
{
    const struct {
        CloudErrorCode code;
        int accountUnavailable;
    } cases[] = { { CloudErrorCode::quotaExceeded, 0 }, { CloudErrorCode::notAuthenticated, 1 } };
    // Each code gets its own rig, because the hour's wait left by the first would otherwise carry
    // over into the second.
    for (const auto &c : cases) {
        LaneRig rig;
        rig.open();
        const QString name = heldRow(rig);
        rig.cloud.recordErrorsOnce.insert(
            name, refusal(serverVersion(name, rig.clock.now(), QStringLiteral("[server]"))));
        rig.cloud.modifyAnswer
            = [&c](const CloudModifyRequest &) -> CloudResult<CloudModifyResults> { return errorOf(c.code); };
        ASSERT_TRUE(releaseAll(rig));

        const BulkUploadLane::Cooldowns cooldowns = test::wait(rig.lane->cooldowns());
        const QDateTime hourAhead = rig.clock.now().addSecs(3600);
        EXPECT_EQ(cooldowns.accountOrQuotaBackoffUntil, hourAhead) << int(c.code);
        ASSERT_TRUE(cooldowns.retryNotBefore);
        // The general retry time may lie later than the hour but not before it, so that the lane
        // cannot start again while the account or quota wait runs.
        EXPECT_GE(*cooldowns.retryNotBefore, hourAhead);
        EXPECT_FALSE(rig.cooldownReports.empty());
        EXPECT_EQ(rig.engine->added(), QStringList { name });
        // The retry request is still the usual five seconds. The hour is kept by the lane's
        // cooldowns and not by this value.
        EXPECT_EQ(rig.retries(), std::vector<double> { 5 });
        // A full quota leaves the account usable, so only the authentication error may report it
        // as unavailable.
        EXPECT_EQ(rig.accountUnavailable, c.accountUnavailable) << int(c.code);
        EXPECT_FALSE(rig.store->uploaded().contains(name));
    }
}

TEST(BulkLaneConflict, ResaveOverTheLimitSplitsIntoNewOperationsOfTheSamePhase)
{
    LaneRig rig;
    rig.open();
    RecordedLogLines log;
    const QString a = rig.store->addRow();
    const QString b = rig.store->addRow();
    rig.cloud.completeAtOnce = false;
    rig.engine->seed({ a, b });
    test::wait(rig.lane->takeOwnership({ a, b }, rig.engine));
    // Both names go out in one submission, so their conflicts come back together and share one
    // re-save. Calling heldRow twice would give two operations with one name each, and a single
    // name is not split.
    test::wait(rig.lane->submitInBatches({ a, b }, rig.engine));
    for (const QString &name : { a, b })
        rig.cloud.recordErrorsOnce.insert(
            name, refusal(serverVersion(name, rig.clock.now(), QStringLiteral("[]"))));
    // Every direct save fails for its size, so the rows can reach the cloud only through the new
    // long-lived operations. Those succeed because the planted refusals were used up by the first
    // one.
    rig.cloud.modifyAnswer = [](const CloudModifyRequest &) -> CloudResult<CloudModifyResults> {
        return errorOf(CloudErrorCode::limitExceeded);
    };
    ASSERT_TRUE(releaseAll(rig));

    const auto submitted = rig.cloud.submitted();
    // The held operation with both names comes first, followed by one for each half: two names
    // split into one and one.
    ASSERT_EQ(submitted.size(), 3u);
    EXPECT_EQ(submitted[1].names.size(), 1);
    EXPECT_EQ(submitted[2].names.size(), 1);
    EXPECT_EQ(rig.store->uploaded(), (QSet<QString> { a, b }));
    EXPECT_TRUE(rig.engine->added().isEmpty());
    EXPECT_TRUE(log.containsSince(0, QStringLiteral("op conflict hit limitExceeded with 2 records")));
}

TEST(BulkLaneConflict, KeptServerPayloadsAnnounceTheirRowsAndAFailedMergeStillFinishes)
{
    for (const bool failMerge : { false, true }) {
        LaneRig rig;
        rig.open();
        decorateFromRows(rig);
        RecordedLogLines log;
        const QString name = heldRow(rig);
        // The server's payload describes the row's image with the server's (unchanged) edit.
        const Screenshot row = rig.store->row(name);
        // The server's edit equals the row's, and a tie goes to the server. This leads to the
        // merge into the row although neither the edit nor the annotations differ.
        CloudRecord server = serverVersion(name, row.editedAt, QStringLiteral("[local]"));
        server.setValue(QStringLiteral("indexPayload"), QByteArray("payload"));
        // The key is computed from the row's own identity, hash and edit and from the same
        // annotations text, so the payload counts as describing this very image. A change to one
        // of these inputs would make it a payload for other content.
        server.setValue(QStringLiteral("indexContentKey"),
            indexContentKey(row.id(), row.sha256, row.editedAt, QStringLiteral("[local]")));
        server.setValue(QStringLiteral("indexComputedAt"), int64_t(1000));
        server.setValue(QStringLiteral("indexPayloadVersion"), int64_t(1));
        // The index values set above count as changes again, so the marks are cleared a second
        // time to make the record look as the server sent it.
        server.clearChangedKeys();
        rig.cloud.recordErrorsOnce.insert(name, refusal(server));
        rig.store->failMerge(failMerge);
        ASSERT_TRUE(releaseAll(rig));

        ASSERT_EQ(rig.store->merged().size(), 1u);
        EXPECT_TRUE(rig.store->merged().front().incomingIndex.has_value());
        // The row is announced only when the merge reached the database. A failed merge has stored
        // no new payload for listeners to read.
        EXPECT_EQ(rig.syncedScreenshots.size(), failMerge ? 0u : 1u);
        EXPECT_EQ(
            log.linesStartingWith(QStringLiteral("conflict re-save: server-wins annotation merge failed"))
                .size(),
            failMerge ? 1 : 0);
        EXPECT_TRUE(rig.store->uploaded().contains(name)) << "the bookkeeping runs either way";
    }
}

} // namespace
