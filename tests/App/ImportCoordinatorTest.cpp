// The import of the desktop's screenshots through the real library store and file store: the
// initial scan and the live watch, duplicates, the library-limit cutoff, a failed start and its
// restart, and the import of files the user chose.

#include "tests/App/ShellTestSupport.h"
#include "tests/App/StoreLibraryLimitFakes.h"
#include "tests/App/StoreTestSupport.h"
#include "tests/Ingestion/IngestionTestSupport.h"

#include "Ingestion/FolderWatcher.h"
#include "Ingestion/ScreenshotFolderError.h"
#include "Ingestion/ScreenshotFolderSource.h"
#include "Persistence/ScreenshotRow.h"
#include "Platform/Power/FakePowerStateSource.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Telemetry/TelemetryDefaults.h"
#include "Persistence/Sql/SqlStatement.h"
#include "tessaly/Import/ImportCoordinator.h"

#include <QPromise>
#include <QCoro/QCoroFuture>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace tessaly::test;

// Ingests that wait until the test lets each of them through, then go on with the real file
// store's ingest (or fail at once for the files named in `failing`), counting how many run at once.
struct HeldIngest {
    StoreFixture &f;
    bool enabled = false;
    QSet<QString> failing;
    QStringList calls; // file names in the order they came
    std::map<QString, std::shared_ptr<QPromise<void>>> gates;
    int running = 0;
    int most = 0;
    int returned = 0;

    QCoro::Task<FileStore::IngestOutcome> run(IngestedScreenshot item, Screenshot::Source source)
    {
        const QString name = QFileInfo(item.localId).fileName();
        calls << name;
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        gates[name] = gate;
        most = std::max(most, ++running);
        co_await gate->future();
        FileStore::IngestOutcome outcome = FileStore::IngestOutcome::failed;
        if (!failing.contains(name)) {
            auto ingesting = f.files->ingest(std::move(item), source, *f.store);
            outcome = co_await ingesting;
        }
        --running;
        ++returned;
        co_return outcome;
    }
    void release(const QString &name)
    {
        const auto gate = gates.find(name);
        if (gate != gates.end() && !gate->second->future().isFinished())
            gate->second->finish();
    }
    void releaseAll()
    {
        for (const QString &name : calls)
            release(name);
    }
};

class ImportCoordinatorTest : public ::testing::Test {
protected:
    ImportCoordinatorTest()
        : settings(dir.filePath(QStringLiteral("import.ini")), QSettings::IniFormat)
    {
        QDir(dir.path()).mkdir(QStringLiteral("Screenshots"));
        folder = dir.filePath(QStringLiteral("Screenshots"));
        ImportCoordinator::Dependencies deps;
        deps.store = f.store.get();
        deps.fileStore = f.files.get();
        deps.clock = &f.clock;
        deps.settings = &settings;
        deps.thermal = &thermal;
        deps.power = &power;
        deps.makeSource = [this]() -> std::unique_ptr<ScreenshotFileSource> {
            auto source = std::make_unique<ScreenshotFolderSource>(f.clock, settings);
            source->setDefaultFolders({ { folder, false } });
            lastSource = source.get();
            return source;
        };
        deps.ingest = [this](IngestedScreenshot item, Screenshot::Source source) {
            return held.enabled ? held.run(std::move(item), source) : f.files->ingest(std::move(item), source, *f.store);
        };
        coordinator = std::make_unique<ImportCoordinator>(deps);
        coordinator->setVisionIndexer(&indexer);
    }
    ~ImportCoordinatorTest() override
    {
        held.releaseAll();
        wait(coordinator->stop());
        wait(f.files->waitForBackgroundWork());
    }

    std::vector<Screenshot> rows()
    {
        return f.read([](SqlConnection &db) {
            SqlStatement statement = db.query(
                QStringLiteral("SELECT %1 FROM \"screenshot\" ORDER BY \"createdAt\"").arg(ScreenshotRow::selectList()));
            return ScreenshotRow::fetchAll(statement);
        });
    }
    int64_t rowCount() { return f.count(QStringLiteral("SELECT COUNT(*) FROM \"screenshot\"")); }
    void startAndFinishInitialScan()
    {
        wait(coordinator->start());
        ASSERT_TRUE(test::processEventsUntil([&] { return coordinator->initialScanComplete(); }));
        wait(f.files->waitForBackgroundWork());
    }

    // Six screenshots (writtenNames, sorted).
    void writeSixScreenshots()
    {
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("Screenshot %1.png").arg(i);
            writeFile(folder, name, png(24, 16, 50 + i));
            writtenNames << name;
        }
    }
    // The names of the stored rows' files, in the order the rows were stored.
    QStringList storedInOrder()
    {
        return f.read([](SqlConnection &db) {
            SqlStatement statement = db.query(QStringLiteral("SELECT \"sourceLocalId\" FROM \"screenshot\" ORDER BY rowid"));
            QStringList names;
            while (statement.step())
                names << QFileInfo(statement.text(0)).fileName();
            return names;
        });
    }
    int filesIn(const QString &path) { return int(QDir(path).entryList({ QStringLiteral("*.png") }, QDir::Files).size()); }

    QTemporaryDir dir;
    QString folder;
    StoreFixture f;
    QSettings settings;
    FakeThermalStateSource thermal;
    FakePowerStateSource power;
    test::shell::CallLog log;
    test::shell::FakeIndexer indexer { log };
    HeldIngest held { f };
    QStringList writtenNames;
    std::unique_ptr<ImportCoordinator> coordinator;
    ScreenshotFolderSource *lastSource = nullptr;
};

TEST_F(ImportCoordinatorTest, FilesInTheFolderAndAFileAddedWhileRunningBecomeRowsWithTheirSource)
{
    writeFile(folder, QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), png(40, 30, 1));
    writeFile(folder, QStringLiteral("phone.jpg"), jpegWithExif(30, 40, QByteArray("Apple"), QByteArray("iPhone 15")));
    writeFile(folder, QStringLiteral("watch.png"), png(396, 484, 3));

    startAndFinishInitialScan();
    ASSERT_EQ(rowCount(), 3);
    QMap<QString, Screenshot::Source> sources;
    for (const Screenshot &row : rows())
        sources.insert(QFileInfo(row.sourceLocalId).fileName(), row.source);
    EXPECT_EQ(sources.value(QStringLiteral("Screenshot from 2024-05-01 10-00-00.png")), Screenshot::Source::macos);
    EXPECT_EQ(sources.value(QStringLiteral("phone.jpg")), Screenshot::Source::iphone);
    EXPECT_EQ(sources.value(QStringLiteral("watch.png")), Screenshot::Source::watch);
    // The summary is written when the scan's completion runs, which may come a turn later.
    ASSERT_TRUE(test::processEventsUntil([&] { return bool(coordinator->lastImportSummary()); }));
    EXPECT_FALSE(coordinator->isImporting()) << "the completion closes the import window";
    EXPECT_EQ(coordinator->lastImportSummary()->newCount, 3);
    EXPECT_EQ(coordinator->lastImportSummary()->scannedCount, 3);
    EXPECT_EQ(coordinator->importPlanned(), 3);

    writeFile(folder, QStringLiteral("Screenshot from 2024-05-01 11-00-00.png"), png(50, 20, 4));
    // Other timers of the store share the clock: let time pass in quiet steps until the watcher
    // has seen the file, settled and the file store has taken it.
    ASSERT_TRUE(test::processEventsUntil([&] {
        f.clock.advance(FolderWatcher::quietTime);
        return rowCount() == 4;
    }));
    ASSERT_TRUE(test::processEventsUntil([&] { return !coordinator->isImporting(); }));
}

TEST_F(ImportCoordinatorTest, DuplicatesAreSkippedByDigestAndNothingInTheLibraryChanges)
{
    const QByteArray same = png(20, 20, 9);
    writeFile(folder, QStringLiteral("a.png"), same);
    writeFile(folder, QStringLiteral("copy of a.png"), same);
    writeFile(folder, QStringLiteral("notes.png"), QByteArray("not an image"));
    startAndFinishInitialScan();
    EXPECT_EQ(rowCount(), 1);
    const auto before = rows();

    // A restart with an empty cursor hands the same files over again; the store refuses them.
    ScreenshotFolderBackfillCursor(settings).reset();
    wait(coordinator->requestRestart());
    ASSERT_TRUE(test::processEventsUntil([&] { return coordinator->initialScanComplete(); }));
    wait(f.files->waitForBackgroundWork());
    const auto after = rows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id(), before[0].id());
    EXPECT_EQ(after[0].sha256, before[0].sha256);
}

TEST_F(ImportCoordinatorTest, FilesBeyondAConfirmedLibraryLimitAreNotRead)
{
    std::vector<Screenshot> newer;
    for (int n = 1; n <= 200; ++n) {
        Screenshot s = limitScreenshot(n);
        s.createdAt = QDateTime(QDate(2090, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60 * n);
        newer.push_back(s);
    }
    f.write([newer](SqlConnection &c) {
        for (const auto &s : newer)
            ScreenshotRow::insert(c, s);
    });
    f.store->setLibraryCapValue(200);
    f.store->setLibraryCapConfirmedValue(true);
    for (int i = 0; i < 3; ++i)
        writeFile(folder, QStringLiteral("old-%1.png").arg(i), png(8, 8, i));
    startAndFinishInitialScan();
    EXPECT_EQ(rowCount(), 200);
    EXPECT_EQ(coordinator->beyondLimitSkipped(), 3);
}

// An unconfirmed limit stops the scan as a confirmed one does, so the import asks about it: the
// folder's listing already shows it holds more than the limit, and the scan that then stops at
// the limit asks again with what it left (one question at a time).
TEST_F(ImportCoordinatorTest, AFolderBeyondAnUnconfirmedLimitAsksAndEachAnswerEndsTheImport)
{
    for (int n = 1; n <= 240; ++n)
        writeFile(folder, QStringLiteral("Screenshot %1.png").arg(n, 3, 10, QLatin1Char('0')),
            png(8, 8, n, { { QStringLiteral("Title"), QString::number(n) } }));
    f.store->setLibraryCapValue(200);
    f.store->setLibraryCapConfirmedValue(false);
    // The program's limit hook restarts the import.
    f.store->hooks.onLibraryCapChanged
        = [this](std::optional<int64_t>, bool) { return coordinator->requestRestart(); };
    startAndFinishInitialScan();
    ASSERT_EQ(f.store->pendingLibraryCapConfirmation(),
        (ScreenshotStore::PendingLibraryCapConfirmation { 200, 240 }));
    EXPECT_EQ(rowCount(), 200) << "without an answer the import keeps to the limit";

    // Cancel lifts the limit: the rest arrives, nothing twice.
    wait(f.store->cancelLibraryCapConfirmation());
    // The first scan's "complete" may still stand until the restarted one begins: wait for the rows.
    ASSERT_TRUE(test::processEventsUntil([&] { return rowCount() >= 240 && coordinator->initialScanComplete(); }));
    wait(f.files->waitForBackgroundWork());
    EXPECT_EQ(rowCount(), 240);
    EXPECT_EQ(f.store->libraryCap(), std::nullopt);
    EXPECT_FALSE(f.store->pendingLibraryCapConfirmation().has_value());
}

TEST_F(ImportCoordinatorTest, AFailedStartIsReportedAndARestartRecovers)
{
    writeFile(folder, QStringLiteral("shot.png"), png(12, 12, 5));
    const QString granted = dir.filePath(QStringLiteral("Granted"));
    ASSERT_TRUE(QDir().mkdir(granted));
    ASSERT_TRUE(coordinator->grantFolder(granted));
    ASSERT_TRUE(QDir().rename(granted, dir.filePath(QStringLiteral("Elsewhere"))));
    ASSERT_TRUE(QDir().mkdir(granted)); // another folder under the granted path

    wait(coordinator->start());
    EXPECT_TRUE(coordinator->started());
    EXPECT_TRUE(coordinator->authDenied());
    EXPECT_TRUE(coordinator->lastError());
    EXPECT_EQ(rowCount(), 0);

    coordinator->clearFolderGrant();
    wait(coordinator->requestRestart());
    ASSERT_TRUE(test::processEventsUntil([&] { return coordinator->initialScanComplete(); }));
    wait(f.files->waitForBackgroundWork());
    EXPECT_FALSE(coordinator->authDenied());
    EXPECT_FALSE(coordinator->lastError());
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(ImportCoordinatorTest, AFileOfAReplacedPassLandingLateLeavesTheNewPassItsWindowAndSummary)
{
    // As when the watched folder changes right after the first folder's file reached the
    // library: the first pass's handling of that file ends only after the restart.
    writeFile(folder, QStringLiteral("first.png"), png(30, 20, 41));
    wait(coordinator->start());
    ASSERT_TRUE(test::processEventsUntil([&] { return rowCount() == 1; }));
    writeFile(folder, QStringLiteral("second.png"), png(31, 20, 42));
    wait(coordinator->requestRestart());

    ASSERT_TRUE(test::processEventsUntil([&] { return coordinator->initialScanComplete(); }));
    wait(f.files->waitForBackgroundWork());
    EXPECT_EQ(rowCount(), 2);
    ASSERT_TRUE(test::processEventsUntil([&] { return bool(coordinator->lastImportSummary()); }))
        << "the new pass opened its window and leaves its summary";
    EXPECT_EQ(coordinator->lastImportSummary()->newCount, 1);
    EXPECT_FALSE(coordinator->isImporting());
    EXPECT_EQ(f.store->activeCoalescingSessions(), 0);
}

TEST_F(ImportCoordinatorTest, ImportedFilesAreCountedAsNewDuplicateOrFailed)
{
    QTemporaryDir chosen;
    const QString a = writeFile(chosen.path(), QStringLiteral("a.png"), png(16, 16, 1));
    const QString b = writeFile(chosen.path(), QStringLiteral("b.jpg"), encodedImage(16, 16, "jpg", 2));
    const QString again = writeFile(chosen.path(), QStringLiteral("a again.png"), png(16, 16, 1));
    const QString text = writeFile(chosen.path(), QStringLiteral("shot.png"), QByteArray("plain text"));
    const QByteArray whole = png(64, 64, 3);
    const QString cut = writeFile(chosen.path(), QStringLiteral("cut.png"), whole.left(whole.size() / 2));
    QDir(chosen.path()).mkdir(QStringLiteral("Screens"));

    EXPECT_EQ(wait(coordinator->importFiles({})).newCount, 0);
    const auto counts = wait(coordinator->importFiles({ QUrl::fromLocalFile(a), QUrl::fromLocalFile(b),
        QUrl::fromLocalFile(again), QUrl::fromLocalFile(text), QUrl::fromLocalFile(cut),
        QUrl::fromLocalFile(chosen.filePath(QStringLiteral("Screens"))),
        QUrl::fromLocalFile(chosen.filePath(QStringLiteral("missing.png"))) }));
    wait(f.files->waitForBackgroundWork());
    EXPECT_EQ(counts.newCount, 2);
    EXPECT_EQ(counts.duplicates, 1);
    EXPECT_EQ(counts.failures, 4);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto &row : stored)
        EXPECT_TRUE(row.sourceLocalId.startsWith(QStringLiteral("file:")));
}

// ---- files taken several at a time -------------------------------------------------------------

struct InFlightCase {
    const char *name;
    int failingIndex; // the file (in scan order) whose ingest fails; -1 for none
};

class ImportInFlightTest : public ImportCoordinatorTest, public ::testing::WithParamInterface<InFlightCase> { };

TEST_P(ImportInFlightTest, FilesTakenTogetherStoreAndCountInTheOrderTheyCame)
{
    writeSixScreenshots();
    held.enabled = true;
    // Every progress the interface is shown, beside the files whose ingest had returned by then.
    QList<std::pair<int, int>> shown;
    QObject watching;
    QObject::connect(coordinator.get(), &ImportCoordinator::progressChanged, &watching, [&] {
        if (coordinator->importScanned() > 0 && (shown.isEmpty() || shown.back().first != coordinator->importScanned()))
            shown.append({ coordinator->importScanned(), held.returned });
    });
    wait(coordinator->start());
    const int window = ScreenshotFolderSource::deliveryWindow;
    ASSERT_TRUE(test::processEventsUntil([&] { return held.calls.size() == window; }));
    const QStringList first = held.calls;
    const int failing = GetParam().failingIndex;
    if (failing >= 0)
        held.failing.insert(first[failing]);

    // The later files of the window finish their files first; their rows wait for the first's.
    for (int i = window - 1; i >= 1; --i)
        held.release(first[i]);
    const int expectedOriginals = int(std::count_if(
        first.begin() + 1, first.end(), [&](const QString &name) { return !held.failing.contains(name); }));
    ASSERT_TRUE(test::processEventsUntil([&] { return filesIn(f.files->originalsURL()) >= expectedOriginals; }));
    EXPECT_EQ(rowCount(), 0) << "no row before the first file's";
    EXPECT_EQ(coordinator->importScanned(), 0);

    // Then everything as it comes, the clock moving so that the progress is mirrored.
    ASSERT_TRUE(test::processEventsUntil([&] {
        f.clock.advance(ImportCoordinator::mirrorInterval);
        held.releaseAll();
        return coordinator->initialScanComplete();
    }));
    wait(f.files->waitForBackgroundWork());
    EXPECT_EQ(held.most, window) << "never more at once than the window";
    QStringList sorted = held.calls;
    sorted.sort();
    EXPECT_EQ(sorted, writtenNames) << "each file once";
    QStringList expectedRows = held.calls;
    if (failing >= 0)
        expectedRows.removeAt(failing);
    EXPECT_EQ(storedInOrder(), expectedRows) << "rows stored in the order the files came";
    ASSERT_FALSE(shown.isEmpty());
    for (const auto &[scanned, returned] : shown)
        EXPECT_LE(scanned, returned) << "the progress never counts a file still being taken";
    ASSERT_TRUE(test::processEventsUntil([&] { return bool(coordinator->lastImportSummary()); }));
    EXPECT_EQ(coordinator->lastImportSummary()->scannedCount, 6);
    EXPECT_EQ(coordinator->lastImportSummary()->newCount, expectedRows.size());
    EXPECT_EQ(coordinator->importScanned(), 6);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportInFlightTest,
    ::testing::Values(InFlightCase { "allStored", -1 }, InFlightCase { "oneInTheWindowFails", 1 },
        InFlightCase { "theFirstFails", 0 }),
    [](const ::testing::TestParamInfo<InFlightCase> &info) { return std::string(info.param.name); });

TEST_F(ImportCoordinatorTest, AStopWhileFilesAreInFlightLeavesWholeRowsAndARestartTakesTheRestOnce)
{
    writeSixScreenshots();
    held.enabled = true;
    wait(coordinator->start());
    const int window = ScreenshotFolderSource::deliveryWindow;
    ASSERT_TRUE(test::processEventsUntil([&] { return held.calls.size() == window; }));
    held.release(held.calls[1]);
    ASSERT_TRUE(test::processEventsUntil([&] { return filesIn(f.files->originalsURL()) >= 1; }));

    wait(coordinator->stop());
    held.releaseAll();
    ASSERT_TRUE(test::processEventsUntil([&] { return held.returned == window; }));
    wait(f.files->waitForBackgroundWork());
    EXPECT_EQ(held.calls.size(), window) << "nothing more is handed over after the stop";
    // What was in flight is stored whole: each row with its original and thumbnail, and no file
    // that no row names.
    const std::vector<Screenshot> stored = rows();
    EXPECT_EQ(int(stored.size()), window);
    for (const Screenshot &row : stored) {
        ASSERT_TRUE(row.originalPath && row.thumbnailPath);
        EXPECT_TRUE(QFile::exists(QDir(f.files->originalsURL()).filePath(QFileInfo(*row.originalPath).fileName())));
        EXPECT_TRUE(QFile::exists(QDir(f.files->thumbsURL()).filePath(QFileInfo(*row.thumbnailPath).fileName())));
    }
    EXPECT_EQ(filesIn(f.files->originalsURL()), window);

    // A new start takes the rest; what the stopped one stored is not stored twice.
    held.enabled = false;
    wait(coordinator->requestRestart());
    ASSERT_TRUE(test::processEventsUntil([&] { return coordinator->initialScanComplete(); }));
    wait(f.files->waitForBackgroundWork());
    QStringList all = storedInOrder();
    all.sort();
    EXPECT_EQ(all, writtenNames);
    EXPECT_EQ(filesIn(f.files->originalsURL()), 6);
}

// ---- pacing by the machine's state ---------------------------------------------------------------

struct PacingCase {
    const char *name;
    ThermalState thermal;
    PowerState power;
    bool held; // each file waits the warm pause
};

class ImportPacingTest : public ImportCoordinatorTest, public ::testing::WithParamInterface<PacingCase> { };

TEST_P(ImportPacingTest, EachFileWaitsTheWarmPauseWhileTheMachineIsWarmOrSavesEnergy)
{
    thermal.setStateSilently(GetParam().thermal);
    power.setState(GetParam().power);
    writeFile(folder, QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), png(20, 10, 1));
    wait(coordinator->start());
    if (!GetParam().held) {
        // Nothing moves the manual clock: the file must go through without any pause.
        ASSERT_TRUE(test::processEventsUntil([&] { return rowCount() == 1; }));
        return;
    }
    // The manual clock moves in steps of 50 ms; the file cannot arrive before the pause passed.
    std::chrono::milliseconds advanced { 0 };
    ASSERT_TRUE(test::processEventsUntil([&] {
        if (rowCount() == 1)
            return true;
        f.clock.advance(std::chrono::milliseconds(50));
        advanced += std::chrono::milliseconds(50);
        return false;
    }));
    EXPECT_GE(advanced, ImportCoordinator::warmPause);
}

INSTANTIATE_TEST_SUITE_P(States, ImportPacingTest,
    ::testing::Values(PacingCase { "nominalOnMains", ThermalState::nominal, PowerState { false, false }, false },
        PacingCase { "nominalPowerUnknown", ThermalState::nominal, PowerState {}, false },
        PacingCase { "fair", ThermalState::fair, PowerState { false, false }, true },
        PacingCase { "onBattery", ThermalState::nominal, PowerState { true, false }, true },
        PacingCase { "powerSaver", ThermalState::nominal, PowerState { false, true }, true }),
    [](const ::testing::TestParamInfo<PacingCase> &info) { return std::string(info.param.name); });

TEST_F(ImportCoordinatorTest, ASeriousThermalStateHoldsTheNextFileUntilTheStateChanges)
{
    thermal.setStateSilently(ThermalState::serious);
    writeFile(folder, QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), png(20, 10, 1));
    wait(coordinator->start());
    ASSERT_TRUE(test::processEventsUntil([&] { return coordinator->importPlanned() == 1; }));
    for (int step = 0; step < 40; ++step) {
        f.clock.advance(std::chrono::milliseconds(100));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(rowCount(), 0) << "held while the machine runs hot";

    thermal.setState(ThermalState::critical); // still hot: a notice alone lets nothing through
    for (int step = 0; step < 10; ++step)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(rowCount(), 0);

    thermal.setState(ThermalState::nominal);
    ASSERT_TRUE(test::processEventsUntil([&] { return rowCount() == 1; }));
}

TEST_F(ImportCoordinatorTest, InLowPowerModeTheInitialScanStartsNoLaunchBackfill)
{
    power.setState(PowerState { true, true });
    writeFile(folder, QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), png(20, 10, 1));
    wait(coordinator->start());
    ASSERT_TRUE(test::processEventsUntil([&] {
        f.clock.advance(std::chrono::milliseconds(50));
        return bool(coordinator->lastImportSummary());
    }));
    EXPECT_FALSE(log.contains(QStringLiteral("indexer.backfill(0)")));

    // Back on mains power the next initial scan starts one.
    power.setState(PowerState { false, false });
    writeFile(folder, QStringLiteral("Screenshot from 2024-05-01 10-00-01.png"), png(20, 10, 2));
    wait(coordinator->requestRestart());
    ASSERT_TRUE(test::processEventsUntil([&] { return log.contains(QStringLiteral("indexer.backfill(0)")); }));
}

TEST_F(ImportCoordinatorTest, TheFirstNewScreenshotOfAnInitialScanMarksTheFirstCaptureMilestone)
{
    const QString key = QStringLiteral("telemetry.firstValueReached.first_capture");
    TelemetryDefaults::open()->remove(key);
    startAndFinishInitialScan(); // an empty folder: nothing new
    EXPECT_FALSE(TelemetryDefaults::open()->value(key).toBool());

    writeFile(folder, QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), png(20, 10, 1));
    wait(coordinator->requestRestart());
    ASSERT_TRUE(test::processEventsUntil([&] { return bool(coordinator->lastImportSummary()); }));
    EXPECT_EQ(coordinator->lastImportSummary()->newCount, 1);
    EXPECT_TRUE(TelemetryDefaults::open()->value(key).toBool());
}

} // namespace
} // namespace tessaly
