/*
 * Checks how a thumbnail view picks its decode size, loads its picture and waits for a file that
 * is not there yet. The view tests share one fixture: writePng puts a picture into a temporary
 * folder, view builds the widget on the shared cache and clock, and showAndLoad shows it and waits
 * for its load. Because the cache lives as long as the fixture, a second view in the same test can
 * find what the first one loaded. Time in the file-wait test moves only when runWait advances the
 * manual clock.
 */
#include "tests/App/FileStoreTestSupport.h"
#include "../Persistence/AppDatabaseTestSupport.h"

#include "Core/ManualClock.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/FileStore/AsyncThumbnail.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QThreadPool>

#include <chrono>

namespace tessaly {
namespace {

using namespace tessaly::test;
using namespace std::chrono_literals;
using Inputs = AsyncThumbnail::Inputs;

class AsyncThumbnailTest : public ::testing::Test {
protected:
    // The local QFile closes when the function returns, so the PNG is complete on disk before a
    // view is given the path.
    QString writePng(const QString &name, int width, int height)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(width, height));
        return path;
    }
    std::unique_ptr<AsyncThumbnail> view(Inputs inputs)
    {
        auto thumbnail = std::make_unique<AsyncThumbnail>(m_cache, m_clock, std::move(inputs));
        thumbnail->resize(100, 100);
        // The callback captures the fixture, which outlives the views because each test holds them
        // as locals.
        thumbnail->onFirstThumbnail = [this] { ++m_firstThumbnails; };
        return thumbnail;
    }
    // Shows the view and lets its load run to the end.
    void showAndLoad(AsyncThumbnail &thumbnail)
    {
        thumbnail.show();
        test::wait(thumbnail.currentLoad());
    }

    QTemporaryDir m_dir;
    // Must stay declared before m_cache, whose initializer takes it: members are built in
    // declaration order.
    ManualClock m_clock;
    ThumbnailCache m_cache { m_clock, nullptr };
    int m_firstThumbnails = 0;
};

// The rows fit two formulas. The base size is points times the larger of scale and 2, the high
// size is points times 3, and both stop at 1200. So 110 points at scale 2 give 220 and 330, while
// 700 points would give 1400 and 2100 and both become 1200.
TEST(AsyncThumbnailSizesTest, BaseAndHighSizes)
{
    struct Case {
        double scale, points, base, high;
    };
    for (const Case &c : { Case { 1, 100, 200, 300 }, Case { 2, 600, 1200, 1200 }, Case { 3, 100, 300, 300 },
             Case { 2, 60, 120, 180 }, Case { 2, 110, 220, 330 }, Case { 3, 110, 330, 330 },
             Case { 2, 700, 1200, 1200 } }) {
        EXPECT_EQ(AsyncThumbnail::baseSize(c.scale, c.points), c.base);
        EXPECT_EQ(AsyncThumbnail::highSize(c.points), c.high);
    }
}

// A card with a blur redaction draws it from the pixels decoded for the display it is painted on:
// as many device pixels per point as the display has, at least two, never above 1200.
TEST_F(AsyncThumbnailTest, ARedactedCardIsDecodedForItsDisplaysPixelsPerPoint)
{
    // At 2000 pixels the picture is wider than the largest expected width, so the limit of 1200
    // comes from the loader and not from the source.
    const QString path = writePng(QStringLiteral("wide.png"), 2000, 1000);
    Screenshot shot = sampleScreenshot(7);
    shot.width = 2000;
    shot.height = 1000;
    shot.thumbnailPath = path;
    shot.annotations = std::vector<Stroke> { Stroke(QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.4, 0.4, 1 } },
        CodableColor {}, 1, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::blur) };
    struct Case {
        double scale, points;
        int width;
    };
    FeedThumbnailLoader loader(m_cache, m_clock);
    for (const Case &c : { Case { 1, 110, 220 }, Case { 2, 110, 220 }, Case { 3, 110, 330 }, Case { 2, 700, 1200 } }) {
        SCOPED_TRACE(testing::Message() << c.scale << "x, " << c.points << " pt");
        FeedThumbnailLoader::Lookup found;
        // lookup answers at once with a state, so it is asked again between event rounds until the
        // decode has finished.
        ASSERT_TRUE(processEventsUntil([&] {
            found = loader.lookup(shot, c.points, c.scale);
            return found.state != FeedThumbnailLoader::State::loading;
        }));
        ASSERT_EQ(found.state, FeedThumbnailLoader::State::ready);
        EXPECT_EQ(found.image.width(), c.width);
    }
}

TEST_F(AsyncThumbnailTest, TheIdentityTakesTheWholePointSizeAndTheRevision)
{
    // Rounding to the nearest point would split 100.2 and 100.7 into 100 and 101, change the
    // identity and cause a needless reload.
    auto thumbnail = view({ QStringLiteral("/p.jpg"), 100.2 });
    const AsyncThumbnail::TaskIdentity before = thumbnail->taskIdentity();
    thumbnail->setInputs({ QStringLiteral("/p.jpg"), 100.7 });
    EXPECT_EQ(thumbnail->taskIdentity(), before);
    Inputs revised { QStringLiteral("/p.jpg"), 100.7 };
    revised.revision = QDateTime::currentDateTimeUtc();
    thumbnail->setInputs(revised);
    EXPECT_NE(thumbnail->taskIdentity(), before);
}

TEST_F(AsyncThumbnailTest, ShowsThePlaceholderUntilThePrimaryThumbnailArrives)
{
    auto thumbnail = view({ writePng(QStringLiteral("t.png"), 400, 200), 100 });
    EXPECT_TRUE(thumbnail->isShowingPlaceholder());
    showAndLoad(*thumbnail);
    EXPECT_FALSE(thumbnail->isShowingPlaceholder());
    EXPECT_EQ(thumbnail->image().size(), QSize(200, 100)); // 2 pixels per point at scale 1
    EXPECT_EQ(m_firstThumbnails, 1);

    // A second view of the same path shows the cached image in its first frame.
    auto again = view({ thumbnail->inputs().path, 100 });
    // The second view was never shown, so its picture can only come from the cache the first load
    // filled.
    EXPECT_FALSE(again->isShowingPlaceholder());
}

TEST_F(AsyncThumbnailTest, TheFallbackIsUsedWithoutRecordingTheFirstThumbnail)
{
    // There is no primary path, so the fallback supplies the picture, yet the first-thumbnail
    // callback must stay silent.
    Inputs inputs { std::nullopt, 100 };
    inputs.fallbackPath = writePng(QStringLiteral("f.png"), 300, 300);
    auto thumbnail = view(inputs);
    showAndLoad(*thumbnail);
    EXPECT_EQ(thumbnail->image().size(), QSize(200, 200));
    EXPECT_EQ(m_firstThumbnails, 0);
}

TEST_F(AsyncThumbnailTest, NothingToLoadShowsThePlaceholder)
{
    Inputs inputs { m_dir.path() + QStringLiteral("/missing.jpg"), 100 };
    auto thumbnail = view(inputs);
    showAndLoad(*thumbnail);
    EXPECT_TRUE(thumbnail->isShowingPlaceholder());
}

TEST_F(AsyncThumbnailTest, TheOriginalUpgradesTheImageWhereTheScreenUsesMorePixels)
{
    // At scale 1 the base size is 200 and the high size 300, so a result of 300 proves that the
    // second stage replaced the first.
    Inputs inputs { writePng(QStringLiteral("thumb.png"), 400, 400), 100 };
    inputs.originalPath = writePng(QStringLiteral("original.png"), 1000, 1000);
    auto thumbnail = view(inputs);
    showAndLoad(*thumbnail);
    EXPECT_EQ(thumbnail->image().size(), QSize(300, 300)); // the high size at display scale 1
}

// Drives a file wait by hand: the pool's checks finish, then the clock moves 8 ms.
bool runWait(ManualClock &clock, const QString &path, std::chrono::milliseconds createAt)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto task = AsyncThumbnail::waitForFile(path, clock, cancelled);
    while (!task.isReady()) {
        // The check running on the pool has to finish and report back before time moves; otherwise
        // the clock could run past a check that has not answered.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        if (task.isReady())
            break;
        // The file appears in the first round at or after createAt. With a start of 0 and createAt
        // at 30 ms, the rounds see 0, 8, 16, 24 and 32, so it is created at 32 and found at 40.
        if (clock.elapsed() >= createAt && !QFile::exists(path)) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        }
        clock.advance(8ms);
    }
    return test::wait(task);
}

TEST_F(AsyncThumbnailTest, TheFileWaitChecksFiveTimesOverAbout120Milliseconds)
{
    const auto start = m_clock.elapsed();
    EXPECT_TRUE(runWait(m_clock, m_dir.path() + QStringLiteral("/soon.png"), start + 30ms));
    EXPECT_LE(m_clock.elapsed() - start, 48ms); // found at the third check (40 ms)
    const auto second = m_clock.elapsed();
    // Creation is set for 200 ms, after the wait has given up, so the last expectation also shows
    // that the wait ended before then.
    EXPECT_FALSE(runWait(m_clock, m_dir.path() + QStringLiteral("/late.png"), second + 200ms));
    EXPECT_GE(m_clock.elapsed() - second, 120ms);
    EXPECT_FALSE(QFile::exists(m_dir.path() + QStringLiteral("/late.png")));
}

} // namespace
} // namespace tessaly
