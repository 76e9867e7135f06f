// The preview (Quick Look) in the program's own composition root (TrayApplication and its
// services, offscreen, with the real library): Space on a selected row of the panel's feed opens
// it beside the row with the screenshot's redaction-safe text, and closing it from the preview
// ends the feed's preview once.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Persistence/ScreenshotRow.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/QuickLook/QuickLookContentView.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/App/QuickLookTestSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"

#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::sampleScreenshot;

namespace {

constexpr int deadlineMs = 20'000;

bool processUntil(const std::function<bool()> &condition)
{
    return tessaly::test::processEventsUntil(condition, deadlineMs);
}

// The task's result, the events processed until it has one. Not through an event loop of its
// own: a program quit by an earlier test of this executable leaves the application quitting,
// and a nested loop would end at once.
template<class T>
std::optional<T> settled(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    [[maybe_unused]] auto running
        = [](QCoro::Task<T> awaited, std::optional<T> *out, bool *finished) -> QCoro::Task<> {
        *out = co_await awaited;
        *finished = true;
    }(std::move(task), &result, &done);
    if (!processUntil([&done] { return done; }))
        return std::nullopt;
    return result;
}

bool settled(QCoro::Task<> task)
{
    bool done = false;
    [[maybe_unused]] auto running = [](QCoro::Task<> awaited, bool *finished) -> QCoro::Task<> {
        co_await awaited;
        *finished = true;
    }(std::move(task), &done);
    return processUntil([&done] { return done; });
}

class ShellQuickLookRoot : public tessaly::test::SharedTrayRootSuite { };

TEST_F(ShellQuickLookRoot, SpaceOnARowOpensThePreviewWithTheSafeTextAndEscapeEndsTheFeedsPreview)
{
    ScreenshotStore &store = *app->services()->store();
    // A new row each run: the suite's library may hold rows of earlier tests.
    Screenshot shot(QUuid::createUuid());
    {
        const Screenshot sample = sampleScreenshot(951);
        shot.source = sample.source;
        shot.sourceLocalId = QStringLiteral("capture-") + shot.id().toString(QUuid::WithoutBraces);
        shot.sha256 = sample.sha256;
        shot.createdAt = sample.createdAt;
        shot.width = sample.width;
        shot.height = sample.height;
    }
    // A solid redaction over the lower part of the picture hides the second line.
    shot.annotations = tessaly::test::redactionOverTheBottom();
    ASSERT_TRUE(settled(store.batchUpsert({ shot })));
    const ScreenshotStore::IndexResult result = tessaly::test::twoLineIndexResult(shot);
    // The program's own indexer looks at the new row meanwhile and may move its revision on.
    bool written = false;
    for (int attempt = 0; attempt < 20 && !written; ++attempt) {
        const auto stored = settled(store.screenshot(shot.id()));
        ASSERT_TRUE(stored && *stored);
        written
            = settled(store.applyIndexResult(shot.id(), (*stored)->contentRevision, result)).value_or(false);
    }
    ASSERT_TRUE(written);

    HistoryPanel *panel = app->historyPanel();
    ASSERT_TRUE(panel->createWindow());
    panel->window()->show();
    FeedViewModel *feed = panel->viewModel();
    const auto listed = [&] { return tessaly::test::feedRow(*feed, shot.id()); };
    ASSERT_TRUE(processUntil([&] { return listed().has_value(); }));
    feed->selectSingle(*listed());
    QTest::keyClick(panel->window()->feed()->feedView(), Qt::Key_Space);

    QuickLookWindow *preview = app->quickLook();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isShown());
    ASSERT_TRUE(feed->previewShot());
    EXPECT_EQ(feed->previewShot()->id(), shot.id());
    QPlainTextEdit *text = preview->contentView()->infoColumn()->recognizedTextView();
    ASSERT_TRUE(processUntil([&] { return text->toPlainText() == QStringLiteral("INVOICE TOTAL: 12"); }))
        << text->toPlainText().toStdString();

    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_FALSE(preview->isShown());
    EXPECT_FALSE(feed->previewShot());
    panel->window()->hide();
}

} // namespace
