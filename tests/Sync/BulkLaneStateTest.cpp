// The bulk lane's stored state, ownership hand-over and the process-wide claim registry.
#include "Core/JsonSettingsFormat.h"
#include "Sync/BulkUploadLane.h"
#include "tests/Sync/BulkLaneTestSupport.h"
#include "tests/support/RecordedLogLines.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Encoding is compared byte for byte, so the key order, the compact layout and the spelling of the
// phases are part of the stored format. Changing one of them fails here even when encode and
// decode still agree with each other.
TEST(BulkLaneState, InflightTableKeepsItsStoredShape)
{
    BulkInflightTable table;
    // op-1 has no cancellation flag and its JSON has no such key at all, while op-2 writes true.
    // The two entries cover both sides of the optional.
    table["op-1"] = BulkOperationInfo { QStringLiteral("op-1"), { QStringLiteral("A"), QStringLiteral("B") },
        BulkPhase::phase1, std::nullopt };
    table["op-2"] = BulkOperationInfo { QStringLiteral("op-2"), { QStringLiteral("C") }, BulkPhase::phase2, true };
    const QByteArray data = encodeBulkInflight(table);
    EXPECT_EQ(data,
        QByteArray(R"({"op-1":{"operationID":"op-1","phase":"phase1","recordNames":["A","B"]},)"
                   R"("op-2":{"cancellationRequested":true,"operationID":"op-2","phase":"phase2","recordNames":["C"]}})"));
    QString reason;
    EXPECT_EQ(decodeBulkInflight(data, &reason), table);
}

// An unknown extra key is tolerated, but one bad entry refuses the whole table. In the fourth case
// x is well formed and y lacks recordNames, and the result is no table rather than a table holding
// x.
TEST(BulkLaneState, UndecodableTablesAreRefusedWhole)
{
    const struct {
        const char *json;
        bool decodes;
    } cases[] = {
        { R"({})", true },
        { R"({"x":{"operationID":"x","recordNames":["A"],"phase":"phase1","extra":1}})", true },
        { R"({"x":{"operationID":"x","recordNames":["A"],"phase":"phase3"}})", false },
        { R"({"x":{"operationID":"x","recordNames":["A"],"phase":"phase1"},"y":{"operationID":"y","phase":"phase2"}})", false },
        { R"({"x":{"operationID":"x","recordNames":[1],"phase":"phase1"}})", false },
        { R"({"x":{"operationID":"x","recordNames":[],"phase":"phase1","cancellationRequested":"yes"}})", false },
        { R"(["x"])", false },
        { "not json", false },
        { "", false },
    };
    for (const auto &c : cases) {
        QString reason;
        EXPECT_EQ(decodeBulkInflight(QByteArray(c.json), &reason).has_value(), c.decodes) << c.json;
        if (!c.decodes) {
            // A refusal must also say why. For input that decodes, the reason is not checked.
            EXPECT_FALSE(reason.isEmpty()) << c.json;
        }
    }
}

// The owned names are stored under a key of their own, so they survive a table that does not
// decode. Reattaching then finds A and B owned with no operation carrying them, and gives them
// back to the engine.
TEST(BulkLaneState, CorruptInflightIsLoggedReadAsEmptyAndItsOwnedNamesGoBackAtReattach)
{
    LaneRig rig;
    {
        // The inner scope destroys this QSettings before the lane opens, and its destructor writes
        // the pending values to the file.
        auto settings = rig.settings();
        settings->setValue(BulkUploadLane::ownedNamesKey(), QStringList { QStringLiteral("A"), QStringLiteral("B") });
        settings->setValue(BulkUploadLane::inflightKey(), QByteArray(R"({"op":{"operationID":"op","phase":"phase9"}})"));
    }
    RecordedLogLines log;
    // The mark has to come before open(), because the decode failure is logged while the lane is
    // being opened.
    const qsizetype mark = log.mark();
    BulkUploadLane &lane = rig.open();
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("inflight decode failed — resetting lane to empty")));
    EXPECT_TRUE(test::wait(lane.inflight()).empty());
    EXPECT_EQ(test::wait(lane.ownedNames()), (QSet<QString> { QStringLiteral("A"), QStringLiteral("B") }));
    // The stored bytes stay until the table is written again.
    EXPECT_EQ(rig.settings()->value(BulkUploadLane::inflightKey()).toByteArray(),
        QByteArray(R"({"op":{"operationID":"op","phase":"phase9"}})"));

    test::wait(lane.reattachInFlightOperations(rig.engine));
    EXPECT_TRUE(test::wait(lane.ownedNames()).isEmpty());
    EXPECT_EQ(rig.engine->pending(), (QSet<QString> { QStringLiteral("A"), QStringLiteral("B") }));
    // Giving the names back also asks for one retry, after 5 seconds.
    EXPECT_EQ(rig.retries(), std::vector<double> { 5 });
    EXPECT_TRUE(rig.settings()->value(BulkUploadLane::ownedNamesKey()).toStringList().isEmpty());
}

TEST(BulkLaneState, OwnershipFollowsTheAllowedNames)
{
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
    LaneRig rig;
    BulkUploadLane &lane = rig.open();
    rig.engine->seed({ a, b, c });
    test::wait(lane.setAllowedNames(QSet<QString> { a, b }, rig.engine));
    RecordedLogLines log;
    const qsizetype mark = log.mark();
    // c is outside the allowed set { a, b } and is filtered out, but the repeated a is not
    // collapsed at this stage: the engine is asked to remove it twice and the log counts 2. The
    // owned set and the stored list still hold it once.
    test::wait(lane.takeOwnership({ a, c, a }, rig.engine));
    EXPECT_EQ(rig.engine->removed(), (QStringList { a, a }));
    EXPECT_EQ(test::wait(lane.ownedNames()), QSet<QString> { a });
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("takeOwnership: 2 records claimed from CKSyncEngine")));
    EXPECT_EQ(rig.settings()->value(BulkUploadLane::ownedNamesKey()).toStringList(), QStringList { a });

    // Returning: names outside the allowed set are dropped, never handed to the engine.
    const struct {
        QSet<QString> allowed;
        QStringList owned;
        QStringList returned;
        std::optional<double> delay;
        QStringList addedToEngine;
        std::vector<double> retries;
    } cases[] = {
        { { a }, { a, c }, { a, c }, std::nullopt, { a }, { 5 } },
        { { c }, { a }, { a }, 30.0, {}, {} },
    };
    // With { a, c } owned and only a allowed, just a reaches the engine, and the unset delay turns
    // into a 5 second retry. With a owned and only c allowed, nothing is left to hand over, so the
    // 30 second delay requests no retry either. The lane owns nothing afterwards in both cases.
    for (const auto &k : cases) {
        LaneRig fresh;
        BulkUploadLane &other = fresh.open();
        // Ownership is taken before the allowed set narrows. takeOwnership() filters by that set,
        // so in the other order c would never be owned and its return would test nothing.
        test::wait(other.takeOwnership(k.owned, fresh.engine));
        test::wait(other.setAllowedNames(k.allowed, fresh.engine));
        test::wait(other.returnOwnership(k.returned, fresh.engine, true, k.delay));
        EXPECT_EQ(fresh.engine->added(), k.addedToEngine);
        EXPECT_EQ(fresh.retries(), k.retries);
        EXPECT_TRUE(test::wait(other.ownedNames()).isEmpty());
    }
}

// Eight threads each try op-0 to op-199, 1600 attempts in all. Each id may be won once, so the
// counter must end at 200.
TEST(BulkLaneState, ClaimRegistryAddsEachOperationOnceAcrossThreads)
{
    // The registry belongs to the whole process, and claims left by an earlier test would lower
    // the count. The clear at the end does the same service for later tests.
    BulkOperationClaims::shared().clearForTesting();
    std::atomic<int> registered { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (BulkOperationClaims::shared().registerOnce(QStringLiteral("op-%1").arg(i)))
                    ++registered;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(registered.load(), 200);
    auto &claims = BulkOperationClaims::shared();
    // Marking moves an existing claim on but never creates one: "absent" still has no state
    // afterwards, and op-2 stays active.
    claims.markTerminalPending(QStringLiteral("op-1"));
    claims.markTerminalPending(QStringLiteral("absent"));
    EXPECT_EQ(claims.state(QStringLiteral("op-1")), BulkOperationClaimState::terminalPending);
    EXPECT_EQ(claims.state(QStringLiteral("op-2")), BulkOperationClaimState::active);
    EXPECT_FALSE(claims.state(QStringLiteral("absent")));
    claims.clearForTesting();
}

// Sixty seconds is the floor and also the fallback: 45 is raised to 60, 240 is kept, and both text
// that is no number and a missing value read as 60.
TEST(BulkLaneState, StoredThermalDurationCountsFromSixtySeconds)
{
    const struct {
        QVariant stored;
        double expected;
    } cases[] = { { 45.0, 60 }, { 240.0, 240 }, { QStringLiteral("hot"), 60 }, { QVariant(), 60 } };
    for (const auto &c : cases) {
        LaneRig rig;
        // An invalid QVariant stands for a key that was never stored, so nothing is written for
        // it.
        if (c.stored.isValid())
            rig.settings()->setValue(BulkUploadLane::thermalCooldownDurationKey(), c.stored);
        BulkUploadLane &lane = rig.open();
        EXPECT_EQ(test::wait(lane.cooldowns()).thermalCooldownDuration, c.expected) << qPrintable(c.stored.toString());
    }
}

TEST(BulkLaneState, PauseAndNarrowedNamesCancelTheirOperationsAndGiveNamesBack)
{
    LaneRig rig;
    // Holding completions keeps the operation in flight, so that narrowing the names has something
    // to cancel. It must be set before the submit.
    rig.cloud.completeAtOnce = false;
    BulkUploadLane &lane = rig.open();
    const QString a = rig.store->addRow(), b = rig.store->addRow();
    test::wait(lane.takeOwnership({ a, b }, rig.engine));
    test::wait(lane.submitInBatches({ a, b }, rig.engine));
    // The submit may reach the cloud only after events are processed. This asserts rather than
    // expects because front() below needs an element.
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.cloud.submitted().size() == 1; }));
    const QString op = rig.cloud.submitted().front().id;

    // The one operation carries both a and b, so losing b cancels it as a whole. It stays in the
    // table with its flag set, a goes back to the engine, b is dropped as no longer allowed, and
    // neither remains owned.
    test::wait(lane.setAllowedNames(QSet<QString> { a }, rig.engine));
    const BulkInflightTable table = test::wait(lane.inflight());
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(op).cancellationRequested, std::optional<bool>(true));
    EXPECT_EQ(rig.engine->added(), QStringList { a });
    EXPECT_TRUE(test::wait(lane.ownedNames()).isEmpty());
    // The fake cloud only notes the cancel and keeps the held operation, which lets the test
    // deliver a late success next.
    ASSERT_TRUE(test::processEventsUntil([&] { return rig.cloud.cancelled() == QStringList { op }; }));

    // The cancelled operation's outcome is discarded: nothing is marked, nothing returned twice.
    rig.cloud.completeHeld(op);
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig.store->uploaded().isEmpty());
    EXPECT_EQ(rig.engine->added(), QStringList { a });
    // The last operation leaves an empty object behind; the key itself is not removed.
    EXPECT_EQ(rig.settings()->value(BulkUploadLane::inflightKey()).toByteArray(), QByteArray("{}"));

    // Pausing does not stop names from being claimed. a becomes owned and waits, and submitted(),
    // a running history, still holds only the earlier operation.
    test::wait(lane.pause(rig.engine));
    test::wait(lane.takeOwnership({ a }, rig.engine));
    test::wait(lane.submitInBatches({ a }, rig.engine));
    EXPECT_EQ(rig.cloud.submitted().size(), 1u) << "a paused lane starts nothing";
    EXPECT_EQ(test::wait(lane.ownedNames()), QSet<QString> { a });
}

TEST(BulkLaneState, KeysAnOlderVersionLeftInTheApplicationSettingsMoveToTheLanesFile)
{
    struct Case {
        const char *name;
        QStringList owned;
    };
    const Case cases[] = {
        { "several names", { QStringLiteral("A"), QStringLiteral("B") } },
        { "one name (the old file reads it back as a string)", { QStringLiteral("A") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This is the default location, not a rig's temporary folder, so each case removes the
        // file first and clears it at the end. A key left over there would win over the
        // application's copy.
        const QString laneFile = BulkUploadLane::defaultSettingsFile();
        QFile::remove(laneFile);
        {
            // What the lane's file holds already wins over the older copy.
            QSettings lane(laneFile, jsonSettingsFormat());
            lane.setValue(BulkUploadLane::inflightKey(), QByteArray("{}"));
        }
        {
            QSettings application;
            application.setValue(BulkUploadLane::ownedNamesKey(), c.owned);
            application.setValue(BulkUploadLane::inflightKey(), QByteArray(R"({"op":{}})"));
            application.setValue(BulkUploadLane::thermalCooldownDurationKey(), 240.0);
            application.setValue(QStringLiteral("other.key"), 1);
        }

        // Reading the owned names is enough to trigger the move. The lane's keys leave the
        // application settings whether or not their value was used: the older in-flight table is
        // discarded, the 240 second duration is carried over, and the unrelated key stays.
        EXPECT_EQ(BulkUploadLane::storedOwnedNames(), QSet<QString>(c.owned.begin(), c.owned.end()));
        QSettings application;
        EXPECT_FALSE(application.contains(BulkUploadLane::ownedNamesKey()));
        EXPECT_FALSE(application.contains(BulkUploadLane::inflightKey()));
        EXPECT_FALSE(application.contains(BulkUploadLane::thermalCooldownDurationKey()));
        EXPECT_TRUE(application.contains(QStringLiteral("other.key")));
        application.remove(QStringLiteral("other.key"));

        // Parsing the file's own bytes shows that the moved values reached the disk and not just
        // the settings cache.
        QFile file(laneFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QSettings::SettingsMap onDisk;
        ASSERT_TRUE(readJsonSettings(file.readAll(), onDisk));
        EXPECT_EQ(onDisk.value(BulkUploadLane::inflightKey()).toByteArray(), QByteArray("{}"));
        EXPECT_EQ(onDisk.value(BulkUploadLane::thermalCooldownDurationKey()).toDouble(), 240.0);
        EXPECT_EQ(BulkUploadLane::openSettingsFile()->value(BulkUploadLane::ownedNamesKey()).toStringList(), c.owned);
        BulkUploadLane::openSettingsFile()->clear();
    }
}

TEST(BulkLaneState, AnUnreadableSettingsFileIsLoggedAndReadAsNoState)
{
    LaneRig rig;
    {
        QFile file(rig.settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Text in key=value form is not JSON, so the file is rejected as a whole and the names it
        // mentions are not picked up.
        file.write("cs.bulk.ownedNames=A, B\n");
    }
    RecordedLogLines log;
    const qsizetype mark = log.mark();
    BulkUploadLane &lane = rig.open();
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("is not readable bulk upload state")));
    EXPECT_TRUE(test::wait(lane.ownedNames()).isEmpty());
    EXPECT_TRUE(test::wait(lane.inflight()).empty());

    // The next write replaces it with state that reads back.
    test::wait(lane.takeOwnership({ QStringLiteral("C") }, rig.engine));
    QSettings::SettingsMap onDisk;
    ASSERT_TRUE(readJsonSettings(rig.settingsOnDisk(), onDisk));
    EXPECT_EQ(onDisk.value(BulkUploadLane::ownedNamesKey()).toStringList(), QStringList { QStringLiteral("C") });
}

TEST(BulkLaneState, ANewSettingsFileIsReadableByItsOwnerOnly)
{
    LaneRig rig;
    BulkUploadLane &lane = rig.open();
    // Claiming a name makes the lane write its state, so there is a file whose permissions can be
    // read.
    test::wait(lane.takeOwnership({ QStringLiteral("C") }, rig.engine));
    const QFileDevice::Permissions permissions = QFile::permissions(rig.settingsFile());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // No group or other bit may be set, and the owner needs both read and write. The owner's
    // execute bit is not checked.
    EXPECT_EQ(permissions & others, QFileDevice::Permissions());
    EXPECT_TRUE(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

} // namespace
