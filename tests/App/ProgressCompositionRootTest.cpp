// The progress views over the open library as the program wires them: the panel strip's source
// from the composition root reads the real store, so a lower library limit shows "Removing … of
// …" in the strip and in the dashboard's clean-up card; the store's index counts reach the
// activity centre.

#include "ShellTestSupport.h"
#include "StoreLibraryLimitFakes.h"
#include "tessaly/Feed/UploadProgressStrip.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/LibraryCleanupProgressView.h"
#include "tessaly/Progress/OverallProgressModel.h"
#include "tessaly/Progress/SyncDashboard.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Shell/TrayPanelWiring.h"
#include "tessaly/UIKit/UploadProgressSource.h"

#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;
using namespace std::chrono_literals;

namespace {

TEST(ProgressCompositionRoot, ALowerLibraryLimitShowsItsRemovalInTheStripAndTheCard)
{
    ShellFixture f;
    ActivityCenter center(f.settings.get());
    AppServices::Dependencies deps = f.dependencies();
    deps.activityCenter = &center;
    f.services = std::make_unique<AppServices>(std::move(deps));
    f.makeDelegate();
    wait(f.services->start(f.delegate.get()));
    ScreenshotStore *store = f.services->store();
    ASSERT_NE(store, nullptr);

    std::vector<Screenshot> rows;
    for (int n = 1; n <= 260; ++n)
        rows.push_back(limitScreenshot(n));
    wait(f.services->database()->dbWriter().write([rows](SqlConnection &c) {
        for (const Screenshot &s : rows)
            ScreenshotRow::insert(c, s);
    }));

    // The store's index counts reach the activity centre the services were given.
    store->startObserving();
    ASSERT_TRUE(processEventsUntil([&] {
        f.clock.advance(100ms);
        return center.ocrTotal() == 260;
    }));
    EXPECT_EQ(center.ocrRemaining(), 260 - center.ocrCompleted());

    // The panel's strip over the source the program makes, and the dashboard the settings host.
    std::unique_ptr<UploadProgressSource> source = TrayPanelWiring::makeProgressSource(*f.services);
    ASSERT_NE(source, nullptr);
    QWidget host;
    new QVBoxLayout(&host);
    auto *strip = new UploadProgressStrip(*source, { nullptr, &f.clock, nullptr }, &host);
    host.layout()->addWidget(strip);
    host.show();
    QStringList stripLines;
    QObject::connect(&strip->overallProgress(), &OverallProgressModel::changed,
        [&] { stripLines << strip->phaseLabel()->text(); });

    SyncDashboard::Inputs inputs;
    inputs.libraryCount = 260;
    SyncDashboard dashboard(inputs, { &center, nullptr, &f.clock });
    QStringList cardTexts;
    QObject::connect(store, &ScreenshotStore::libraryCleanupProgressChanged, &dashboard, [&] {
        SyncDashboard::Inputs now = dashboard.inputs();
        now.cleanupProgress = store->libraryCleanupProgress();
        dashboard.setInputs(now);
        if (LibraryCleanupProgressView *card = dashboard.cleanupCard(); card && !card->isHidden())
            cardTexts << card->accessibleName();
        // Time passes while the clean-up runs: the strip's coalesced session takes the latest input.
        f.clock.advance(500ms);
    });

    EXPECT_TRUE(wait(store->confirmLibraryCap(200)));
    const QRegularExpression removing(QStringLiteral("^Removing \\d+ of \\d+$"));
    EXPECT_FALSE(stripLines.filter(removing).isEmpty()) << stripLines.join(u'|').toStdString();
    const QRegularExpression card(QStringLiteral("^Removing from .+, \\d+ of \\d+$"));
    EXPECT_FALSE(cardTexts.filter(card).isEmpty()) << cardTexts.join(u'|').toStdString();
    EXPECT_NE(strip->activity(), SyncPhase::removingExcess);
}

// Rows wait to go up whether or not anything uploads them: without a sync engine the strip the
// program makes reports no transfer figures ("Uploading 0 of 1" would never move), with one it
// reports them.
TEST(ProgressCompositionRoot, TheStripReportsTransfersOnlyWhileASyncEngineMovesThem)
{
    for (const bool withEngine : { false, true }) {
        SCOPED_TRACE(withEngine ? "with a sync engine" : "without one");
        ShellFixture f;
        SyncProgressModel progress(
            [](std::optional<int64_t>) -> QCoro::Task<std::optional<AppDatabaseUploadCounts>> {
                co_return std::nullopt;
            },
            f.settings.get());
        AppServices::Dependencies deps = f.dependencies();
        deps.progressModel = &progress;
        if (!withEngine)
            deps.syncEngine = nullptr;
        f.services = std::make_unique<AppServices>(std::move(deps));
        f.makeDelegate();
        wait(f.services->start(f.delegate.get()));
        ASSERT_NE(f.services->store(), nullptr);

        std::unique_ptr<UploadProgressSource> source = TrayPanelWiring::makeProgressSource(*f.services);
        ASSERT_NE(source, nullptr);
        progress.recordUploadEnqueued(1);
        progress.recordDownload(2);
        const UploadProgressReadings readings = source->readings();
        EXPECT_EQ(readings.rawUploadTotal, withEngine ? 1 : 0);
        EXPECT_EQ(readings.rawDownloadedThisSession, withEngine ? 2 : 0);
    }
}

} // namespace
