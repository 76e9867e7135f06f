// The feed's side of the preview: what opening it records, and how an original that is not on
// this machine reaches the preview and the editor.

#include "FeedScreenTestSupport.h"
#include "StoreTrashFakes.h"

#include "tessaly/Feed/FeedOriginalFetcher.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/DownloadFlag.h"

#include <QCoro/QCoroFuture>
#include <QLineEdit>
#include <QPromise>
#include <QTemporaryDir>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// ---- what opening the preview records ----------------------------------------------------------

struct OpenCase {
    const char *name;
    QString search; // the text in the search field
    int position; // of the opened screenshot in the feed's filtered list
    bool shownBefore; // the preview already shows another screenshot of the list
    bool forceOpen;
    std::optional<QString> positionBucket; // of "search_result_opened"; none: not tracked
    bool quickLookOpened;
};

// The cases share one screen and run in order, because a later case starts from the search text
// and the preview that the one before it left. Opening position 0 reports "0" and position 2
// reports "2-4"; an open made while the preview is already up adds no "quicklook_opened".
TEST(FeedPreviewTelemetry, OpeningRecordsTheSearchResultPositionAndAFirstOpenOnly)
{
    AnalyticsCapture analytics;
    FeedScreenFixture f;
    const OpenCase cases[] = {
        { "blank text", QString(), 0, false, false, std::nullopt, true },
        { "spaces only", QStringLiteral("   "), 0, false, false, std::nullopt, true },
        { "first position", QStringLiteral(" invoice "), 0, false, false, QStringLiteral("0"), true },
        { "another while shown", QStringLiteral(" invoice "), 2, true, false, QStringLiteral("2-4"), false },
        { "the shown one forced open again", QStringLiteral(" invoice "), 2, true, true, QStringLiteral("2-4"),
            false },
    };
    // Division rounded up: 41 stacks would give 60 / 20 = 3 matches, 40 would give 2. The cases
    // that open position 2 need at least three, which the assertion on the filtered size checks
    // before indexing.
    const int invoices = (stackCount + 19) / 20;
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit *search = f.screen->searchField();
        // A case with the same text as the one before skips the typing and so keeps the preview
        // that case left open; typing into the field would close it.
        if (search->text() != c.search) {
            // Typed over what the field held.
            search->setFocus();
            search->selectAll();
            if (c.search.isEmpty())
                QTest::keyClick(search, Qt::Key_Backspace);
            else
                QTest::keyClicks(search, c.search);
            ASSERT_EQ(f.model->searchQuery(), c.search);
            // The field changes the model's query at once, but the filtered list follows after a
            // pause measured on the fixture's clock, so the clock has to move before the wait.
            f.clock.advance(700ms);
            // Three spaces trim to nothing and so keep the whole library, while " invoice " still
            // searches for the word inside it.
            const size_t expected = c.search.trimmed().isEmpty() ? size_t(stackCount * perStack) : size_t(invoices);
            ASSERT_TRUE(runUntilAdvancing(f, [&] { return f.model->filtered().size() == expected; }));
        }
        ASSERT_GT(int(f.model->filtered().size()), c.position);
        if (c.shownBefore && !f.quickLook.shown)
            f.screen->openPreview(f.model->filtered()[0], QRect(), false);
        if (!c.shownBefore && f.quickLook.shown)
            f.screen->closeQuickLookPopover();
        const auto searchesBefore = analytics.events(QStringLiteral("search_result_opened")).size();
        const auto opensBefore = analytics.events(QStringLiteral("quicklook_opened")).size();

        f.screen->openPreview(f.model->filtered()[size_t(c.position)], QRect(), c.forceOpen);

        EXPECT_TRUE(f.quickLook.shown);
        const auto searches = analytics.events(QStringLiteral("search_result_opened"));
        if (c.positionBucket) {
            ASSERT_EQ(searches.size(), searchesBefore + 1);
            EXPECT_EQ(searches.back().value(QStringLiteral("mode")), QStringLiteral("text"));
            EXPECT_EQ(searches.back().value(QStringLiteral("position_bucket")), *c.positionBucket);
        } else {
            EXPECT_EQ(searches.size(), searchesBefore);
        }
        EXPECT_EQ(analytics.events(QStringLiteral("quicklook_opened")).size(), opensBefore + (c.quickLookOpened ? 1 : 0));
    }

    // The shown screenshot opened again closes the preview and records nothing.
    const auto searchesBefore = analytics.events(QStringLiteral("search_result_opened")).size();
    // Without the force flag, opening the shown screenshot works as a toggle; the last case opened
    // the same position with the flag and the preview stayed up.
    f.screen->openPreview(f.model->filtered()[2], QRect(), false);
    EXPECT_FALSE(f.quickLook.shown);
    EXPECT_EQ(analytics.events(QStringLiteral("search_result_opened")).size(), searchesBefore);
}

// ---- the original from the cloud ----------------------------------------------------------------

// The sync engine's fetch of originals, recording each request and answering when told.
class RecordingOriginals : public FeedOriginalFetcher {
public:
    // A QCoro task runs at once up to its first wait, so the request is in `asked` and `pending`
    // as soon as the call has been made. The screenshot is taken by value, which keeps it alive in
    // the coroutine while that is suspended.
    QCoro::Task<std::optional<QString>> fetchOriginalIfNeeded(Screenshot screenshot) override
    {
        asked.push_back(screenshot.id());
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        pending.push_back(promise);
        QFuture<std::optional<QString>> answer = promise->future();
        const std::optional<QString> path = co_await answer;
        co_return path;
    }
    void answer(size_t request, std::optional<QString> path)
    {
        // The result goes in before finish(), since the waiting coroutine reads it once the future
        // is finished. The coroutine resumes through the event loop, so tests process events after
        // answer() before they look at the outcome; at() throws for a request that was not made.
        pending.at(request)->addResult(std::move(path));
        pending.at(request)->finish();
    }

    std::vector<QUuid> asked;
    // Shared with the suspended coroutine. A QPromise destroyed before finish() cancels its
    // future, so an unanswered request stays open as long as this list holds it.
    std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> pending;
};

class FeedOriginalsTest : public ::testing::Test {
protected:
    FeedOriginalsTest()
        : f([this](FeedScreenNeighbours &n) { n.originals = &originals; })
    {
    }
    // A screenshot of the feed, with its original as given.
    Screenshot shotAt(size_t position, std::optional<QString> original) const
    {
        // A copy: the changed path lives in the screenshot handed to the screen, while the row in
        // the model keeps its own.
        Screenshot shot = f.model->filtered().at(position);
        shot.originalPath = std::move(original);
        return shot;
    }
    // True while all four places agree, so a wait for the negation ends as soon as one of them has
    // dropped the id.
    bool downloading(const QUuid &id) const
    {
        // Told to the activity centre (the set and the screenshot's flag), shown on the card.
        return ActivityCenter::shared().downloadingOriginalIDs().contains(id)
            && ActivityCenter::shared().flag(id)->isDownloading() && f.screen->downloadingOriginals().contains(id)
            && f.screen->feedModel()->isDownloadingOriginal(id);
    }

    // Declared before the fixture, which receives its address while being built: members are
    // constructed in this order and destroyed in reverse, so the screen goes before the fetcher it
    // uses.
    RecordingOriginals originals;
    FeedScreenFixture f;
    QTemporaryDir dir;
};

TEST_F(FeedOriginalsTest, AnOriginalNeverDownloadedOpensAtOnceShowsItsDownloadAndArrivesInPlace)
{
    const Screenshot shot = shotAt(0, std::nullopt);
    f.screen->openPreview(shot, QRect(), false);
    ASSERT_EQ(f.previews, std::vector<QUuid> { shot.id() }); // shown at once, without its original
    ASSERT_EQ(originals.asked, std::vector<QUuid> { shot.id() });
    EXPECT_TRUE(downloading(shot.id()));

    originals.answer(0, QStringLiteral("/cache/originals/fetched.png"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !downloading(shot.id()); }));
    ASSERT_EQ(f.quickLook.originals.size(), 1u);
    EXPECT_EQ(f.quickLook.originals[0], std::make_pair(shot.id(), QStringLiteral("/cache/originals/fetched.png")));
    EXPECT_EQ(f.previews.size(), 1u); // not presented again
}

TEST_F(FeedOriginalsTest, AFetchOvertakenByAnotherOpenIsDroppedButEndsItsDownload)
{
    const Screenshot first = shotAt(0, std::nullopt);
    const Screenshot second = shotAt(1, std::nullopt);
    // Both opens ask for their original, in this order, so answer(0) is the first screenshot's and
    // answer(1) the second's. By then the preview shows the second, and a late path for the first
    // must not land in it.
    f.screen->openPreview(first, QRect(), false);
    f.screen->openPreview(second, QRect(), false);
    EXPECT_TRUE(downloading(first.id()));
    EXPECT_TRUE(downloading(second.id()));

    originals.answer(0, QStringLiteral("/cache/originals/first.png"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !downloading(first.id()); }));
    EXPECT_TRUE(f.quickLook.originals.empty());

    // A fetch that finds nothing leaves the preview as it is.
    originals.answer(1, std::nullopt);
    ASSERT_TRUE(test::processEventsUntil([&] { return !downloading(second.id()); }));
    EXPECT_TRUE(f.quickLook.originals.empty());
    EXPECT_TRUE(f.quickLook.shown);
}

TEST_F(FeedOriginalsTest, ARecordedOriginalIsFetchedOnlyWhenItsFileIsGoneAndWithoutADownloadBadge)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString here = dir.filePath(QStringLiteral("here.png"));
    ASSERT_TRUE(image.save(here));

    f.screen->openPreview(shotAt(0, here), QRect(), false);
    // Gives a fetch for the present file time to be asked for. The exact comparison of `asked`
    // below then shows that none was, since it would stand before the missing one.
    FeedFixture::settle();
    const Screenshot gone = shotAt(1, dir.filePath(QStringLiteral("gone.png")));
    f.screen->openPreview(gone, QRect(), false);
    ASSERT_TRUE(test::processEventsUntil([&] { return !originals.asked.empty(); }));
    EXPECT_EQ(originals.asked, std::vector<QUuid> { gone.id() });
    EXPECT_FALSE(downloading(gone.id()));

    originals.answer(0, QStringLiteral("/cache/originals/again.png"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !f.quickLook.originals.empty(); }));
    EXPECT_EQ(f.quickLook.originals[0].first, gone.id());
}

TEST_F(FeedOriginalsTest, EditingWithoutAnOriginalHereOpensTheFetchedOneElseOffersThePreview)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString fetched = dir.filePath(QStringLiteral("fetched.png"));
    ASSERT_TRUE(image.save(fetched));
    image.scaled(8, 6).save(dir.filePath(QStringLiteral("thumb.png")));

    Screenshot shot = shotAt(0, std::nullopt);
    shot.hiThumbPath.reset();
    shot.thumbnailPath = dir.filePath(QStringLiteral("thumb.png"));
    f.screen->editShot(shot, false);
    ASSERT_EQ(originals.asked.size(), 1u);
    originals.answer(0, fetched);
    ASSERT_TRUE(test::processEventsUntil([&] { return f.editor.opened.size() == 1; }));
    EXPECT_EQ(f.editor.bases.back(), QSize(40, 30));
    EXPECT_FALSE(f.screen->gridAlert().has_value());

    // Nothing came: the thumbnail is offered in its place.
    f.screen->editShot(shot, false);
    ASSERT_EQ(originals.asked.size(), 2u);
    originals.answer(1, std::nullopt);
    ASSERT_TRUE(test::processEventsUntil([&] { return f.screen->gridAlert().has_value(); }));
    EXPECT_EQ(f.screen->gridAlert()->title, QStringLiteral("Original Not Available"));
    EXPECT_EQ(f.editor.opened.size(), 1u);
}

} // namespace
} // namespace tessaly::test
