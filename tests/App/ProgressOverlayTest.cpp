// The activity overlay and the bottom-bar registry: shown only while an original downloads and no
// search is active, fading over 0.25 s on the manual clock (at once with reduced motion), lifted
// above the tallest registered bar, never taking clicks.

#include "Core/ManualClock.h"
#include "Platform/Appearance/FakeMotionPreferenceSource.h"
#include "ShellTestSupport.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/ActivityOverlay.h"
#include "tessaly/Progress/BottomActionBarMetrics.h"

#include <QLabel>
#include <QSignalSpy>

using namespace tessaly;
using namespace tessaly::test::shell;
using namespace std::chrono_literals;

namespace {

// Shows the activity overlay over a real activity centre and bar registry, with time and the
// motion preference under the test's control. A test changes the centre or the registry and reads
// the overlay's opacity, text or lift; a running fade moves on only with the clock. The overlay
// holds pointers to other members, so it is declared last and destroyed first.
struct OverlayFixture {
    explicit OverlayFixture(bool reduce = false)
        : settings(settingsFile.make())
        , center(settings.get())
        , motion(reduce)
        , overlay({ &center, &metrics, &clock, &motion })
    {
        overlay.show();
    }
    TemporarySettings settingsFile;
    std::unique_ptr<AppSettings> settings;
    ActivityCenter center;
    BottomActionBarMetrics metrics;
    ManualClock clock;
    FakeMotionPreferenceSource motion;
    ActivityOverlay overlay;
};

TEST(ProgressOverlay, TransparentWithoutADownloadAndNeverTakesClicks)
{
    OverlayFixture f;
    EXPECT_EQ(f.overlay.shownOperation(), std::nullopt);
    EXPECT_EQ(f.overlay.opacity(), 0);
    EXPECT_TRUE(f.overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(f.overlay.accessibleName(), QString());
}

TEST(ProgressOverlay, ADownloadDuringASearchWaitsForItsEndThenFadesIn)
{
    OverlayFixture f;
    f.center.setSearchActive(true);
    f.center.beginOriginalDownload(QUuid::createUuid());
    // Four times the length of a fade, so 0 here means that none has started.
    f.clock.advance(1s);
    EXPECT_EQ(f.overlay.opacity(), 0);
    f.center.setSearchActive(false);
    ASSERT_TRUE(f.overlay.shownOperation());
    EXPECT_EQ(f.overlay.textLabel()->text(), QStringLiteral("Downloading original"));
    // Half of the 250 ms. The checks ask just for a value between 0 and 1, so the curve of the
    // fade is left open.
    f.clock.advance(125ms);
    EXPECT_GT(f.overlay.opacity(), 0);
    EXPECT_LT(f.overlay.opacity(), 1);
    f.clock.advance(125ms);
    EXPECT_EQ(f.overlay.opacity(), 1);

    OverlayFixture reduced(true);
    reduced.center.beginOriginalDownload(QUuid::createUuid());
    // No time has passed on this clock: reduced motion skips the fade.
    EXPECT_EQ(reduced.overlay.opacity(), 1);
}

TEST(ProgressOverlay, LiftsAboveTheTallestBarAndEqualRegistriesRedrawNothing)
{
    OverlayFixture f;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    f.metrics.setHeights({ { a, 44 }, { b, 52 } });
    EXPECT_EQ(f.overlay.lift(), 52);
    // Connected after the first setHeights(), so it counts only what the second, equal set would
    // cause.
    QSignalSpy changed(&f.metrics, &BottomActionBarMetrics::heightsChanged);
    f.metrics.setHeights({ { a, 44 }, { b, 52 } });
    EXPECT_EQ(changed.count(), 0);
    f.metrics.setHeights({});
    EXPECT_EQ(f.overlay.lift(), 0);
}

} // namespace
