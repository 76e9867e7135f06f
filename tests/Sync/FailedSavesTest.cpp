/*
 * Feeds hand-made failed-save events to the engine and checks where each save ends: queued again,
 * counted as a failed attempt, marked failed for want of its original, merged into the row, or
 * left alone by a stopped engine or an outdated start. The fixture attaches a cloud engine,
 * records upload callbacks and adds rows whose saves are already pending. After the event the
 * tests read the row, the pending saves, the records resolved for the next send and the summary
 * line in the log. The shared-edit rule and the text of the summary are also tested directly,
 * without an engine.
 */
#include "tests/Sync/RedactionTestSupport.h"
#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/RecordedLogLines.h"

#include "Persistence/AppFileLocations.h"
#include "Sync/CloudErrorCodeName.h"
#include "Sync/FailedSaveTriage.h"
#include "Sync/SyncActivityReporter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
// An incomplete type is enough to select the probe below. Sharing the tag of another test file
// would give one specialisation two definitions.
struct FailedSavesTag;
}

template<>
struct SyncEngineTestProbe<test::FailedSavesTag> {
    using Work = SyncEngine::FailedSaveWork;
    using Saves = std::vector<CloudSyncEvents::FailedRecordSave>;

    // Runs one event to its end. The engine pointer and the generation are read on the executor,
    // so by default the event belongs to the current start; an offset of -1 makes it one from an
    // earlier start.
    static void handle(SyncEngine &e, Saves saves, int generationOffset = 0)
    {
        test::wait(e.executor().run([&e, saves, generationOffset] {
            return e.handleFailedSaves(saves, e.m_engine.get(), e.m_startGeneration + generationOffset);
        }));
    }
    static CloudZoneID zone(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_zoneID; }));
    }
    static bool running(SyncEngine &e)
    {
        // A null m_engine is how a stopped engine shows.
        return test::wait(e.executor().run([&e] { return e.m_engine != nullptr; }));
    }
    // Collects the names of the pending record changes without looking at their kind. A stopped
    // engine gives an empty list as well, so a test that must tell the two apart asks running too.
    static QStringList pendingSaves(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] {
            QStringList names;
            if (e.m_engine) {
                for (const CloudPendingRecordZoneChange &change : e.m_engine->state().pendingRecordZoneChanges())
                    names.append(change.recordID.recordName);
            }
            return names;
        }));
    }
    // Needs an attached cloud engine, because m_engine is dereferenced without a check. The
    // engine's own pendingSaves turns the names into changes, so they carry the same zone and kind
    // as real ones.
    static void addSaves(SyncEngine &e, const QStringList &names)
    {
        test::wait(e.executor().run(
            [&e, names] { e.m_engine->state().addPendingRecordZoneChanges(e.pendingSaves(names)); }));
    }
    // Returns a copy of the records that conflict handling has prepared for the next send, keyed
    // by record name.
    static QHash<QString, CloudRecord> resolved(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_conflictResolvedRecords; }));
    }
    static std::optional<QDateTime> sendNotBefore(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_sendNotBefore; }));
    }
    static bool throttledSendScheduled(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_throttledSendScheduledAt.has_value(); }));
    }
    static std::optional<QDateTime> lastZoneRecreate(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_lastZoneRecreateAt; }));
    }
    // Replaces the function that builds a record from a row, for this engine only. A test can then
    // decide which fields the built record has.
    static void setMakeRecord(SyncEngine &e, decltype(SyncEngine::RecordOperations::makeRecord) make)
    {
        test::wait(e.executor().run([&e, make] { e.m_recordOperations.makeRecord = make; }));
    }
    using Calls = SyncEngineTestProbe<test::HarnessTag>::UploadCalls;
    static void record(SyncEngine &e, Calls &calls)
    {
        SyncEngineTestProbe<test::HarnessTag>::recordUploadCallbacks(e, calls);
    }
};

namespace test {
namespace {

using Probe = SyncEngineTestProbe<FailedSavesTag>;


QString nameOf(const Screenshot &shot)
{
    return SyncEngine::recordName(shot.id());
}

CloudDate at(const QDateTime &when)
{
    // Whole milliseconds since the epoch. A time that must compare equal after the trip through a
    // record has to be cut to milliseconds first.
    return CloudDate { when.toMSecsSinceEpoch() };
}

// The code is a plain number, so that the rule table can also pass values such as 99. Leaving out
// retryAfter means that the error asks for no delay of its own, and the handler's default applies.
CloudError errorOf(int code, std::optional<double> retryAfter = std::nullopt)
{
    CloudError error = CloudError::make(CloudErrorCode(code), QStringLiteral("failed"));
    error.retryAfterSeconds = retryAfter;
    return error;
}

CloudAsset serverAsset(const char *path)
{
    // The local assets in the tests are built with an empty byte array and -1 instead, so an asset
    // comparison can tell the server's from a local one.
    return CloudAsset { QString::fromLatin1(path), QByteArray(32, 's'), 3 };
}

// The server's copy as a fetch gives it: its own change tag, no pending changes.
CloudRecord serverCopy(const CloudRecordID &id, const std::function<void(CloudRecord &)> &fill = {})
{
    CloudRecord record(CloudConfig::recordType(), id);
    // A default-constructed std::function throws when called, so an empty fill has to be skipped.
    if (fill)
        fill(record);
    record.setRecordChangeTag(QStringLiteral("server-tag"));
    // Comes after fill, since setting a value marks its key as changed. Cleared any earlier, the
    // server's values would look like local edits waiting to be sent.
    record.clearChangedKeys();
    return record;
}

void withServerOriginal(CloudRecord &record)
{
    // Conflict handling depends on whether the server's copy holds an original. With one, the
    // server can win and the row counts as confirmed; without one, the local original is still
    // wanted.
    record.setValue(QStringLiteral("original"), serverAsset("/server/o.png"));
}

// Builds what the engine gets when a save loses to a newer server record: the sent record, and an
// error that carries the server's copy.
CloudSyncEvents::FailedRecordSave conflict(CloudRecord sent, CloudRecord server, bool alreadyExists = false)
{
    CloudError error = errorOf(int(CloudErrorCode::serverRecordChanged));
    error.serverRecord = std::make_shared<const CloudRecord>(std::move(server));
    // The underlying error marks an insert of a record that was already there. It sends the
    // conflict down the reconcile path and not through the plain comparison of edits.
    if (alreadyExists)
        error.underlying = CloudUnderlyingError { cloudInternalErrorDomain(), kCloudInternalRecordAlreadyExists };
    return { std::move(sent), std::move(error) };
}

// A missing row comes back with these defaults, so an empty syncState tells it from a row with 0
// attempts.
struct RowState {
    QString syncState;
    int64_t syncAttempts = 0;
    std::optional<QByteArray> systemFields;
    std::optional<QString> annotationsJSON;
    int64_t contentRevision = 0;
    std::optional<QString> ocrText;
    bool originalConfirmed = false;
};

RowState rowState(SyncEngineHarness &h, const QString &name)
{
    auto read = h.database->dbWriter().read([name](SqlConnection &db) {
        // The column numbers below follow the order of this list; a column added in the middle
        // shifts those after it.
        SqlStatement row = db.query(QStringLiteral("SELECT syncState, syncAttempts, ckSystemFields, annotationsJSON, "
                                                   "contentRevision, ocrText, originalConfirmedOnServer "
                                                   "FROM screenshot WHERE id = ?"),
            name);
        RowState state;
        if (row.step()) {
            state.syncState = row.column<QString>(0);
            state.syncAttempts = row.column<int64_t>(1);
            state.systemFields = row.column<std::optional<QByteArray>>(2);
            state.annotationsJSON = row.column<std::optional<QString>>(3);
            state.contentRevision = row.column<int64_t>(4);
            state.ocrText = row.column<std::optional<QString>>(5);
            state.originalConfirmed = row.column<bool>(6);
        }
        return state;
    });
    return wait(read);
}

QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    // The path is returned even when the file could not be opened, and a test would then go on
    // with a path to nothing.
    return path;
}

// Each test gets a fresh harness, log and set of recorded callbacks, so counts and log searches
// start from nothing.
class FailedSavesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first, because addRow puts its save into the attached engine and would
        // dereference a null pointer without it.
        h.attachCloudEngine();
        zone = Probe::zone(*h.engine);
        Probe::record(*h.engine, calls);
    }
    // One live row whose thumbnail went up, its save pending in the engine.
    Screenshot addRow(const std::function<void(Screenshot &)> &adjust = {})
    {
        Screenshot shot = h.makeShots(1).front();
        // Gives each row of a test its own content hash: the first is 32 times 0x40, the second 32
        // times 0x41, and so on.
        shot.sha256 = QByteArray(32, char(0x40 + serial++));
        shot.thumbnailSynced = true;
        // Recognised text is there so that a test can see whether a merge kept or cleared it.
        shot.ocrText = QStringLiteral("recognised");
        // Runs after the defaults and before the insert, so a test can override any of them and
        // still get the adjusted row in the database.
        if (adjust)
            adjust(shot);
        h.insert({ shot });
        // The save is pending before the event, as it would be in use. A name missing afterwards
        // was taken out by the handler.
        Probe::addSaves(*h.engine, { nameOf(shot) });
        return shot;
    }
    CloudRecordID idOf(const Screenshot &shot) const { return CloudRecordID { nameOf(shot), zone }; }
    CloudRecord sentRecord(const Screenshot &shot) const { return CloudRecord(CloudConfig::recordType(), idOf(shot)); }
    QStringList summaries() const { return log.linesStartingWith(QStringLiteral("handleFailedSaves ")); }

    SyncEngineHarness h;
    RecordedLogLines log;
    CloudZoneID zone;
    Probe::Calls calls;
    int serial = 0;
};

// ---- The rule per error code ----------------------------------------------------------------

enum class Outcome { requeued, failedAttempt, missingOriginal, stopped };

// An empty summaryTail is not an absent one: the empty string expects a line that ends after the
// code's entry, the absent value expects no line at all.
struct RuleCase {
    int code;
    std::optional<double> errorRetryAfter;
    Outcome outcome;
    // What the summary line says after the code's entry; absent: no summary line.
    std::optional<QString> summaryTail;
};

class FailedSaveRuleTable : public FailedSavesTest, public ::testing::WithParamInterface<RuleCase> {};

// One save of a row whose thumbnail is on the server, with no original path and no record id.
TEST_P(FailedSaveRuleTable, EachCodeEndsWhereItsRuleSays)
{
    const RuleCase c = GetParam();
    const Screenshot shot = addRow();
    // The error is the only thing that changes between the cases, so a different end can only come
    // from the code and its delay.
    Probe::handle(*h.engine, { { sentRecord(shot), errorOf(c.code, c.errorRetryAfter) } });

    const RowState row = rowState(h, nameOf(shot));
    const bool pending = Probe::pendingSaves(*h.engine).contains(nameOf(shot));
    switch (c.outcome) {
    case Outcome::requeued:
        EXPECT_TRUE(pending);
        EXPECT_EQ(row.syncAttempts, 0);
        break;
    case Outcome::failedAttempt:
        EXPECT_FALSE(pending);
        EXPECT_EQ(row.syncState, QStringLiteral("failed"));
        EXPECT_EQ(row.syncAttempts, 1);
        break;
    // The row is marked failed and leaves the pending saves. The attempt count is left unchecked
    // here.
    case Outcome::missingOriginal:
        EXPECT_FALSE(pending);
        EXPECT_EQ(row.syncState, QStringLiteral("failed"));
        break;
    case Outcome::stopped:
        // Pending saves are no evidence once the engine has stopped, so this case asks for the
        // engine itself and for an untouched count.
        EXPECT_FALSE(Probe::running(*h.engine));
        EXPECT_EQ(row.syncAttempts, 0);
        break;
    }
    if (c.summaryTail) {
        // For code 4 with a delay of 30 the expected line is the count 1, the code's name with :1,
        // then retryAfter=30.0s and localWinsRequeue=1.
        EXPECT_EQ(summaries(),
            QStringList { QStringLiteral("handleFailedSaves 1 — %1:1%2").arg(cloudErrorCodeName(c.code), *c.summaryTail) });
    } else {
        EXPECT_TRUE(summaries().isEmpty());
    }
}

// The delay of 0.5 shows that an error's own delay counts even when it is shorter than the default
// of 5 s. Code 25 has a default of its own, 3600 s, and the zone codes have none, so retryAfter is
// missing from their lines.
INSTANTIATE_TEST_SUITE_P(Codes, FailedSaveRuleTable,
    ::testing::Values(
        // transient: sent again after the error's own delay, else the group's 5 s
        RuleCase { 1, {}, Outcome::requeued, QStringLiteral(" retryAfter=5.0s localWinsRequeue=1") },
        RuleCase { 3, {}, Outcome::requeued, QStringLiteral(" retryAfter=5.0s localWinsRequeue=1") },
        RuleCase { 4, 30.0, Outcome::requeued, QStringLiteral(" retryAfter=30.0s localWinsRequeue=1") },
        RuleCase { 6, {}, Outcome::requeued, QStringLiteral(" retryAfter=5.0s localWinsRequeue=1") },
        RuleCase { 7, 0.5, Outcome::requeued, QStringLiteral(" retryAfter=0.5s localWinsRequeue=1") },
        RuleCase { 20, {}, Outcome::requeued, QStringLiteral(" retryAfter=5.0s localWinsRequeue=1") },
        RuleCase { 22, {}, Outcome::requeued, QStringLiteral(" retryAfter=5.0s localWinsRequeue=1") },
        RuleCase { 23, {}, Outcome::requeued, QStringLiteral(" retryAfter=5.0s localWinsRequeue=1") },
        // stale change tag: sent again as a fresh insert
        RuleCase { 11, {}, Outcome::requeued,
            QStringLiteral(" retryAfter=5.0s localWinsRequeue=1 unknownItem(staleTag)=1") },
        // zone gone: sent again after the recreation, without a delay
        RuleCase { 26, {}, Outcome::requeued, QStringLiteral(" localWinsRequeue=1") },
        RuleCase { 28, {}, Outcome::requeued, QStringLiteral(" localWinsRequeue=1") },
        // attention
        RuleCase { 9, {}, Outcome::stopped, std::nullopt },
        RuleCase { 25, {}, Outcome::requeued, QStringLiteral(" retryAfter=3600.0s localWinsRequeue=1") },
        // the original is gone for good: nothing can still provide it
        RuleCase { 16, {}, Outcome::missingOriginal, QStringLiteral("") },
        // schema, and every other code
        RuleCase { 12, {}, Outcome::failedAttempt, QStringLiteral("") },
        RuleCase { 2, {}, Outcome::failedAttempt, QStringLiteral("") },
        RuleCase { 10, {}, Outcome::failedAttempt, QStringLiteral("") },
        RuleCase { 15, {}, Outcome::failedAttempt, QStringLiteral("") },
        RuleCase { 27, {}, Outcome::failedAttempt, QStringLiteral("") },
        RuleCase { 36, {}, Outcome::failedAttempt, QStringLiteral("") },
        RuleCase { 99, {}, Outcome::failedAttempt, QStringLiteral("") },
        // a conflict without the server's copy
        RuleCase { 14, {}, Outcome::failedAttempt, QStringLiteral("") }));

TEST_F(FailedSavesTest, MissingOriginalIsGoneOnlyWhenNothingCanStillProvideIt)
{
    // Has a synced thumbnail, no original path and no cloud record id, which together leave
    // nowhere to get the original from. The next rows each change one of these.
    const Screenshot gone = addRow();
    const Screenshot withRecordId = addRow([](Screenshot &s) { s.cloudRecordId = QStringLiteral("x"); });
    const QString file = writeFile(AppFileLocations::originalsDirectory(), QStringLiteral("kept.png"), "png");
    const Screenshot onDisk = addRow([&](Screenshot &s) { s.originalPath = file; });
    // A path alone does not help: no such file exists, so this row ends like the one without a
    // path.
    const Screenshot pathToNothing = addRow([](Screenshot &s) { s.originalPath = QStringLiteral("nothing.png"); });
    const Screenshot neverSynced = addRow([](Screenshot &s) { s.thumbnailSynced = false; });
    // A name in the form of a record name, for which no row is inserted. It was not pending before
    // the event either, so finding it there afterwards proves that the handler queued it.
    const CloudRecordID noRow { QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), zone };

    const CloudError missing = errorOf(int(CloudErrorCode::assetFileNotFound));
    Probe::handle(*h.engine,
        { { sentRecord(gone), missing }, { sentRecord(withRecordId), missing }, { sentRecord(onDisk), missing },
            { sentRecord(pathToNothing), missing }, { sentRecord(neverSynced), missing },
            { CloudRecord(CloudConfig::recordType(), noRow), missing } });

    const QStringList pending = Probe::pendingSaves(*h.engine);
    EXPECT_FALSE(pending.contains(nameOf(gone)));
    EXPECT_FALSE(pending.contains(nameOf(pathToNothing)));
    EXPECT_TRUE(pending.contains(nameOf(withRecordId)));
    EXPECT_TRUE(pending.contains(nameOf(onDisk)));
    EXPECT_TRUE(pending.contains(nameOf(neverSynced)));
    EXPECT_TRUE(pending.contains(noRow.recordName));
    // Six saves failed and four go out again: the row with a record id, the one with its file on
    // disk, the one never synced and the name without a row. The two given up do not appear as a
    // count of their own.
    EXPECT_EQ(summaries(),
        QStringList { QStringLiteral("handleFailedSaves 6 — assetFileNotFound:6 retryAfter=5.0s localWinsRequeue=4") });
}

TEST_F(FailedSavesTest, TheLongestDelayAskedForHoldsTheNextSend)
{
    const Screenshot a = addRow();
    const Screenshot b = addRow();
    Probe::handle(*h.engine,
        { { sentRecord(a), errorOf(int(CloudErrorCode::networkFailure), 30.0) },
            { sentRecord(b), errorOf(int(CloudErrorCode::zoneBusy)) } });
    // The first error asks for 30 s, the second gets the default of 5 s, and the larger one holds
    // the send for both. The harness clock does not move by itself here, so the time can be
    // compared exactly.
    EXPECT_EQ(Probe::sendNotBefore(*h.engine), h.clock.now().addSecs(30));
    const QStringList lines = summaries();
    ASSERT_EQ(lines.size(), 1);
    // equal counts: in either order
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("handleFailedSaves 2 — ")));
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral(" retryAfter=30.0s localWinsRequeue=2")));
}

TEST_F(FailedSavesTest, WithoutADelayTheThrottledSendIsScheduled)
{
    const Screenshot a = addRow();
    // A missing zone is made again and its saves need no waiting time, so no hold is set. The send
    // must then be scheduled, or the requeued save would lie idle.
    Probe::handle(*h.engine, { { sentRecord(a), errorOf(int(CloudErrorCode::zoneNotFound)) } });
    EXPECT_FALSE(Probe::sendNotBefore(*h.engine).has_value());
    EXPECT_TRUE(Probe::throttledSendScheduled(*h.engine));
}

TEST_F(FailedSavesTest, StaleChangeTagResetsTheRowForAFreshInsert)
{
    // Starts as a fully uploaded row with system fields, which is the state that an unknown item
    // on the server contradicts.
    const Screenshot shot = addRow([](Screenshot &s) {
        s.syncState = Screenshot::SyncState::uploaded;
        s.originalConfirmedOnServer = true;
        s.ckSystemFields = QByteArray("old fields");
    });
    Probe::handle(*h.engine, { { sentRecord(shot), errorOf(int(CloudErrorCode::unknownItem)) } });
    const RowState row = rowState(h, nameOf(shot));
    EXPECT_EQ(row.syncState, QStringLiteral("pending"));
    // Without the old system fields the next save carries no stale change tag and goes up as a new
    // record. Had they stayed, the same error would come back.
    EXPECT_FALSE(row.systemFields.has_value());
    EXPECT_FALSE(row.originalConfirmed);
    EXPECT_EQ(calls.rowCommits, 1);
}

TEST_F(FailedSavesTest, ZoneGoneRecreatesTheZoneAndRequeues)
{
    const Screenshot shot = addRow([](Screenshot &s) { s.syncState = Screenshot::SyncState::uploaded; });
    Probe::handle(*h.engine, { { sentRecord(shot), errorOf(int(CloudErrorCode::userDeletedZone)) } });
    // The recreation is visible by its recorded time. The row was uploaded before and has to
    // return to pending, because the new zone does not hold its record.
    EXPECT_TRUE(Probe::lastZoneRecreate(*h.engine).has_value());
    EXPECT_EQ(rowState(h, nameOf(shot)).syncState, QStringLiteral("pending"));
    EXPECT_TRUE(Probe::pendingSaves(*h.engine).contains(nameOf(shot)));
}

TEST_F(FailedSavesTest, NotAuthenticatedAbandonsTheRestOfTheEvent)
{
    std::vector<Screenshot> shots;
    for (int i = 0; i < 5; ++i)
        shots.push_back(addRow());
    CloudRecord sent = sentRecord(shots[0]);
    // A newer local edit makes this first conflict one that the local side wins, so the event has
    // already done some work when the engine stops.
    sent.setValue(QStringLiteral("editedAt"), at(h.clock.now()));
    Probe::Saves saves { conflict(sent, serverCopy(idOf(shots[0]))),
        { sentRecord(shots[1]), errorOf(int(CloudErrorCode::permissionFailure)) },
        { sentRecord(shots[2]), errorOf(int(CloudErrorCode::notAuthenticated)) },
        { sentRecord(shots[3]), errorOf(int(CloudErrorCode::permissionFailure)) },
        { sentRecord(shots[4]), errorOf(int(CloudErrorCode::networkFailure)) } };
    Probe::handle(*h.engine, saves);

    EXPECT_FALSE(Probe::running(*h.engine));
    EXPECT_TRUE(summaries().isEmpty());
    for (const Screenshot &shot : shots)
        EXPECT_EQ(rowState(h, nameOf(shot)).syncAttempts, 0) << "nothing reached failed-attempt accounting";
    // (what the first save resolved is the stop's to keep or forget: the engine stopped)
}

TEST_F(FailedSavesTest, AStaleGenerationDoesNothing)
{
    const Screenshot shot = addRow();
    // The code would count a failed attempt in the current start, as the rule table shows. With
    // the generation one too low, neither the row nor the log changes.
    Probe::handle(*h.engine, { { sentRecord(shot), errorOf(int(CloudErrorCode::permissionFailure)) } }, -1);
    EXPECT_TRUE(summaries().isEmpty());
    EXPECT_EQ(rowState(h, nameOf(shot)).syncAttempts, 0);
}

TEST_F(FailedSavesTest, QuotaExceededRaisesTheFlagAndGoesOn)
{
    // The reporter is handed over when the engine is built, so the engine from SetUp has to be
    // replaced and a cloud engine attached to the new one.
    SyncActivityReporter reporter(h.clock);
    SyncEngine::Dependencies deps = h.dependencies();
    deps.reporter = &reporter;
    h.engine = std::make_unique<SyncEngine>(deps);
    h.attachCloudEngine();
    const Screenshot a = addRow();
    const Screenshot b = addRow();
    Probe::handle(*h.engine,
        { { sentRecord(a), errorOf(int(CloudErrorCode::quotaExceeded)) },
            { sentRecord(b), errorOf(int(CloudErrorCode::permissionFailure)) } });
    EXPECT_TRUE(reporter.isQuotaExceeded());
    EXPECT_TRUE(Probe::pendingSaves(*h.engine).contains(nameOf(a)));
    // The second save is still handled after the quota error: it gets its failed attempt, while
    // the first stays queued behind the hold of 3600 s.
    EXPECT_EQ(rowState(h, nameOf(b)).syncAttempts, 1);
    EXPECT_EQ(Probe::sendNotBefore(*h.engine), h.clock.now().addSecs(3600));
    // The reporter is a local of this test and the harness belongs to the fixture, which lives
    // longer. Dropping the engine here ends its use of the reporter before the reporter goes.
    h.engine.reset();
}

// ---- Conflicts ------------------------------------------------------------------------------

TEST_F(FailedSavesTest, LocalNewerEditGoesOntoTheServersCopy)
{
    const Screenshot shot = addRow();
    CloudRecord sent = sentRecord(shot);
    sent.setValue(QStringLiteral("editedAt"), at(h.clock.now()));
    sent.setValue(QStringLiteral("annotationsJSON"), QStringLiteral("[local]"));
    // The local side has removed its summary. An assigned nil must be carried over like a value,
    // or the server's "old" would come back.
    sent.setNil(QStringLiteral("aiSummary"));
    const CloudRecord server = serverCopy(idOf(shot), [&](CloudRecord &r) {
        // Sixty seconds before the local edit, so the local side wins.
        r.setValue(QStringLiteral("editedAt"), at(h.clock.now().addSecs(-60)));
        r.setValue(QStringLiteral("annotationsJSON"), QStringLiteral("[server]"));
        r.setValue(QStringLiteral("aiSummary"), QStringLiteral("old"));
        r.setValue(QStringLiteral("indexContentKey"), int64_t(7));
    });
    Probe::handle(*h.engine, { conflict(sent, server) });

    const QHash<QString, CloudRecord> resolved = Probe::resolved(*h.engine);
    ASSERT_TRUE(resolved.contains(nameOf(shot)));
    const CloudRecord &r = resolved[nameOf(shot)];
    // The result keeps the server's change tag, because a save on the old tag would meet the same
    // conflict again.
    EXPECT_EQ(r.recordChangeTag(), QStringLiteral("server-tag"));
    EXPECT_EQ(r.valueAs<QString>(QStringLiteral("annotationsJSON")), QStringLiteral("[local]"));
    EXPECT_TRUE(r.isAssignedNil(QStringLiteral("aiSummary")));
    EXPECT_EQ(r.valueAs<int64_t>(QStringLiteral("indexContentKey")), int64_t(7)) << "unshared: index kept";
    EXPECT_TRUE(Probe::pendingSaves(*h.engine).contains(nameOf(shot)));
    EXPECT_EQ(rowState(h, nameOf(shot)).contentRevision, 0) << "the row is not touched";
    // The line has no retryAfter part: a resolved conflict may go out without waiting.
    EXPECT_EQ(summaries(),
        QStringList { QStringLiteral("handleFailedSaves 1 — serverRecordChanged:1 localWinsRequeue=1") });
}

// The server's copy holds a redaction the newer local edit lacks: the local edit still wins, and
// the row takes the server's redaction too, its pictures are made again with both, and it goes up
// again from the row on the server's change tag (never as the local record laid over the server's).
TEST_F(FailedSavesTest, ALocalNewerEditKeepsTheServersRedactionAndGoesUpAgainFromTheRow)
{
    const Stroke mine = redactionOver(Area::topLeft);
    std::pair<QString, QString> pictures;
    const Screenshot shot = addRow([&](Screenshot &s) {
        s.editedAt = h.clock.now();
        s.annotations = std::vector { mine };
        // Gives the row two plain white pictures and keeps their paths, so that a covered area
        // found later must have been drawn by the merge.
        pictures = giveWhitePictures(s);
    });
    CloudRecord sent = sentRecord(shot);
    sent.setValue(QStringLiteral("editedAt"), at(h.clock.now()));
    sent.setValue(QStringLiteral("annotationsJSON"), strokesText({ mine }));
    const CloudRecord server = serverCopy(idOf(shot), [&](CloudRecord &r) {
        r.setValue(QStringLiteral("editedAt"), at(h.clock.now().addSecs(-60)));
        r.setValue(QStringLiteral("annotationsJSON"), strokesText({ redactionOver(Area::bottomRight) }));
    });
    Probe::handle(*h.engine, { conflict(sent, server) });

    const RowState row = rowState(h, nameOf(shot));
    const Result<FailableStrokes> merged
        = decodeStrokesJSON(row.annotationsJSON.value_or(QString()).toUtf8());
    ASSERT_TRUE(merged.ok());
    // The winner's strokes come first and the missing redaction is added behind them: here local,
    // then server. In the test after this one the order is reversed.
    EXPECT_EQ(areasOf(merged->strokes), (std::vector { Area::topLeft, Area::bottomRight }));
    EXPECT_EQ(merged->strokes.front().id(), mine.id());
    // With the server's system fields in the row, the record built from it next will carry the
    // current change tag.
    EXPECT_EQ(row.systemFields, server.encodeSystemFields());
    EXPECT_EQ(row.contentRevision, 1);
    // The pictures now hide more than before, so the text recognised on them is cleared and the
    // content revision goes from 0 to 1.
    EXPECT_FALSE(row.ocrText.has_value());
    for (const QString &picture : { pictures.first, pictures.second }) {
        EXPECT_TRUE(covered(picture, Area::topLeft));
        EXPECT_TRUE(covered(picture, Area::bottomRight));
    }
    EXPECT_FALSE(Probe::resolved(*h.engine).contains(nameOf(shot)));
    EXPECT_TRUE(Probe::pendingSaves(*h.engine).contains(nameOf(shot)));
}

// The server's newer edit wins over a row whose redaction it lacks: the row keeps it, shows both,
// and goes up again once the merge has finished with the pending saves.
TEST_F(FailedSavesTest, AServerWinKeepsTheRowsRedactionAndSendsTheRowAgain)
{
    std::pair<QString, QString> pictures;
    const Screenshot shot = addRow([&](Screenshot &s) {
        // The server's edit is 120 s newer, so its content wins. The redaction at the top left
        // exists only in the row and would be lost by a plain overwrite.
        s.editedAt = h.clock.now().addSecs(-120);
        s.annotations = std::vector { redactionOver(Area::topLeft) };
        pictures = giveWhitePictures(s);
    });
    const CloudRecord server = serverCopy(idOf(shot), [&](CloudRecord &r) {
        r.setValue(QStringLiteral("editedAt"), at(h.clock.now()));
        r.setValue(QStringLiteral("annotationsJSON"), strokesText({ redactionOver(Area::bottomRight) }));
        withServerOriginal(r);
    });
    Probe::handle(*h.engine, { conflict(sentRecord(shot), server) });

    const RowState row = rowState(h, nameOf(shot));
    const Result<FailableStrokes> merged
        = decodeStrokesJSON(row.annotationsJSON.value_or(QString()).toUtf8());
    ASSERT_TRUE(merged.ok());
    EXPECT_EQ(areasOf(merged->strokes), (std::vector { Area::bottomRight, Area::topLeft }));
    EXPECT_EQ(row.systemFields, server.encodeSystemFields());
    for (const QString &picture : { pictures.first, pictures.second }) {
        EXPECT_TRUE(covered(picture, Area::topLeft));
        EXPECT_TRUE(covered(picture, Area::bottomRight));
    }
    // An ordinary server win takes the name out of the pending saves. Here it has to be there
    // again, or the server would not learn of the row's redaction.
    EXPECT_TRUE(Probe::pendingSaves(*h.engine).contains(nameOf(shot)));
    // Counted as a server win alone; sending the row again does not add a localWinsRequeue entry.
    EXPECT_EQ(summaries(),
        QStringList { QStringLiteral("handleFailedSaves 1 — serverRecordChanged:1 serverWins=1") });
}

// The two flags are opposites in both cases: pictures are copied exactly when the row has no
// annotations.
struct SharedLocalWinsCase {
    const char *label;
    bool rowAnnotated;
    bool picturesCopied;
};

class SharedLocalWins : public FailedSavesTest, public ::testing::WithParamInterface<SharedLocalWinsCase> {};

// A share carries sealed pictures: the row's own never replace them while the row has
// annotations, and no index payload goes onto a shared record.
TEST_P(SharedLocalWins, SealedPicturesStayAndIndexKeysGo)
{
    const SharedLocalWinsCase c = GetParam();
    const Screenshot shot = addRow([&](Screenshot &s) {
        s.sharedOut = true;
        // Unreadable annotations count as annotations, so the case needs no real strokes.
        s.annotationsUnreadable = c.rowAnnotated;
    });
    CloudRecord sent = sentRecord(shot);
    sent.setValue(QStringLiteral("editedAt"), at(h.clock.now()));
    sent.setValue(QStringLiteral("original"), CloudAsset { QStringLiteral("/local/original.png"), {}, -1 });
    sent.setValue(QStringLiteral("thumbnail"), CloudAsset { QStringLiteral("/local/thumb.jpg"), {}, -1 });
    CloudRecord server = serverCopy(idOf(shot), [&](CloudRecord &r) {
        r.setValue(QStringLiteral("original"), serverAsset("/server/sealed.png"));
        r.setValue(QStringLiteral("thumbnail"), serverAsset("/server/sealed.jpg"));
        // Each index key gets a value on the server first, so the nil checked below must come from
        // the conflict handling and not from a key that was never set.
        for (const QString &key : SyncEngine::indexRecordKeys())
            r.setValue(key, int64_t(1));
    });
    // The reference makes the server's copy a shared record; without it the index keys would be
    // kept, as in the test of the plain local win.
    server.setShareReference(CloudRecordID { QStringLiteral("share"), zone });
    Probe::handle(*h.engine, { conflict(sent, server) });

    const CloudRecord r = Probe::resolved(*h.engine).value(nameOf(shot));
    const auto original = r.valueAs<CloudAsset>(QStringLiteral("original"));
    const auto thumbnail = r.valueAs<CloudAsset>(QStringLiteral("thumbnail"));
    ASSERT_TRUE(original && thumbnail);
    // Compares two booleans: the path is the local one in the plain case, and must be something
    // else in the annotated case.
    EXPECT_EQ(original->filePath == QStringLiteral("/local/original.png"), c.picturesCopied);
    EXPECT_EQ(thumbnail->filePath == QStringLiteral("/local/thumb.jpg"), c.picturesCopied);
    // Leaving a key out would keep the server's value, so each has to be assigned nil.
    for (const QString &key : SyncEngine::indexRecordKeys())
        EXPECT_TRUE(r.isAssignedNil(key)) << qPrintable(key);
}

// The labels become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, SharedLocalWins,
    ::testing::Values(SharedLocalWinsCase { "annotated", true, false }, SharedLocalWinsCase { "plain", false, true }),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(FailedSavesTest, AssetSupplementKeepsTheServersThumbnailWhenTheSentRecordHasNone)
{
    const Screenshot shot = addRow();
    CloudRecord sent = sentRecord(shot);
    // Neither side has an edit time. What the sent record has over the server's is the original,
    // which is therefore added to the server's copy.
    sent.setValue(QStringLiteral("original"), CloudAsset { QStringLiteral("/local/original.png"), {}, -1 });
    const CloudAsset serverThumb = serverAsset("/server/thumb.jpg");
    const CloudRecord server
        = serverCopy(idOf(shot), [&](CloudRecord &r) { r.setValue(QStringLiteral("thumbnail"), serverThumb); });
    Probe::handle(*h.engine, { conflict(sent, server) });

    const CloudRecord r = Probe::resolved(*h.engine).value(nameOf(shot));
    EXPECT_EQ(r.valueAs<CloudAsset>(QStringLiteral("original"))->filePath, QStringLiteral("/local/original.png"));
    // The sent record has no thumbnail, and that must not be read as a wish to remove the
    // server's.
    EXPECT_EQ(r.valueAs<CloudAsset>(QStringLiteral("thumbnail")), serverThumb);
    EXPECT_TRUE(Probe::pendingSaves(*h.engine).contains(nameOf(shot)));
    EXPECT_EQ(summaries(),
        QStringList { QStringLiteral("handleFailedSaves 1 — serverRecordChanged:1 assetSupplement=1") });
}

TEST_F(FailedSavesTest, ServerNewerEditIsMergedIntoTheRow)
{
    // The row's edit is two minutes older than the server's, and the row has no redaction to keep,
    // so the server's content replaces it outright.
    const Screenshot shot = addRow([&](Screenshot &s) { s.editedAt = h.clock.now().addSecs(-120); });
    const CloudRecord server = serverCopy(idOf(shot), [&](CloudRecord &r) {
        r.setValue(QStringLiteral("editedAt"), at(h.clock.now()));
        r.setValue(QStringLiteral("annotationsJSON"), QStringLiteral("[]"));
        withServerOriginal(r);
    });
    Probe::handle(*h.engine, { conflict(sentRecord(shot), server) });

    const RowState row = rowState(h, nameOf(shot));
    EXPECT_EQ(row.syncState, QStringLiteral("uploaded"));
    EXPECT_TRUE(row.originalConfirmed);
    EXPECT_EQ(row.systemFields, server.encodeSystemFields());
    EXPECT_EQ(row.annotationsJSON, QStringLiteral("[]"));
    EXPECT_EQ(row.contentRevision, 1);
    // The text was recognised on the old content and goes with it, while the revision rises from 0
    // to 1.
    EXPECT_FALSE(row.ocrText.has_value());
    EXPECT_EQ(calls.completed, std::vector<int64_t> { 1 });
    // The server already holds what the row now holds, so nothing is left to send and the upload
    // is reported as complete.
    EXPECT_FALSE(Probe::pendingSaves(*h.engine).contains(nameOf(shot)));
    EXPECT_EQ(summaries(), QStringList { QStringLiteral("handleFailedSaves 1 — serverRecordChanged:1 serverWins=1") });
}

TEST_F(FailedSavesTest, AlreadyExistsWithTheSameEditKeepsTheRowsContent)
{
    // Cut to whole milliseconds in UTC, the precision that a record's date keeps. Otherwise the
    // two edit times might differ by a remainder and the edit would not count as the same.
    const QDateTime edited = QDateTime::fromMSecsSinceEpoch(h.clock.now().toMSecsSinceEpoch(), Qt::UTC);
    const Screenshot shot = addRow([&](Screenshot &s) { s.editedAt = edited; });
    const CloudRecord server = serverCopy(idOf(shot), [&](CloudRecord &r) {
        r.setValue(QStringLiteral("editedAt"), at(edited));
        withServerOriginal(r);
    });
    Probe::handle(*h.engine, { conflict(sentRecord(shot), server, true) });

    const RowState row = rowState(h, nameOf(shot));
    EXPECT_EQ(row.syncState, QStringLiteral("uploaded"));
    // With equal edit times there is nothing to take over: revision and recognised text stay, and
    // the row only learns the server's system fields and that it is uploaded.
    EXPECT_EQ(row.contentRevision, 0);
    EXPECT_EQ(row.ocrText, QStringLiteral("recognised"));
    EXPECT_EQ(row.systemFields, server.encodeSystemFields());
    EXPECT_EQ(summaries(),
        QStringList {
            QStringLiteral("handleFailedSaves 1 — serverRecordChanged:1 serverWins=1 reconcile(alreadyExists)=1") });
}

TEST_F(FailedSavesTest, SharedRowWithNewerEditIsRebuiltOntoTheServersCopy)
{
    const Screenshot shot = addRow([&](Screenshot &s) {
        // Shared and edited 60 s after the server's copy. The row's own edit time decides here,
        // and it overrides the server win that would otherwise follow from the original on the
        // server.
        s.isShared = true;
        s.editedAt = h.clock.now();
    });
    const CloudRecord server = serverCopy(idOf(shot), [&](CloudRecord &r) {
        r.setValue(QStringLiteral("editedAt"), at(h.clock.now().addSecs(-60)));
        withServerOriginal(r);
    });
    // The sent record carries no edit time, so the plain local-wins rule does not decide.
    Probe::handle(*h.engine, { conflict(sentRecord(shot), server) });

    EXPECT_TRUE(Probe::resolved(*h.engine).contains(nameOf(shot)));
    EXPECT_TRUE(Probe::pendingSaves(*h.engine).contains(nameOf(shot)));
    EXPECT_EQ(rowState(h, nameOf(shot)).contentRevision, 0) << "the row keeps its own edit";
    EXPECT_EQ(summaries(),
        QStringList { QStringLiteral("handleFailedSaves 1 — serverRecordChanged:1 localWinsRequeue=1") });
}

TEST(SharedLocalEditNewer, DecidesOnlyForUnannotatedSharedRowsWithoutAConfirmedOriginal)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    struct Case {
        const char *label;
        std::function<void(Screenshot &)> adjust;
        std::optional<QDateTime> server;
        bool expected;
    };
    // Being shared either way, unannotated, without a confirmed original and with a local date
    // that is strictly newer are all required. An equal time is not newer, and a missing server
    // date counts as older than any local one.
    const std::vector<Case> cases {
        { "shared, newer", [](Screenshot &s) { s.isShared = true; }, now.addSecs(-1), true },
        { "shared out, newer", [](Screenshot &s) { s.sharedOut = true; }, now.addSecs(-1), true },
        { "shared, server date absent", [](Screenshot &s) { s.isShared = true; }, std::nullopt, true },
        { "shared, same time", [](Screenshot &s) { s.isShared = true; }, now, false },
        { "shared, older", [](Screenshot &s) { s.isShared = true; }, now.addSecs(1), false },
        { "not shared", [](Screenshot &) {}, now.addSecs(-1), false },
        { "shared, annotated",
            [](Screenshot &s) {
                s.isShared = true;
                s.annotationsUnreadable = true;
            },
            now.addSecs(-1), false },
        { "shared, original confirmed",
            [](Screenshot &s) {
                s.isShared = true;
                s.originalConfirmedOnServer = true;
            },
            now.addSecs(-1), false },
        { "shared, no local date",
            [](Screenshot &s) {
                s.isShared = true;
                s.editedAt.reset();
            },
            now.addSecs(-1), false },
    };
    for (const Case &c : cases) {
        Screenshot row(QUuid::createUuid());
        // Set before adjust runs, so the last case can take the date away again.
        row.editedAt = now;
        c.adjust(row);
        EXPECT_EQ(isSharedLocalEditNewer(&row, c.server), c.expected) << c.label;
    }
    // A record without a row has no local edit to protect.
    EXPECT_FALSE(isSharedLocalEditNewer(nullptr, std::nullopt));
}

// ---- Already-exists reconcile ---------------------------------------------------------------

TEST_F(FailedSavesTest, AlreadyExistsWithoutServerOriginalIsReconciledAgainstTheLocalFile)
{
    const QString original = writeFile(AppFileLocations::originalsDirectory(), QStringLiteral("r.png"), "png");
    const QString thumb = writeFile(AppFileLocations::thumbsDirectory(), QStringLiteral("r.jpg"), "jpg");
    const Screenshot withFile = addRow([&](Screenshot &s) {
        s.originalPath = original;
        s.thumbnailPath = thumb;
    });
    // The row names an original, but no such file was written, so neither side can provide one.
    const Screenshot withoutFile = addRow([](Screenshot &s) { s.originalPath = QStringLiteral("gone.png"); });
    const CloudRecordID noRow { QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), zone };
    Probe::addSaves(*h.engine, { noRow.recordName });

    Probe::handle(*h.engine,
        { conflict(sentRecord(withFile), serverCopy(idOf(withFile)), true),
            conflict(sentRecord(withoutFile), serverCopy(idOf(withoutFile)), true),
            conflict(CloudRecord(CloudConfig::recordType(), noRow), serverCopy(noRow), true) });

    const QHash<QString, CloudRecord> resolved = Probe::resolved(*h.engine);
    ASSERT_TRUE(resolved.contains(nameOf(withFile)));
    const CloudRecord &r = resolved[nameOf(withFile)];
    EXPECT_EQ(r.recordChangeTag(), QStringLiteral("server-tag"));
    // The asset points at the file on disk, laid over the server's copy. The change tag above
    // shows that it is an update of the existing record, not a second insert.
    EXPECT_EQ(r.valueAs<CloudAsset>(QStringLiteral("original"))->filePath, original);
    EXPECT_EQ(r.valueAs<CloudAsset>(QStringLiteral("thumbnail"))->filePath, thumb);
    EXPECT_TRUE(Probe::pendingSaves(*h.engine).contains(nameOf(withFile)));

    EXPECT_EQ(rowState(h, nameOf(withoutFile)).syncState, QStringLiteral("failed"));
    EXPECT_TRUE(log.containsSince(0, 
        QStringLiteral("reconcile: already-exists, server + local both lack original: %1 — marking .failed")
            .arg(nameOf(withoutFile))));
    // no row: neither requeued nor failed nor counted
    EXPECT_FALSE(resolved.contains(noRow.recordName));
    // Three errors are counted under their code, but one supplement is the only action. The row
    // given up and the name without a row add no entry.
    EXPECT_EQ(summaries(),
        QStringList { QStringLiteral("handleFailedSaves 3 — serverRecordChanged:3 assetSupplement=1") });
}

TEST_F(FailedSavesTest, ReconcileKeepsTheServersThumbnailWhenTheBuiltRecordHasNone)
{
    // A real file is needed: without it the row would be given up before any record is built from
    // it.
    const QString original = writeFile(AppFileLocations::originalsDirectory(), QStringLiteral("t.png"), "png");
    const Screenshot shot = addRow([&](Screenshot &s) { s.originalPath = original; });
    // The builder returns an original and no thumbnail. Its path differs from the file's, so the
    // check below can tell that the result came from the built record.
    Probe::setMakeRecord(*h.engine, [](const Screenshot &row, const CloudZoneID &zone, bool, const auto &, const auto &, int64_t) {
        CloudRecord built(CloudConfig::recordType(), CloudRecordID { SyncEngine::recordName(row.id()), zone });
        built.setValue(QStringLiteral("original"), CloudAsset { QStringLiteral("/built/original.png"), {}, -1 });
        return built;
    });
    const CloudAsset serverThumb = serverAsset("/server/thumb.jpg");
    Probe::handle(*h.engine,
        { conflict(sentRecord(shot),
            serverCopy(idOf(shot), [&](CloudRecord &r) { r.setValue(QStringLiteral("thumbnail"), serverThumb); }),
            true) });

    const CloudRecord r = Probe::resolved(*h.engine).value(nameOf(shot));
    EXPECT_EQ(r.valueAs<CloudAsset>(QStringLiteral("original"))->filePath, QStringLiteral("/built/original.png"));
    EXPECT_EQ(r.valueAs<CloudAsset>(QStringLiteral("thumbnail")), serverThumb);
}

// ---- Server-wins merge in chunks ------------------------------------------------------------

TEST_F(FailedSavesTest, OnlyCommittedChunksCountAsUploadedAndLeaveThePendingSaves)
{
    // One more than a chunk of 900, so the last row is alone in the second chunk.
    std::vector<Screenshot> shots = h.makeShots(901);
    QStringList names;
    for (size_t i = 0; i < shots.size(); ++i) {
        // 28 fixed bytes and four digits give a 32-byte hash that differs for each row; row 7 ends
        // in 0007.
        shots[i].sha256 = QByteArray(28, 'x') + QByteArray::number(qulonglong(i)).rightJustified(4, '0');
        names.append(nameOf(shots[i]));
    }
    h.insert(shots);
    Probe::addSaves(*h.engine, names);
    // The second chunk (the 901st name alone) fails inside its write.
    auto failing = h.database->dbWriter().write([last = names.back()](SqlConnection &db) {
        // A TEMP trigger belongs to the connection that created it, so it is made on the writer,
        // where the merge writes too. The name is put into the text because SQLite allows no bound
        // parameters in a trigger.
        db.execute(QStringLiteral("CREATE TEMP TRIGGER failMerge BEFORE UPDATE OF ckSystemFields ON screenshot "
                                  "WHEN NEW.id = '%1' BEGIN SELECT RAISE(ABORT, 'injected'); END")
                       .arg(last));
    });
    wait(failing);

    Probe::Saves saves;
    // The server's copies hold an original, so each conflict is a server win and goes into the
    // chunked merge.
    for (const Screenshot &shot : shots)
        saves.push_back(conflict(sentRecord(shot), serverCopy(idOf(shot), withServerOriginal)));
    Probe::handle(*h.engine, saves);

    // One report for the 900 committed rows. The failed row is not in it, stays pending and keeps
    // its save, so a later send can try again.
    EXPECT_EQ(calls.completed, std::vector<int64_t> { 900 });
    EXPECT_EQ(Probe::pendingSaves(*h.engine), QStringList { names.back() });
    EXPECT_EQ(rowState(h, names.front()).syncState, QStringLiteral("uploaded"));
    EXPECT_EQ(rowState(h, names.back()).syncState, QStringLiteral("pending"));
    // The number after the @ is the offset at which the failed chunk begins.
    EXPECT_TRUE(log.containsSince(0, QStringLiteral("serverWins annotation merge @900 failed:")));
}

// ---- The summary line -----------------------------------------------------------------------

TEST(FailedSavesSummary, ReadsExactlySo)
{
    using Work = Probe::Work;
    const CloudRecordID id { QStringLiteral("A"), CloudZoneID { QStringLiteral("Screenshots") } };
    struct Case {
        std::function<void(Work &)> fill;
        QString expected;
    };
    const std::vector<Case> cases {
        { [](Work &w) {
             w.failedSaveCount = 2;
             w.countCode(QStringLiteral("permissionFailure"));
             w.countCode(QStringLiteral("permissionFailure"));
             // Failed names are collected for the accounting and add nothing to the line.
             w.failedNames = { QStringLiteral("A"), QStringLiteral("B") };
         },
            QStringLiteral("handleFailedSaves 2 — permissionFailure:2") },
        { [&](Work &w) {
             w.failedSaveCount = 7;
             // Counted first and printed last: the entries are sorted by count, 3, 2, 1, not by
             // arrival.
             w.countCode(QStringLiteral("zoneBusy"));
             for (int i = 0; i < 3; ++i)
                 w.countCode(QStringLiteral("serverRecordChanged"));
             w.countCode(QStringLiteral("unknownItem"));
             w.countCode(QStringLiteral("unknownItem"));
             // Four resends are asked for and the line says localWinsRequeue=3, because the one
             // asset supplement is taken off. The longest delay, 30, is the one printed.
             w.resend(id, 30);
             w.resend(id, 0);
             w.resend(id, 0);
             w.resend(id, 0);
             w.assetSupplementCount = 1;
             w.serverWinsNames = { QStringLiteral("B") };
             w.alreadyExistsReconciledCount = 1;
             w.staleTagNames = { QStringLiteral("C"), QStringLiteral("D") };
         },
            QStringLiteral("handleFailedSaves 7 — serverRecordChanged:3 unknownItem:2 zoneBusy:1 retryAfter=30.0s "
                           "serverWins=1 assetSupplement=1 localWinsRequeue=3 reconcile(alreadyExists)=1 "
                           "unknownItem(staleTag)=2") },
        { [&](Work &w) {
             w.failedSaveCount = 1;
             w.countCode(QStringLiteral("requestRateLimited"));
             // A delay of 0.25 keeps both decimals, while 30 is written as 30.0.
             w.resend(id, 0.25);
         },
            QStringLiteral("handleFailedSaves 1 — requestRateLimited:1 retryAfter=0.25s localWinsRequeue=1") },
    };
    for (const Case &c : cases) {
        Work work;
        c.fill(work);
        // Exact text is compared, so the order of the parts and the absence of those with a count
        // of zero are fixed as well.
        EXPECT_EQ(work.summaryLine(), c.expected);
    }
}

} // namespace
} // namespace test
} // namespace tessaly
