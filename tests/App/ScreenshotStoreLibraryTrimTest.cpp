/*
 * Drives runLibraryCleanup against a real database and checks which screenshots leave, in what
 * order, and what is reported meanwhile. The expected path is fixed: the excess oldest live rows
 * are handed off in chunks, then their search entries, files and rows are removed, and the
 * bulk-removal hooks fire last. A hand-off that falls short stops the run before any removal. The
 * tests share a fixture holding store, settings and database, a fake that records each handed-off
 * batch, and a log of progress values. Hooks and logs are attached before the clean-up starts,
 * since they see just what happens after that.
 */
#include "StoreLibraryLimitFakes.h"

#include "Core/Uuid.h"
#include "tessaly/FileStore/FileStore.h"

#include <QDir>
#include <QFile>

namespace tessaly::test {
namespace {

using Progress = ScreenshotStore::LibraryCleanupProgress;
using Phase = Progress::Phase;

// Keeps the progress values in the order they were signalled, with nullopt for "no clean-up
// running". The connected lambda holds this, so a log must stay at its address for as long as the
// store can still emit.
struct ProgressLog {
    std::vector<std::optional<Progress>> values;
    explicit ProgressLog(ScreenshotStore *store)
    {
        // The signal carries no value, so the current one is read from the store at the moment of
        // emission.
        QObject::connect(store, &ScreenshotStore::libraryCleanupProgressChanged, store,
            [this, store] { values.push_back(store->libraryCleanupProgress()); });
    }
};

// Puts the cap and its confirmation into the settings first and builds the store afterwards, so
// the new store starts with both in place.
void confirmLimit(StoreFixture &f, int64_t cap)
{
    f.settings->setLibraryCap(cap);
    f.settings->setLibraryCapConfirmed(true);
    f.makeStore();
}

// Counts without looking at isPrivate or trashedAt, so a private or trashed row counts as existing
// too.
bool rowExists(StoreFixture &f, const QUuid &id)
{
    return f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE id = '%1'").arg(uuidText(id))) == 1;
}

// Writes the screenshot's three files into the library folders, under names of its own.
void giveFiles(Screenshot &s, const FileStore &files)
{
    // The id in the base name keeps screenshots apart. Both thumbnails share a folder, where the
    // "-hi" suffix keeps the second from overwriting the first. The paths are set on the object,
    // so this has to run before the row is written.
    const QString base = QStringLiteral("Tessaly_limit_") + uuidText(s.id());
    s.originalPath = files.originalsURL() + QLatin1Char('/') + base + QStringLiteral(".png");
    s.thumbnailPath = files.thumbsURL() + QLatin1Char('/') + base + QStringLiteral(".jpg");
    s.hiThumbPath = files.thumbsURL() + QLatin1Char('/') + base + QStringLiteral("-hi.jpg");
    for (const QString &path : { *s.originalPath, *s.thumbnailPath, *s.hiThumbPath }) {
        QFile file(path);
        // ASSERT_TRUE returns from this helper alone, not from the calling test, and compiles here
        // because the helper returns void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("x");
    }
}

// 250 live rows, 71 to 320, against a cap of 200 leave an excess of 50, which is rows 71 to 120. A
// higher number means a newer screenshot, so 121 is the oldest one to stay.
TEST(ScreenshotStoreLibraryTrim, RemovesTheOldestLiveScreenshotsAfterHandingThemOff)
{
    StoreFixture f;
    confirmLimit(f, 200);
    FileStore files;
    f.makeStore([&](ScreenshotStore::Services &services) { services.fileStore = &files; });
    // The oldest rows of all are private or trashed: they neither count nor go.
    insertRange(f, 1, 30, Kind::privateRow);
    insertRange(f, 31, 70, Kind::trashed);
    std::vector<Screenshot> live;
    for (int n = 71; n <= 320; ++n) {
        Screenshot s = limitScreenshot(n);
        giveFiles(s, files);
        live.push_back(s);
    }
    live[0].syncState = Screenshot::SyncState::uploaded; // already in the cloud: no upload progress
    live[0].cloudRecordId = QStringLiteral("record-71");
    f.write([live](SqlConnection &c) {
        for (const auto &s : live)
            ScreenshotRow::insert(c, s);
    });
    // Two of these ids fall in the trimmed range and 300 does not, so the clean-up has to take out
    // the first two and leave the third.
    f.store->downloadArrivedIDs
        = { limitScreenshot(71).id(), limitScreenshot(72).id(), limitScreenshot(300).id() };
    RecordingHandOff handOff;
    handOff.install(f);
    std::vector<int64_t> uploadRemovals;
    std::vector<int64_t> downloadRemovals;
    f.store->hooks.onBulkRemoval = [&](int64_t n) { uploadRemovals.push_back(n); };
    f.store->hooks.onBulkRemovalDownloaded = [&](int64_t n) { downloadRemovals.push_back(n); };
    ProgressLog progress(f.store.get());

    EXPECT_TRUE(wait(f.store->runLibraryCleanup(200)));

    // Oldest first: the same order is expected of the hand-off and, as text, of the search-index
    // deletions below.
    const auto removed = idsOfRange(71, 120);
    EXPECT_EQ(handOff.allIds(), removed);
    // The whole list was handed off before anything was removed here.
    for (auto count : handOff.liveAtHandOff)
        EXPECT_EQ(count, 250);
    for (auto deletions : handOff.indexDeletionsAtHandOff)
        EXPECT_EQ(deletions, 0);
    EXPECT_EQ(liveCount(f), 200);
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE isPrivate = 1")), 30);
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE trashedAt IS NOT NULL")), 40);
    for (const auto &id : removed)
        EXPECT_FALSE(rowExists(f, id));
    EXPECT_TRUE(rowExists(f, limitScreenshot(121).id()));
    QStringList removedTexts;
    for (const auto &id : removed)
        removedTexts.append(uuidText(id));
    EXPECT_EQ(f.spotlight.deleted, removedTexts);
    for (size_t i = 0; i < live.size(); ++i) {
        // live[i] is screenshot 71 + i, so indexes 0 to 49 are the removed rows 71 to 120.
        const bool gone = i < 50;
        EXPECT_EQ(QFile::exists(*live[i].originalPath), !gone) << i;
        EXPECT_EQ(QFile::exists(*live[i].thumbnailPath), !gone) << i;
        EXPECT_EQ(QFile::exists(*live[i].hiThumbPath), !gone) << i;
    }
    // One call for the whole run, not one per row. 50 rows went, but 71 was already uploaded,
    // which leaves 49.
    EXPECT_EQ(uploadRemovals, std::vector<int64_t> { 49 });
    EXPECT_EQ(downloadRemovals, std::vector<int64_t> { 2 });
    EXPECT_EQ(f.store->downloadArrivedIDs, QSet<QUuid> { limitScreenshot(300).id() });
    // 50 rows fit into a single chunk, so both phases go straight from 0 to 50. The closing
    // nullopt tells listeners that the run is over.
    const std::vector<std::optional<Progress>> expected {
        Progress { Phase::index, 0, 50 },
        Progress { Phase::index, 50, 50 },
        Progress { Phase::local, 0, 50 },
        Progress { Phase::local, 50, 50 },
        Progress { Phase::cloudKit, 50, 50 },
        std::nullopt,
    };
    EXPECT_EQ(progress.values, expected);
    EXPECT_FALSE(f.store->isCleaningLibrary());
    EXPECT_FALSE(f.store->hasLibraryCleanupTask());
}

// 450 rows against 200 give an excess of 250, cut into chunks of 100, 100 and 50. The counts are
// running totals, so the last step goes from 200 to 250.
TEST(ScreenshotStoreLibraryTrim, ReportsProgressPerChunkOfAHundred)
{
    StoreFixture f;
    insertRange(f, 1, 450);
    RecordingHandOff handOff;
    handOff.install(f);
    ProgressLog progress(f.store.get());
    EXPECT_TRUE(wait(f.store->runLibraryCleanup(200)));
    ASSERT_EQ(handOff.batches.size(), 3u);
    EXPECT_EQ(handOff.batches[2].size(), 50u);
    const std::vector<std::optional<Progress>> expected {
        Progress { Phase::index, 0, 250 },
        Progress { Phase::index, 100, 250 },
        Progress { Phase::index, 200, 250 },
        Progress { Phase::index, 250, 250 },
        Progress { Phase::local, 0, 250 },
        Progress { Phase::local, 100, 250 },
        Progress { Phase::local, 200, 250 },
        Progress { Phase::local, 250, 250 },
        Progress { Phase::cloudKit, 250, 250 },
        std::nullopt,
    };
    EXPECT_EQ(progress.values, expected);
    EXPECT_EQ(liveCount(f), 200);
}

// One way for the hand-off to fall short: no hook at all, or a hook that records shortfall fewer
// than it was given. lastProgress is the value expected just before progress is cleared.
struct ShortHandOffCase {
    const char *name;
    bool hookSet;
    int64_t shortfall;
    Progress lastProgress;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of raw bytes.
void PrintTo(const ShortHandOffCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScreenshotStoreLibraryTrimHandOff : public ::testing::TestWithParam<ShortHandOffCase> { };

// 350 rows against 200 make 150 due for removal. Since the hand-off must be complete before
// anything is deleted, a shortfall leaves rows, search entries and the upload count untouched, and
// the result is false.
TEST_P(ScreenshotStoreLibraryTrimHandOff, KeepsEveryRowWhenTheHandOffFallsShort)
{
    const auto &c = GetParam();
    StoreFixture f;
    insertRange(f, 1, 350);
    RecordingHandOff handOff;
    handOff.shortfall = c.shortfall;
    if (c.hookSet)
        handOff.install(f);
    std::vector<int64_t> removals;
    f.store->hooks.onBulkRemoval = [&](int64_t n) { removals.push_back(n); };
    ProgressLog progress(f.store.get());

    EXPECT_FALSE(wait(f.store->runLibraryCleanup(200)));

    EXPECT_EQ(liveCount(f), 350);
    EXPECT_TRUE(f.spotlight.deleted.isEmpty());
    EXPECT_TRUE(removals.empty());
    // An assertion rather than an expectation, because the next two lines index into the vector.
    ASSERT_EQ(progress.values.size(), 2u);
    EXPECT_EQ(progress.values[0], c.lastProgress);
    EXPECT_EQ(progress.values[1], std::nullopt);
}

// The last argument turns each case name into part of the test name, so names must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenshotStoreLibraryTrimHandOff,
    ::testing::Values(ShortHandOffCase { "NoHook", false, 0, Progress { Phase::cloudKit, 0, 150 } },
        // The first chunk records 99 of 100: the trim stops there.
        ShortHandOffCase { "OneShort", true, 1, Progress { Phase::cloudKit, 99, 150 } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScreenshotStoreLibraryTrim, OfTwoEquallyOldScreenshotsTheGreaterIdGoes)
{
    StoreFixture f;
    // 199 rows plus the two below make 201, one too many. Both of those carry the creation date of
    // screenshot 1, older than the rest, so the id alone decides which one goes.
    insertRange(f, 3, 201);
    Screenshot smaller = limitScreenshot(1);
    Screenshot greater = limitScreenshot(2);
    greater.createdAt = smaller.createdAt;
    f.insert(smaller);
    f.insert(greater);
    RecordingHandOff handOff;
    handOff.install(f);
    EXPECT_TRUE(wait(f.store->runLibraryCleanup(200)));
    EXPECT_EQ(handOff.allIds(), std::vector<QUuid> { greater.id() });
    EXPECT_TRUE(rowExists(f, smaller.id()));
    EXPECT_FALSE(rowExists(f, greater.id()));
}

// A run with nothing to trim still succeeds and calls the start and finish hooks once each, but
// publishes no progress, not even a closing nullopt.
TEST(ScreenshotStoreLibraryTrim, NothingBeyondTheLimitFiresOnlyTheFramingHooks)
{
    StoreFixture f;
    insertRange(f, 1, 120);
    RecordingHandOff handOff;
    handOff.install(f);
    int willStart = 0;
    int didFinish = 0;
    int removals = 0;
    // The hook has to return a task, and co_return is what makes the lambda a coroutine. Its
    // captures are references to locals of the test, which must outlive the run.
    f.store->hooks.onLibraryCapTrimWillStart = [&]() -> QCoro::Task<> {
        ++willStart;
        co_return;
    };
    f.store->hooks.onLibraryCapTrimDidFinish = [&]() -> QCoro::Task<> {
        ++didFinish;
        co_return;
    };
    f.store->hooks.onBulkRemoval = [&](int64_t) { ++removals; };
    ProgressLog progress(f.store.get());
    // 150 is raised to 200; 120 live screenshots fit.
    EXPECT_TRUE(wait(f.store->runLibraryCleanup(150)));
    EXPECT_EQ(willStart, 1);
    EXPECT_EQ(didFinish, 1);
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(handOff.batches.empty());
    EXPECT_TRUE(progress.values.empty());
}

// A request that arrives mid-run does not start a second run beside the first. The first trims 300
// to 250, then the stricter cap takes 50 more, all between one start hook and one finish hook.
TEST(ScreenshotStoreLibraryTrim, ARequestDuringACleanUpFoldsIntoOneMoreTrim)
{
    StoreFixture f;
    insertRange(f, 1, 300);
    Gate gate;
    RecordingHandOff handOff;
    handOff.gate = &gate;
    handOff.install(f);
    int willStart = 0;
    int didFinish = 0;
    f.store->hooks.onLibraryCapTrimWillStart = [&]() -> QCoro::Task<> {
        ++willStart;
        co_return;
    };
    f.store->hooks.onLibraryCapTrimDidFinish = [&]() -> QCoro::Task<> {
        ++didFinish;
        co_return;
    };

    auto first = f.store->runLibraryCleanup(250);
    // The first batch has been recorded but its hand-off is held at the gate, so the clean-up is
    // certain to be under way when the second request comes.
    ASSERT_TRUE(processEventsUntil([&] { return handOff.batches.size() == 1; }));
    EXPECT_TRUE(f.store->isCleaningLibrary());
    auto second = f.store->runLibraryCleanup(200);
    // Must come before the waits: the first task cannot end while the gate is shut.
    gate.open();
    EXPECT_TRUE(wait(std::move(first)));
    EXPECT_TRUE(wait(std::move(second)));

    ASSERT_EQ(handOff.batches.size(), 2u);
    EXPECT_EQ(handOff.batches[0], idsOfRange(1, 50));
    EXPECT_EQ(handOff.batches[1], idsOfRange(51, 100));
    EXPECT_EQ(liveCount(f), 200);
    EXPECT_EQ(willStart, 1);
    EXPECT_EQ(didFinish, 1);
    EXPECT_FALSE(f.store->isCleaningLibrary());
}

// The hook runs after the rows are gone, so the library is already down to 200 although the result
// is false. The exception ends up in the log, and the busy state is cleared so that a later run
// can start.
TEST(ScreenshotStoreLibraryTrim, AThrowingRemovalHookEndsTheCleanUpAndTheNextOneRuns)
{
    StoreFixture f;
    insertRange(f, 1, 250);
    RecordingHandOff handOff;
    handOff.install(f);
    StoreLogCapture log;
    bool fail = true;
    f.store->hooks.onBulkRemoval = [&](int64_t) {
        if (fail)
            throw std::runtime_error("hook failed");
    };
    EXPECT_FALSE(wait(f.store->runLibraryCleanup(200)));
    EXPECT_TRUE(log.contains(QStringLiteral("library clean-up failed: ")));
    EXPECT_FALSE(f.store->isCleaningLibrary());
    EXPECT_FALSE(f.store->hasLibraryCleanupTask());
    EXPECT_EQ(liveCount(f), 200);
    fail = false;
    // Ten more rows make 210, which gives the second run something to trim and so a reason to call
    // the hook again.
    insertRange(f, 251, 260);
    EXPECT_TRUE(wait(f.store->runLibraryCleanup(200)));
    EXPECT_EQ(liveCount(f), 200);
    EXPECT_FALSE(f.store->isCleaningLibrary());
}

// 500 rows against 250 give the chunks 1 to 100, 101 to 200 and 201 to 250. One refused delete
// keeps its whole chunk, so 150 rows go and 350 stay.
TEST(ScreenshotStoreLibraryTrim, AChunkWhoseRowsCannotGoIsSkippedAndTheRestProceeds)
{
    StoreFixture f;
    insertRange(f, 1, 500);
    RecordingHandOff handOff;
    handOff.install(f);
    std::vector<int64_t> uploadRemovals;
    std::vector<int64_t> downloadRemovals;
    f.store->hooks.onBulkRemoval = [&](int64_t n) { uploadRemovals.push_back(n); };
    f.store->hooks.onBulkRemovalDownloaded = [&](int64_t n) { downloadRemovals.push_back(n); };
    // Screenshot 150 sits in the second of three chunks; its delete is refused.
    const QString blocked = uuidText(limitScreenshot(150).id());
    f.write([blocked](SqlConnection &c) {
        c.execute(QStringLiteral("CREATE TRIGGER keep_one BEFORE DELETE ON screenshot WHEN old.id = '%1' "
                                 "BEGIN SELECT RAISE(ABORT, 'kept'); END")
                      .arg(blocked));
    });

    EXPECT_FALSE(wait(f.store->runLibraryCleanup(250)));

    EXPECT_EQ(liveCount(f), 350);
    for (int n : { 1, 100, 201, 250 })
        EXPECT_FALSE(rowExists(f, limitScreenshot(n).id())) << n;
    // Both ends of the kept chunk, the refused row itself, and the first row that was never due.
    for (int n : { 101, 150, 200, 251 })
        EXPECT_TRUE(rowExists(f, limitScreenshot(n).id())) << n;
    // Its system-search entries were already gone.
    EXPECT_EQ(f.spotlight.deleted.size(), 250);
    // A run with a failed chunk reports no removals, not even for the 150 rows that did go.
    EXPECT_TRUE(uploadRemovals.empty());
    EXPECT_TRUE(downloadRemovals.empty());
}

// Without the table the excess cannot be determined, so the run fails before the first hand-off
// and leaves no busy state or progress behind.
TEST(ScreenshotStoreLibraryTrim, AnUnreadableLibraryTrimsNothing)
{
    StoreFixture f;
    insertRange(f, 1, 250);
    RecordingHandOff handOff;
    handOff.install(f);
    f.write([](SqlConnection &c) { c.execute(QStringLiteral("DROP TABLE screenshot")); });
    EXPECT_FALSE(wait(f.store->runLibraryCleanup(200)));
    EXPECT_TRUE(handOff.batches.empty());
    EXPECT_FALSE(f.store->isCleaningLibrary());
    EXPECT_FALSE(f.store->libraryCleanupProgress().has_value());
}

} // namespace
} // namespace tessaly::test
