// The bulk lane's phases, results and reattach, over a cloud whose long-lived operations the
// test holds and completes.
#include "Sync/BulkUploadLane.h"
#include "tests/Sync/BulkLaneTestSupport.h"
#include "tests/support/RecordedLogLines.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

QStringList addRows(LaneRig &rig, int count, bool withOriginal = true)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(rig.store->addRow(withOriginal));
    return names;
}

void handOver(LaneRig &rig, const QStringList &names)
{
    rig.engine->seed(names);
    test::wait(rig.lane->takeOwnership(names, rig.engine));
    test::wait(rig.lane->submitInBatches(names, rig.engine));
}

std::vector<qsizetype> operationSizes(const LaneRig &rig)
{
    std::vector<qsizetype> sizes;
    for (const auto &op : rig.cloud.submitted())
        sizes.push_back(op.names.size());
    return sizes;
}

TEST(BulkLaneUpload, BacklogGoesUpInBatchesOf350AndOriginalsFollowInPhaseTwo)
{
    LaneRig rig;
    rig.open();
    QStringList names = addRows(rig, 690);
    // Rows whose original the server holds already and whose file is not on this machine: the
    // first phase saves them without it, the second sends the rest of the record.
    const QStringList withoutOriginal = addRows(rig, 11, false);
    for (const QString &name : withoutOriginal) {
        Screenshot row = rig.store->row(name);
        row.originalConfirmedOnServer = true;
        rig.store->setRow(name, row);
    }
    names += withoutOriginal;

    handOver(rig, names);
    ASSERT_TRUE(rig.settle([&] { return rig.store->uploaded().size() == 701; }));

    const auto submitted = rig.cloud.submitted();
    ASSERT_GE(submitted.size(), 4u);
    EXPECT_EQ(submitted[0].names.size(), 350);
    EXPECT_EQ(submitted[1].names.size(), 350);
    EXPECT_EQ(submitted[2].names.size(), 1);
    qsizetype withoutInPhase1 = 0;
    for (int i = 0; i < 3; ++i) {
        for (bool original : submitted[i].original)
            withoutInPhase1 += original ? 0 : 1;
    }
    EXPECT_EQ(withoutInPhase1, 11);
    QStringList phase2;
    for (size_t i = 3; i < submitted.size(); ++i)
        phase2 += submitted[i].names;
    std::sort(phase2.begin(), phase2.end());
    QStringList expected = withoutOriginal;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(phase2, expected);
    EXPECT_EQ(rig.store->uploaded().size(), 701);
    EXPECT_TRUE(test::wait(rig.lane->ownedNames()).isEmpty());
    EXPECT_TRUE(rig.engine->added().isEmpty());
    auto settings = rig.settings();
    EXPECT_TRUE(settings->value(BulkUploadLane::ownedNamesKey()).toStringList().isEmpty());
    EXPECT_EQ(settings->value(BulkUploadLane::inflightKey()).toByteArray(), QByteArray("{}"));
}

// Names whose rows are marked uploaded leave the owned names on the disk in the same settings
// write that takes their operation out of the in-flight table: at every moment the file holds
// either both (a relaunch reattaches the operation and finds its names covered) or neither, and
// once the lane is done the file lists no owned name and no operation.
TEST(BulkLaneUpload, UploadedNamesLeaveTheDiskWithTheirOperationsEntry)
{
    LaneRig rig;
    rig.open();
    const QStringList names = addRows(rig, 360);
    // The first operation carries the first 350 names, the second the last 10.
    struct Seen {
        int ownNamesOwned = 0;
        int ownOperationListed = 0;
        int completions = 0;
    } seen;
    rig.onCompleted = [&](int count) {
        const QByteArray onDisk = rig.settingsOnDisk();
        const auto submitted = rig.cloud.submitted();
        const size_t index = count == 350 ? 0 : 1;
        const QString name = index == 0 ? names.front() : names.back();
        ++seen.completions;
        seen.ownNamesOwned += rig.ownedNamesLineOnDisk().contains(name.toUtf8()) ? 1 : 0;
        if (index < submitted.size())
            seen.ownOperationListed += onDisk.contains(submitted[index].id.toUtf8()) ? 1 : 0;
    };
    handOver(rig, names);
    ASSERT_TRUE(rig.settle([&] { return rig.store->uploaded().size() == 360; }));

    // Each completion saw its own names still owned and its operation still listed.
    EXPECT_EQ(seen.completions, 2);
    EXPECT_EQ(seen.ownNamesOwned, 2);
    EXPECT_EQ(seen.ownOperationListed, 2);
    const QByteArray onDisk = rig.settingsOnDisk();
    ASSERT_FALSE(onDisk.isEmpty());
    for (const QString &name : names)
        ASSERT_FALSE(onDisk.contains(name.toUtf8())) << qPrintable(name);
    for (const auto &op : rig.cloud.submitted())
        EXPECT_FALSE(onDisk.contains(op.id.toUtf8()));
    // A relaunch reads what the disk holds: nothing owned, nothing in flight.
    rig.open();
    EXPECT_TRUE(test::wait(rig.lane->ownedNames()).isEmpty());
    EXPECT_TRUE(test::wait(rig.lane->inflight()).empty());
}

// The caller of the submission (the engine's start) waits for the first operation only; the
// later batches follow on their own, in the backlog's order, each recorded in the in-flight table
// before it is submitted, while the names stay owned throughout.
TEST(BulkLaneUpload, TheSubmissionAnswersAfterTheFirstBatchAndTheRestFollowInOrder)
{
    LaneRig rig;
    rig.open();
    rig.cloud.completeAtOnce = false;
    const QStringList names = addRows(rig, 701);
    handOver(rig, names);

    EXPECT_EQ(test::wait(rig.lane->ownedNames()).size(), 701);
    const BulkInflightTable first = test::wait(rig.lane->inflight());
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.cloud.submitted().size() == 3; }));
    const auto submitted = rig.cloud.submitted();
    EXPECT_EQ(submitted[0].names, names.mid(0, 350));
    EXPECT_EQ(submitted[1].names, names.mid(350, 350));
    EXPECT_EQ(submitted[2].names, names.mid(700));
    // The first operation is the one the caller saw recorded.
    EXPECT_TRUE(first.count(submitted[0].id));
    // Every operation was in the stored in-flight table when it was submitted: all three are
    // there while the cloud holds them.
    QString reason;
    const std::optional<BulkInflightTable> stored
        = decodeBulkInflight(rig.settings()->value(BulkUploadLane::inflightKey()).toByteArray(), &reason);
    ASSERT_TRUE(stored.has_value()) << reason.toStdString();
    for (const auto &operation : submitted)
        EXPECT_TRUE(stored->count(operation.id)) << operation.id.toStdString();
    EXPECT_EQ(test::wait(rig.lane->ownedNames()).size(), 701);
}

TEST(BulkLaneUpload, PhaseTwoHandsBackRowsWhoseOriginalIsMissing)
{
    LaneRig rig;
    rig.open();
    // Saved in phase 1 without an original; by phase 2 one of them has a file, one still not.
    const QStringList names = addRows(rig, 2, false);
    Screenshot fixed = rig.store->row(names[0]);
    fixed.originalPath = names[0] + QStringLiteral(".png");
    rig.cloud.completeAtOnce = false;
    handOver(rig, names);
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.cloud.keptIDs().size() == 1; }));
    QFile file(rig.originals() + QLatin1Char('/') + *fixed.originalPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    rig.store->setRow(names[0], fixed);
    rig.cloud.completeAtOnce = true;
    rig.cloud.completeHeld(rig.cloud.keptIDs().front());
    ASSERT_TRUE(rig.settle([&] { return rig.store->uploaded().size() == 1; }));
    EXPECT_EQ(rig.store->uploaded(), QSet<QString> { names[0] });
    EXPECT_EQ(rig.engine->added(), QStringList { names[1] });
    EXPECT_EQ(rig.retries(), std::vector<double> { 5 });
    EXPECT_TRUE(rig.store->thumbnailsSynced().contains(names[1]));
}

TEST(BulkLaneUpload, OperationLevelLimitExceededSplitsThreeThenFour)
{
    LaneRig rig;
    rig.open();
    const QStringList names = addRows(rig, 7);
    rig.cloud.operationErrors.push_back(CloudError::make(CloudErrorCode::limitExceeded));
    handOver(rig, names);
    ASSERT_TRUE(rig.settle([&] { return rig.store->uploaded().size() == 7; }));
    EXPECT_EQ(operationSizes(rig), (std::vector<qsizetype> { 7, 3, 4 }));
    EXPECT_EQ(rig.cloud.submitted()[1].names, names.mid(0, 3));
    EXPECT_TRUE(rig.engine->added().isEmpty());
}

TEST(BulkLaneUpload, FailuresGoBackWithTheLongestDelayAndAccountErrorsStopTheLaneForAnHour)
{
    const auto withRetry = [](CloudErrorCode code, std::optional<double> seconds) {
        CloudError error = CloudError::make(code);
        error.retryAfterSeconds = seconds;
        return error;
    };
    const struct {
        const char *label;
        std::vector<CloudError> recordErrors;
        std::optional<CloudError> operationError;
        double delay;
        bool accountBackoff;
        int accountUnavailable;
    } cases[] = {
        { "quota", { CloudError::make(CloudErrorCode::quotaExceeded) }, std::nullopt, 3600, true, 0 },
        { "not signed in", { CloudError::make(CloudErrorCode::notAuthenticated) }, std::nullopt, 3600, true, 1 },
        { "largest record delay", { withRetry(CloudErrorCode::zoneBusy, 30), withRetry(CloudErrorCode::zoneBusy, 120) },
            std::nullopt, 120, false, 0 },
        { "not a cloud error", { CloudError::transport(urlErrorDomain(), kUrlNotConnectedToInternet) }, std::nullopt, 5,
            false, 0 },
        { "limit on one record", { CloudError::make(CloudErrorCode::limitExceeded) }, std::nullopt, 5, false, 0 },
    };
    for (const auto &c : cases) {
        LaneRig rig;
        rig.open();
        const QStringList names = addRows(rig, 3);
        QStringList failing;
        for (size_t i = 0; i < c.recordErrors.size(); ++i) {
            rig.cloud.recordErrors.insert(names[i], c.recordErrors[i]);
            failing.append(names[i]);
        }
        const QDateTime start = rig.clock.now();
        handOver(rig, names);
        ASSERT_TRUE(rig.settle([&] { return rig.engine->pending().size() == failing.size(); })) << c.label;
        EXPECT_EQ(rig.engine->pending(), QSet<QString>(failing.begin(), failing.end())) << c.label;
        EXPECT_EQ(rig.retries(), std::vector<double> { c.delay }) << c.label;
        const BulkUploadLane::Cooldowns cooldowns = test::wait(rig.lane->cooldowns());
        EXPECT_EQ(cooldowns.accountOrQuotaBackoffUntil.has_value(), c.accountBackoff) << c.label;
        if (c.accountBackoff) {
            EXPECT_EQ(start.secsTo(*cooldowns.accountOrQuotaBackoffUntil), 3600) << c.label;
        }
        EXPECT_EQ(start.secsTo(*cooldowns.retryNotBefore), qint64(c.delay)) << c.label;
        std::lock_guard lock(rig.mutex);
        EXPECT_EQ(rig.accountUnavailable, c.accountUnavailable) << c.label;
    }
}

TEST(BulkLaneUpload, ActiveCooldownHandsTheBatchBackUnread)
{
    LaneRig rig;
    BulkUploadLane &lane = rig.open();
    const QStringList names = addRows(rig, 2);
    test::wait(lane.extendRetryNotBefore(rig.clock.now(), 42.7));
    RecordedLogLines log;
    const qsizetype mark = log.mark();
    handOver(rig, names);
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("bulk phase1: retry cooldown active — returning 2 record(s) to CKSyncEngine, retry in 42s")));
    EXPECT_EQ(rig.retries(), std::vector<double> { 42.7 });
    EXPECT_TRUE(rig.cloud.submitted().empty());
}

TEST(BulkLaneUpload, UnreadableAndVanishedRowsAreNotSent)
{
    LaneRig rig;
    rig.open();
    const QStringList names = addRows(rig, 3);
    rig.store->setUnreadable({ names[0] });
    rig.store->removeRow(names[1]);
    handOver(rig, names);
    ASSERT_TRUE(rig.settle([&] { return rig.store->uploaded().size() == 1; }));
    ASSERT_EQ(rig.cloud.submitted().size(), 1u);
    EXPECT_EQ(rig.cloud.submitted()[0].names, QStringList { names[2] });
    // The unreadable row goes back to be retried; the vanished one is accounted for by no
    // record and goes back as unaccounted.
    EXPECT_EQ(rig.engine->pending(), (QSet<QString> { names[0], names[1] }));
    EXPECT_TRUE(test::wait(rig.lane->ownedNames()).isEmpty());
}

// A row marked private while the lane held it: never sent, and gone from the lane without going
// back to the engine (its withdrawal takes its record off the cloud, if it has one).
TEST(BulkLaneUpload, ARowMadePrivateWhileQueuedIsNotSentAndLeavesTheLane)
{
    LaneRig rig;
    rig.open();
    const QStringList names = addRows(rig, 3);
    Screenshot madePrivate = rig.store->row(names[1]);
    madePrivate.isPrivate = true;
    rig.store->setRow(names[1], madePrivate);
    handOver(rig, names);
    ASSERT_TRUE(rig.settle([&] { return rig.store->uploaded().size() == 2; }));
    ASSERT_EQ(rig.cloud.submitted().size(), 1u);
    EXPECT_EQ(rig.cloud.submitted()[0].names, (QStringList { names[0], names[2] }));
    EXPECT_FALSE(rig.store->uploaded().contains(names[1]));
    EXPECT_FALSE(rig.engine->pending().contains(names[1]));
    EXPECT_FALSE(rig.engine->added().contains(names[1]));
    EXPECT_TRUE(test::wait(rig.lane->ownedNames()).isEmpty());
}

TEST(BulkLaneUpload, RelaunchReattachesTheSubmittedOperationAndAppliesItOnce)
{
    LaneRig rig;
    rig.cloud.completeAtOnce = false;
    rig.open();
    const QStringList names = addRows(rig, 3);
    handOver(rig, names);
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.cloud.keptIDs().size() == 1; }));
    // The table was on disk before the submit.
    EXPECT_TRUE(rig.settings()->value(BulkUploadLane::inflightKey()).toByteArray().contains(rig.cloud.keptIDs().front().toUtf8()));

    // The process dies; a new one (with an empty claim registry) starts a new lane.
    rig.lane.reset();
    BulkOperationClaims::shared().clearForTesting();
    RecordedLogLines log;
    const qsizetype mark = log.mark();
    BulkUploadLane &lane = rig.open();
    test::wait(lane.reattachInFlightOperations(rig.engine));
    ASSERT_TRUE(rig.settle([&] { return rig.store->uploaded().size() == 3; }));
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("reattach: 1 long-lived op(s) found, 1 tracked")));
    EXPECT_EQ(rig.cloud.submitted().size(), 1u) << "nothing sent twice";
    EXPECT_TRUE(rig.engine->added().isEmpty());
    EXPECT_TRUE(test::wait(lane.ownedNames()).isEmpty());

    // A second reattach finds nothing left to do.
    test::wait(lane.reattachInFlightOperations(rig.engine));
    EXPECT_TRUE(rig.engine->added().isEmpty());
}

TEST(BulkLaneUpload, RelaunchReturnsNamesOfALostOperationWithARetry)
{
    LaneRig rig;
    rig.cloud.completeAtOnce = false;
    rig.open();
    const QStringList names = addRows(rig, 2);
    const QStringList waiting = addRows(rig, 1);
    handOver(rig, names);
    test::wait(rig.lane->takeOwnership(waiting, rig.engine));
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.cloud.keptIDs().size() == 1; }));
    rig.cloud.lose(rig.cloud.keptIDs().front());
    rig.lane.reset();
    BulkOperationClaims::shared().clearForTesting();

    BulkUploadLane &lane = rig.open();
    RecordedLogLines log;
    const qsizetype mark = log.mark();
    test::wait(lane.reattachInFlightOperations(rig.engine));
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("reattach: purged 1 stale inflight entries")));
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("reattach: releasing 3 orphaned owned record(s)")));
    EXPECT_EQ(rig.engine->pending(), QSet<QString>(names.begin(), names.end()) + QSet<QString> { waiting[0] });
    EXPECT_EQ(rig.retries(), std::vector<double> { 5 });
    EXPECT_TRUE(test::wait(lane.inflight()).empty());
}

TEST(BulkLaneUpload, SameProcessRestartDoesNotAddARunningOperationAgain)
{
    LaneRig rig;
    rig.cloud.completeAtOnce = false;
    rig.open();
    const QStringList names = addRows(rig, 2);
    handOver(rig, names);
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.cloud.keptIDs().size() == 1; }));
    RecordedLogLines log;
    const qsizetype mark = log.mark();
    BulkUploadLane &lane = rig.open(); // the engine restarted; the registry still knows the operation
    test::wait(lane.reattachInFlightOperations(rig.engine));
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("already added this process — skipping duplicate add()")));
    EXPECT_EQ(rig.cloud.keptIDs().size(), 1) << "not delivered to a second listener";
    EXPECT_TRUE(rig.engine->added().isEmpty()) << "its names are covered, not orphans";
}

TEST(BulkLaneUpload, ReclaimSkipsCoveredAndClaimedNamesAndDeclinesWhenHot)
{
    LaneRig rig;
    rig.thermal.setState(ThermalState::critical);
    BulkUploadLane &lane = rig.open();
    const QStringList names = addRows(rig, 2);
    test::wait(lane.takeOwnership(names, rig.engine));
    RecordedLogLines log;
    const qsizetype mark = log.mark();
    test::wait(lane.reclaimStrandedOwned(rig.engine));
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("reclaimStrandedOwned: declined — device still hot")));
    EXPECT_TRUE(rig.cloud.submitted().empty());

    rig.thermal.setState(ThermalState::nominal);
    test::wait(lane.reclaimStrandedOwned(rig.engine));
    ASSERT_TRUE(rig.settle([&] { return rig.store->uploaded().size() == 2; }));
    EXPECT_EQ(rig.cloud.submitted().size(), 1u);
}

// An operation whose in-flight entry did not reach the disk would be lost to a kill: nobody would
// apply its results and its names would go up again. It is not submitted; its names go back.
TEST(BulkLaneUpload, AnOperationWhoseEntryCannotBeWrittenIsNotSubmitted)
{
    LaneRig rig;
    ASSERT_TRUE(QDir().mkpath(rig.settingsFile())); // a folder where the file should be: no write succeeds
    rig.open();
    const QStringList names = addRows(rig, 3);
    handOver(rig, names);
    EXPECT_TRUE(rig.cloud.submitted().empty());
    EXPECT_TRUE(test::wait(rig.lane->inflight()).empty());
    EXPECT_TRUE(test::wait(rig.lane->ownedNames()).isEmpty());
    EXPECT_EQ(rig.engine->pending(), QSet<QString>(names.begin(), names.end()));
    EXPECT_EQ(rig.retries(), std::vector<double> { 5 });
}

} // namespace
