/*
 * Checks a sync engine's name mapping, the wait its start makes for configuration, its error
 * callbacks, its log output and the confirmation of uploaded originals. A harness supplies the
 * clock, database and dependencies; tests that need another container or log store copy those
 * dependencies, replace one pointer and build a further engine from them. Whatever is put in that
 * way has to outlive the engine that was given its address. Engine state is changed by closures
 * run on the engine's own executor and waited for, so a change is complete before the next
 * expectation reads it.
 */
#include "Sync/SyncLogStore.h"
#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/ScriptedCloudService.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tessaly {
namespace test {
struct WiringTag;
}

// Each setter hands its assignment to the engine's executor and blocks until it has run, so calls
// made one after another take effect in that order.
template<>
struct SyncEngineTestProbe<test::WiringTag> {
    static void setLastError(SyncEngine &e, std::optional<QString> text)
    {
        // The engine can be captured by reference because the wait holds this frame until the
        // closure is done; the text is copied into the closure.
        test::wait(e.executor().run([&e, text] { e.setLastError(text); }));
    }
    static void setLastErrorCategory(SyncEngine &e, std::optional<SyncErrorCategory> category)
    {
        test::wait(e.executor().run([&e, category] { e.setLastErrorCategory(category); }));
    }
    static void setLastSyncFailureDetail(SyncEngine &e, std::optional<SyncFailureDetail> detail)
    {
        test::wait(e.executor().run([&e, detail] { e.setLastSyncFailureDetail(detail); }));
    }
};

namespace {

using namespace std::chrono_literals;
using test::SyncEngineHarness;
using Probe = SyncEngineTestProbe<test::WiringTag>;

TEST(SyncEngineWiring, RecordNamesAreTheUpperCaseUuidText)
{
    // The parsed id carries no letter case, and QUuid prints lower case inside braces by default,
    // so the expected text shows that recordName changes the case and drops the braces.
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_EQ(SyncEngine::recordName(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    Screenshot shot(id);
    EXPECT_EQ(SyncEngine::recordNames({ shot }),
        QStringList { QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E") });
}

TEST(SyncEngineWiring, HexByteStringsAreTwoLowerCaseDigitsPerByte)
{
    // The explicit length matters: the first byte is zero, and a QByteArray built from the bare
    // literal would stop there and be empty. Byte 0x0f must give "0f", which checks the leading
    // zero.
    EXPECT_EQ(SyncEngine::hexByteStrings(QByteArray("\x00\x0f\xff", 3)),
        (QStringList { QStringLiteral("00"), QStringLiteral("0f"), QStringLiteral("ff") }));
    EXPECT_EQ(SyncEngine::hexByteStrings(QByteArray()), QStringList());
}

TEST(SyncEngineWiring, MappingHelpersKeepOrderAndZone)
{
    SyncEngineHarness harness;
    // With B ahead of A, a helper that sorted its names would fail the indexed checks below.
    const QStringList names { QStringLiteral("B"), QStringLiteral("A") };
    const CloudZoneID zone = CloudConfig::screenshotsZoneID();

    const auto saves = harness.engine->pendingSaves(names);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(
        saves[0], CloudPendingRecordZoneChange::saveRecord(CloudRecordID { QStringLiteral("B"), zone }));
    EXPECT_EQ(
        saves[1], CloudPendingRecordZoneChange::saveRecord(CloudRecordID { QStringLiteral("A"), zone }));

    const CloudZoneID other { QStringLiteral("Other"), zone.ownerName };
    const auto elsewhere = SyncEngine::pendingSaves(QSet<QString> { QStringLiteral("C") }, other);
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_EQ(elsewhere[0].recordID.zoneID, other);

    const auto ids = harness.engine->recordIDs(QSet<QString> { QStringLiteral("D") });
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], (CloudRecordID { QStringLiteral("D"), zone }));
    EXPECT_EQ(SyncEngine::pendingDeletes(ids),
        (std::vector<CloudPendingRecordZoneChange> { CloudPendingRecordZoneChange::deleteRecord(ids[0]) }));

    Screenshot mine(QUuid::createUuid());
    Screenshot theirs(QUuid::createUuid());
    theirs.isShared = true;
    const auto shared = SyncEngine::sharedScreenshots(
        { { SyncEngine::recordName(mine.id()), mine }, { SyncEngine::recordName(theirs.id()), theirs } });
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].id(), theirs.id());
}

// The start waits for the application's callbacks: nothing is asked of the cloud before the
// configuration has finished.
TEST(SyncEngineWiring, TheStartWaitsForTheConfiguration)
{
    QSettings().remove(SyncEngine::stateKey());
    QSettings().remove(SyncEngine::libraryAccountKey());
    SyncEngineHarness harness;
    test::ScriptedCloudService scripted(harness.clock);
    SyncEngine::Dependencies deps = harness.dependencies();
    deps.container = &scripted;
    auto engine = std::make_unique<SyncEngine>(deps);
    std::atomic<int> categoryChanges = 0;
    Clock &clock = harness.clock;

    // Taken before configure runs, as the baseline for noticing that the sleep inside the
    // configuration has registered its timer.
    const int timersBefore = harness.clock.pendingCount();
    engine->configure([&clock, &categoryChanges](SyncEngine &e) -> QCoro::Task<> {
        QCoro::Task<> settling = clock.sleep(1s);
        co_await settling;
        SyncEngine::Callbacks callbacks;
        callbacks.onErrorCategoryChanged = [&categoryChanges](SyncErrorCategory) { ++categoryChanges; };
        QCoro::Task<> installing = e.setCallbacks(std::move(callbacks));
        co_await installing;
    });
    // Held and not waited for yet: the start depends on the configuration, whose sleep ends when
    // the clock is advanced further down.
    QCoro::Task<> starting = engine->start();
    // Without this the two checks after it could pass merely because the configuration had not
    // begun.
    ASSERT_TRUE(test::processEventsUntil([&] { return harness.clock.pendingCount() > timersBefore; }));
    EXPECT_FALSE(test::wait(engine->snapshot()).engineRunning);
    EXPECT_EQ(scripted.accountStatusCalls(), 0);

    harness.clock.advance(1s);
    test::wait(starting);

    EXPECT_TRUE(test::wait(engine->snapshot()).engineRunning);
    EXPECT_EQ(scripted.accountStatusCalls(), 1);
    // The count reaches 1 through the callback that the configuration installs after its sleep, so
    // this shows that the whole configuration ran.
    Probe::setLastErrorCategory(*engine, SyncErrorCategory { SyncErrorCategory::Kind::quotaExceeded });
    EXPECT_EQ(categoryChanges, 1);
    // Released before the keys are removed, so state written up to the engine's destruction is
    // cleared as well, and while the counter its callback refers to still exists.
    engine.reset();
    QSettings().remove(SyncEngine::stateKey());
    QSettings().remove(SyncEngine::libraryAccountKey());
}

TEST(SyncEngineWiring, ErrorPropertiesCallTheirCallbacksOnlyForNewPresentValues)
{
    SyncEngineHarness harness;
    // Guards both vectors, as the callbacks are triggered by work on the engine's executor while
    // the expectations read from the test body.
    std::mutex mutex;
    std::vector<QString> categories;
    std::vector<QString> failures;
    SyncEngine::Callbacks callbacks;
    callbacks.onErrorCategoryChanged = [&](SyncErrorCategory category) {
        std::lock_guard lock(mutex);
        categories.push_back(category.text());
    };
    callbacks.onSyncFailed = [&](SyncFailureDetail detail) {
        std::lock_guard lock(mutex);
        failures.push_back(detail.stage);
    };
    test::wait(harness.engine->setCallbacks(callbacks));

    const SyncErrorCategory other { SyncErrorCategory::Kind::other };
    // Same kind with different codes: the pair shows that the code takes part in the comparison,
    // so going from 4 to 5 is reported.
    const SyncErrorCategory schema4 { SyncErrorCategory::Kind::schemaError, 4 };
    const SyncErrorCategory schema5 { SyncErrorCategory::Kind::schemaError, 5 };
    // Seven values give four calls. The first "other" is new, the second repeats it, the empty one
    // clears without a call, the third "other" follows an absent value, code 4 and code 5 each
    // differ from the value before them, and the last repeats code 5.
    for (const std::optional<SyncErrorCategory> &category :
        { std::optional(other), std::optional(other), std::optional<SyncErrorCategory>(),
            std::optional(other), std::optional(schema4), std::optional(schema5), std::optional(schema5) })
        Probe::setLastErrorCategory(*harness.engine, category);
    SyncFailureDetail detail;
    detail.stage = QStringLiteral("zone-save");
    Probe::setLastSyncFailureDetail(*harness.engine, detail);
    Probe::setLastSyncFailureDetail(*harness.engine, std::nullopt);
    Probe::setLastSyncFailureDetail(*harness.engine, detail);

    std::lock_guard lock(mutex);
    // Absent then "other" again counts as a change: absent is no value to compare with.
    EXPECT_EQ(categories,
        (std::vector<QString> { QStringLiteral("other"), QStringLiteral("other"),
            QStringLiteral("schemaError(code: 4)"), QStringLiteral("schemaError(code: 5)") }));
    EXPECT_EQ(failures, (std::vector<QString> { QStringLiteral("zone-save"), QStringLiteral("zone-save") }));
    EXPECT_EQ(test::wait(harness.engine->lastErrorCategory()), schema5);
    EXPECT_EQ(test::wait(harness.engine->lastSyncFailureDetail()), detail);
}

TEST(SyncEngineWiring, EveryLastErrorGoesToTheSyncLogTheSameTextAgainIncluded)
{
    SyncEngineHarness harness;
    // Declared before the engine, so it is destroyed after the engine that was given its address.
    SyncLogStore logStore(harness.dir.path() + QStringLiteral("/logs/sync"), harness.clock,
        [](const QString &, const QString &, TelemetryLevel) {});
    test::wait(logStore.start());
    SyncEngine::Dependencies deps = harness.dependencies();
    deps.logStore = &logStore;
    SyncEngine engine(deps);

    Probe::setLastError(engine, QStringLiteral("zone save failed"));
    Probe::setLastError(engine, QStringLiteral("zone save failed"));
    // Clearing the error adds no line, which is why three sets leave two lines in the log.
    Probe::setLastError(engine, std::nullopt);

    const QStringList lines = test::wait(logStore.recentErrors(10));
    ASSERT_EQ(lines.size(), 2);
    for (const QString &line : lines)
        EXPECT_TRUE(line.endsWith(QStringLiteral("zone save failed"))) << qPrintable(line);
    EXPECT_EQ(test::wait(engine.lastError()), std::nullopt);
}

// An original counts as confirmed when the record carries one and its edit date equals the row's
// to the millisecond, two absent dates being equal. The function returns the confirmed record
// names and also marks their rows.
TEST(SyncEngineWiring, ConfirmOriginalsWantsTheRowsCurrentEdit)
{
    SyncEngineHarness harness;
    const QDateTime edited = harness.clock.now().addSecs(-100);
    struct Case {
        const char *name;
        std::optional<QDateTime> rowEditedAt;
        std::optional<QDateTime> recordEditedAt;
        bool carriesOriginal;
        bool confirmed;
    };
    const std::vector<Case> cases {
        { "same edit", edited, edited, true, true },
        { "1 ms apart", edited, edited.addMSecs(1), true, false },
        { "2 ms apart", edited, edited.addMSecs(-2), true, false },
        { "never edited, record without a date", std::nullopt, std::nullopt, true, true },
        { "never edited, record with a date", std::nullopt, edited, true, false },
        { "edited, record without a date", edited, std::nullopt, true, false },
        { "no original on the record", edited, edited, false, false },
    };
    std::vector<Screenshot> shots = harness.makeShots(int(cases.size()));
    std::vector<CloudRecord> saved;
    for (size_t i = 0; i < cases.size(); ++i) {
        shots[i].editedAt = cases[i].rowEditedAt;
        CloudRecord record(CloudConfig::recordType(),
            CloudRecordID { SyncEngine::recordName(shots[i].id()), CloudConfig::screenshotsZoneID() });
        if (cases[i].carriesOriginal)
            record.setValue(QStringLiteral("original"),
                CloudAsset { QStringLiteral("/nowhere"), QByteArray(32, 'a'), 1 });
        if (cases[i].recordEditedAt)
            record.setValue(
                QStringLiteral("editedAt"), CloudDate { cases[i].recordEditedAt->toMSecsSinceEpoch() });
        saved.push_back(record);
    }
    harness.insert(shots);
    // A record of a row that is gone is skipped.
    saved.emplace_back(CloudConfig::recordType(),
        CloudRecordID { SyncEngine::recordName(QUuid::createUuid()), CloudConfig::screenshotsZoneID() });
    saved.back().setValue(
        QStringLiteral("original"), CloudAsset { QStringLiteral("/nowhere"), QByteArray(32, 'b'), 1 });

    const QStringList confirmed = test::wait(SyncEngine::confirmOriginals(saved, harness.database));

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString name = SyncEngine::recordName(shots[i].id());
        EXPECT_EQ(confirmed.contains(name), cases[i].confirmed);
        const std::optional<Screenshot> row
            = test::wait(harness.database->screenshot(shots[i].id(), std::nullopt));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->originalConfirmedOnServer, cases[i].confirmed);
    }
    // Two of the seven cases confirm: equal dates and no date on either side. The extra record has
    // an original but no row, so it would make this three if it were counted.
    EXPECT_EQ(confirmed.size(), 2);
    EXPECT_EQ(test::wait(SyncEngine::confirmOriginals({}, harness.database)), QStringList());
}

TEST(SyncEngineWiring, WithoutAContainerTheEngineIsBuiltAndReleased)
{
    SyncEngineHarness harness;
    SyncEngine::Dependencies deps = harness.dependencies();
    // Construction, a snapshot and destruction have to work with a null container; start is not
    // called here.
    deps.container = nullptr;
    auto engine = std::make_unique<SyncEngine>(deps);
    EXPECT_FALSE(test::wait(engine->snapshot()).engineRunning);
    engine.reset();
}

} // namespace
} // namespace tessaly
