// The telemetry the thumbnails report on their own: the breadcrumb of a full image decode and
// the launch phase of the first thumbnail.

#include "tests/support/TaskWait.h"
#include "tests/App/FileStoreTestSupport.h"
#include "tests/App/StoreTrashFakes.h"

#include "Core/ManualClock.h"
#include "Telemetry/LaunchTimingTracker.h"
#include "tessaly/FileStore/AsyncThumbnail.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <QCoro/QCoroTask>
#include <QFile>

namespace tessaly::test {
namespace {

// Each test gets its own analytics capture and temporary directory, so the calls counted in one
// test don't include those of another.
class ThumbnailTelemetryTest : public ::testing::Test {
protected:
    // Returns the path of a new 400 by 200 PNG. The file is closed when `file` goes out of scope,
    // so the bytes are on disk before a caller decodes them.
    QString writePng(const QString &name)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(400, 200));
        return path;
    }

    AnalyticsCapture analytics;
    QTemporaryDir m_dir;
};

TEST_F(ThumbnailTelemetryTest, AFullImageDecodeLeavesAMemoryBreadcrumb)
{
    const QImage image
        = test::wait(ThumbnailCache::sharedImage(writePng(QStringLiteral("full.png")), TaskPriority::userInitiated, 3000));
    ASSERT_FALSE(image.isNull());
    const QStringList calls = analytics.errorCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("breadcrumb:memory:full image decode, footprint_mb=")))
        << calls[0].toStdString();
    // The expected prefix itself ends in `=`, so a breadcrumb with a blank footprint would pass
    // the check above; this one demands something after the sign.
    EXPECT_FALSE(calls[0].endsWith(QLatin1Char('='))) << calls[0].toStdString();
}

TEST_F(ThumbnailTelemetryTest, TheFirstThumbnailOfTheLaunchIsALaunchPhase)
{
    ManualClock clock;
    ThumbnailCache cache { clock, nullptr };
    // The tracker's state is static and outlives a test, so it is cleared before the launch start
    // is marked and again at the end.
    LaunchTimingTracker::resetForTesting();
    LaunchTimingTracker::markLaunchStart(clock.now());
    clock.advance(std::chrono::milliseconds(300));

    const QString path = writePng(QStringLiteral("t.png"));
    // Two separate widgets load the same picture, and each load is waited for; the second one must
    // add no event.
    for (int i = 0; i < 2; ++i) {
        AsyncThumbnail thumbnail(cache, clock, { path, 100 });
        thumbnail.resize(100, 100);
        thumbnail.show();
        test::wait(thumbnail.currentLoad());
    }
    const auto events = analytics.events(QStringLiteral("launch_timing"));
    ASSERT_EQ(events.size(), 1); // once per launch
    EXPECT_EQ(events[0].value(QStringLiteral("phase")), QStringLiteral("first_thumbnail"));
    LaunchTimingTracker::resetForTesting();
}

} // namespace
} // namespace tessaly::test
