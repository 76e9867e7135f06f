// Originals on demand: local copies first, one download per screenshot however many ask, at most
// three fetches, and no wait longer than 10 s.

#include "tests/Sync/OriginalsTestSupport.h"
#include "tests/Sync/SyncNodePictures.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;
using Probe = SyncEngineTestProbe<OriginalsTag>;

namespace {

// Gives the path where the tests expect the original of a record name. They compare it as exact
// text with what the engine returns, stores in the row and reports, so a change to the folder, the
// name or the suffix in the engine shows up here.
QString originalOf(const QString &name)
{
    return AppFileLocations::originalsDirectory() + u'/' + name + QStringLiteral(".png");
}

TEST(OriginalsOnDemand, ConcurrentRequestsMakeOneDownloadAndGetTheSameFile)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    const QString name = SyncEngine::recordName(shot.id());
    f.insert({ shot });
    f.plantRecord(name, f.assetFile(QStringLiteral("a.png")));
    // The first fetch waits on the clock, so the second request finds it running.
    f.service.faults.failNext(CloudCall::fetchRecord, CloudFault::delayed(1s));

    // QCoro tasks start when they are called, so both requests are under way before either is
    // waited for.
    QCoro::Task<std::optional<QString>> first = f.engine->fetchOriginalIfNeeded(shot);
    QCoro::Task<std::optional<QString>> second = f.engine->fetchOriginalIfNeeded(shot);
    // The probe gives -1 while no download of this name is running, and it counts the callers that
    // joined, not the one that started it. A value of 1 therefore means the second request has
    // found the first. Moving the clock before that could let the first download end, and the
    // second request would then prove nothing about sharing.
    ASSERT_TRUE(processEventsUntil([&] { return Probe::joinedCallers(*f.engine, name) == 1; }));
    f.clock.advance(1s);
    const std::optional<QString> a = wait(first);
    const std::optional<QString> b = wait(second);

    EXPECT_EQ(f.fetches(), 1);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, originalOf(name));
    EXPECT_EQ(b, a);
    EXPECT_TRUE(QFileInfo(*a).isFile());
    EXPECT_EQ(Probe::fetchTasks(*f.engine), 0);
    EXPECT_EQ(f.row(shot.id())->originalPath, originalOf(name)) << "the row records the file";
    std::lock_guard lock(f.reports.mutex);
    // Two callers got the file, but the callback fires once per download, not once per caller.
    ASSERT_EQ(f.reports.fetched.size(), 1u);
    EXPECT_EQ(std::get<0>(f.reports.fetched[0]), shot.id());
    EXPECT_EQ(std::get<1>(f.reports.fetched[0]), originalOf(name));
}

// How the fetch of the record goes, and what the download makes of it.
struct FetchCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and each name must be unique.
    const char *name;
    // Fetches beyond the end of this list reach the in-memory database. Two faults and three
    // fetches, for example, mean that the third fetch gets a real answer.
    std::vector<CloudFault> faults; // for the first fetches, in order
    // Read only when the record exists. False plants a record that has a width but no original.
    bool recordHasOriginal;
    bool recordExists;
    int fetches;
    // The sum of all waits on the manual clock, not the longest single one.
    int secondsWaited;
    bool downloaded;
};

class OriginalsFetchTable : public ::testing::TestWithParam<FetchCase> { };

// Each row of the table sets up the server and its faults, runs one request, and then checks the
// result in four places: the returned path, the file on disk, the row, and the engine's table of
// running downloads.
TEST_P(OriginalsFetchTable, TriesAtMostThreeTimesAndNeverWaitsOverTenSeconds)
{
    const FetchCase &c = GetParam();
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    const QString name = SyncEngine::recordName(shot.id());
    f.insert({ shot });
    if (c.recordExists)
        f.plantRecord(name, c.recordHasOriginal ? std::optional(f.assetFile(QStringLiteral("a.png"))) : std::nullopt);
    for (const CloudFault &fault : c.faults)
        f.service.faults.failNext(CloudCall::fetchRecord, fault);

    // The clock moves on a second at a time, and only while something is pending on it, so a wait
    // of ten seconds costs no real time and is counted as exactly 10.
    const auto [path, waited] = f.runWithClock(f.engine->fetchOriginalIfNeeded(shot));

    EXPECT_EQ(f.fetches(), c.fetches);
    EXPECT_EQ(waited.count(), c.secondsWaited);
    EXPECT_EQ(path.has_value(), c.downloaded);
    EXPECT_EQ(QFileInfo::exists(originalOf(name)), c.downloaded);
    EXPECT_EQ(f.row(shot.id())->originalPath.has_value(), c.downloaded);
    // The entry must go after a failure as well as after a success, since later requests for the
    // same name look it up to find a running download.
    EXPECT_EQ(Probe::fetchTasks(*f.engine), 0);
}

CloudFault failing(CloudErrorCode code)
{
    return CloudFault::failing(code);
}

// The limit applies to each wait and is a cut-off, not a cap: a suggested 10 seconds is waited in
// full and followed by a second fetch, while 11 ends the download at once with 0 seconds waited.
// No wait follows the last fetch. Three network failures cost the same 10 seconds as two, and a
// record without its original waits 1 + 2 = 3 seconds over three fetches.
INSTANTIATE_TEST_SUITE_P(Cases, OriginalsFetchTable,
    ::testing::Values(
        // name, faults, has original, record exists, fetches, seconds waited, downloaded
        FetchCase { "firstFetchDownloads", {}, true, true, 1, 0, true },
        FetchCase { "missingRecord", {}, true, false, 1, 0, false },
        FetchCase { "notAuthenticated", { failing(CloudErrorCode::notAuthenticated) }, true, true, 1, 0, false },
        FetchCase { "quotaExceededSuggestsAnHour", { failing(CloudErrorCode::quotaExceeded) }, true, true, 1, 0, false },
        FetchCase { "retryAfterElevenSeconds",
            { CloudFault::retryAfter(CloudErrorCode::requestRateLimited, 11) }, true, true, 1, 0, false },
        FetchCase { "retryAfterTenSecondsIsWaited",
            { CloudFault::retryAfter(CloudErrorCode::requestRateLimited, 10) }, true, true, 2, 10, true },
        FetchCase { "networkFailureTwiceThenDownloads",
            { failing(CloudErrorCode::networkFailure), failing(CloudErrorCode::networkFailure) }, true, true, 3, 10,
            true },
        FetchCase { "networkFailureThreeTimes",
            { failing(CloudErrorCode::networkFailure), failing(CloudErrorCode::networkFailure),
                failing(CloudErrorCode::networkFailure) },
            true, true, 3, 10, false },
        FetchCase { "zoneNotFoundIsRetriedAtOnce",
            { failing(CloudErrorCode::zoneNotFound), failing(CloudErrorCode::zoneNotFound),
                failing(CloudErrorCode::zoneNotFound) },
            true, true, 3, 0, false },
        FetchCase { "recordWithoutOriginalWaitsOneThenTwoSeconds", {}, false, true, 3, 3, false }),
    [](const ::testing::TestParamInfo<FetchCase> &info) { return std::string(info.param.name); });

// No row is inserted and no record is planted, so the answer can come only from the local file.
// Its content is not a picture, which shows that being there is enough.
TEST(OriginalsOnDemand, APresentOriginalIsReturnedWithoutAsking)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    const QString name = SyncEngine::recordName(shot.id());
    f.libraryFile(originalOf(name));
    shot.originalPath = originalOf(name);
    EXPECT_EQ(wait(f.engine->fetchOriginalIfNeeded(shot)), originalOf(name));
    EXPECT_EQ(f.fetches(), 0);
}

// Neither the caller's copy nor the row knows a path here. The engine has to look where the
// download would have gone, then write that path to the row and report it as it would a fetched
// original.
TEST(OriginalsOnDemand, AFileAlreadyInPlaceHealsTheRowWithoutADownload)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    const QString name = SyncEngine::recordName(shot.id());
    f.insert({ shot });
    f.libraryFile(originalOf(name));

    EXPECT_EQ(wait(f.engine->fetchOriginalIfNeeded(shot)), originalOf(name));
    EXPECT_EQ(f.fetches(), 0);
    EXPECT_EQ(f.row(shot.id())->originalPath, originalOf(name));
    std::lock_guard lock(f.reports.mutex);
    ASSERT_EQ(f.reports.fetched.size(), 1u);
    EXPECT_EQ(std::get<2>(f.reports.fetched[0]), std::nullopt) << "no hi-thumb is there";
}

TEST(OriginalsOnDemand, TheRecordNameComesFromTheStoredRecordId)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The files will be named after this other record name, which the cleanup set up by remoteShot
    // does not cover.
    f.expectFilesOf(other);
    shot.cloudRecordId = other;
    f.insert({ shot });
    f.plantRecord(other, f.assetFile(QStringLiteral("a.png")));

    EXPECT_EQ(wait(f.engine->fetchOriginalIfNeeded(shot)), originalOf(other));
    EXPECT_EQ(f.row(shot.id())->originalPath, originalOf(other)) << "the row is still found by its id";
}

// The record name becomes part of a path, and this one would put the file one folder above the
// originals. It is refused before the cloud is asked, hence no fetch at all.
TEST(OriginalsOnDemand, ARecordNameThatIsNoFileNameIsNeverFetched)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    shot.cloudRecordId = QStringLiteral("../escape");
    f.insert({ shot });
    EXPECT_EQ(wait(f.engine->fetchOriginalIfNeeded(shot)), std::nullopt);
    EXPECT_EQ(f.fetches(), 0);
    EXPECT_FALSE(QFileInfo::exists(AppFileLocations::originalsDirectory() + QStringLiteral("/../escape.png")));
}

TEST(OriginalsOnDemand, AnOriginalThatIsNoImageIsKeptWithoutAHiThumb)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    const QString name = SyncEngine::recordName(shot.id());
    f.insert({ shot });
    const QString garbage = f.dir.filePath(QStringLiteral("garbage.png"));
    {
        // The inner block closes the file, so its bytes are on disk before the engine copies it as
        // the asset.
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image at all");
    }
    f.plantRecord(name, garbage);

    // The download succeeds whatever the bytes are. Only the hi-thumb depends on reading them as a
    // picture.
    EXPECT_EQ(wait(f.engine->fetchOriginalIfNeeded(shot)), originalOf(name));
    const std::optional<Screenshot> row = f.row(shot.id());
    EXPECT_EQ(row->originalPath, originalOf(name));
    EXPECT_EQ(row->hiThumbPath, std::nullopt);
    std::lock_guard lock(f.reports.mutex);
    ASSERT_EQ(f.reports.fetched.size(), 1u);
    EXPECT_EQ(std::get<2>(f.reports.fetched[0]), std::nullopt);
}

// The hi-thumb made with a downloaded original (on demand, or by the prefetch after the cache
// purge took the original) has the row's redaction burnt in: the row's as it stands, not the
// caller's older copy of it.
TEST(OriginalsOnDemand, TheHiThumbOfADownloadedOriginalHasTheRowsRedactionBurntIn)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    const QString name = SyncEngine::recordName(shot.id());
    f.expectFilesOf(name);
    shot.width = 640;
    shot.height = 400;
    f.insert({ shot });
    const QRectF band = texturedBand;
    const Stroke redaction(QUuid::createUuid(),
        { { band.left(), band.top(), 1 }, { band.right(), band.bottom(), 1 } }, CodableColor { 0, 0, 0, 1 },
        4, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
    // The stroke goes into the row alone. The shot handed to the engine below still has no
    // annotations, so a hi-thumb made from the caller's copy would show the band.
    wait(f.database->dbWriter().write([id = shot.id(),
                                          text = QString::fromUtf8(encodeStrokesJSON({ redaction }).value())](
                                          SqlConnection &db) {
        return db.execute(QStringLiteral("UPDATE screenshot SET annotationsJSON = ? WHERE id = ?"), text, id);
    }));
    const QString textured = f.dir.filePath(QStringLiteral("textured.png"));
    ASSERT_TRUE(texturedPicture(4).save(textured, "PNG"));
    f.plantRecord(name, textured);

    EXPECT_EQ(wait(f.engine->fetchOriginalIfNeeded(shot)), originalOf(name));
    const std::optional<Screenshot> row = f.row(shot.id());
    ASSERT_TRUE(row && row->hiThumbPath);
    EXPECT_LT(bandSpread(*row->hiThumbPath), redactedSpread);
    // A negative value would pass the upper bound too, so both bounds are needed.
    EXPECT_GE(bandSpread(*row->hiThumbPath), 0);
    // The redaction belongs to the hi-thumb only, and the stored original keeps its pixels.
    EXPECT_GT(bandSpread(*row->originalPath), texturedSpread);
}

TEST(OriginalsOnDemand, WithoutACloudNothingIsFetched)
{
    // The change is applied before the engine is built, so this engine never has a container.
    OriginalsFixture f([](SyncEngine::Dependencies &deps) { deps.container = nullptr; });
    Screenshot shot = f.remoteShot();
    f.insert({ shot });
    EXPECT_EQ(wait(f.engine->fetchOriginalIfNeeded(shot)), std::nullopt);
}

} // namespace
