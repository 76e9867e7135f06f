// The feed's pure pieces: the progress strip's decisions, the sync badge, the card geometry and
// search highlights, the rows' lookups and hand-off requests, and the feed area's choice.

#include "tessaly/Feed/CellSyncBadge.h"
#include "tessaly/Feed/FeedCellGeometry.h"
#include "tessaly/Feed/FeedRows.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/UIKit/UploadProgressStripStatus.h"
#include "tessaly/App/InProcessNotificationCenter.h"

#include <gtest/gtest.h>

#include <QObject>

namespace tessaly {
namespace {

using Phase = SyncPhase;

// One row: the readings, then the phase and the failure mark expected from them. The name is
// printed when a check fails.
struct StripCase {
    const char *name;
    UploadProgressReadings readings;
    Phase phase;
    bool failed;
};

// Starts from default readings and lets the caller change a few, so each case names just the
// values that decide it.
UploadProgressReadings with(std::function<void(UploadProgressReadings &)> set)
{
    UploadProgressReadings r;
    set(r);
    return r;
}

TEST(UploadProgressStripStatus, PhaseAndFailureMarkFollowTheFirstRuleThatApplies)
{
    // Some rows set several readings at once to fix which one wins, such as clean-up over
    // importing. Phase and mark are separate answers: terminal failures alone leave the phase idle
    // but still set the mark.
    const std::vector<StripCase> cases {
        { "clean-up while importing", with([](auto &r) {
              r.libraryCleanupProgress = ScreenshotStore::LibraryCleanupProgress { {}, 1, 4 };
              r.isImporting = true;
          }),
            Phase::removingExcess, false },
        { "importing", with([](auto &r) { r.isImporting = true; }), Phase::importing, false },
        { "pending uploads", with([](auto &r) { r.pendingUploads = 2; }), Phase::uploading, false },
        { "3 failed, none pending", with([](auto &r) { r.rawFailedCount = 3; }), Phase::uploading, true },
        { "2 terminally failed only", with([](auto &r) { r.rawTerminalFailedCount = 2; }), Phase::idle, true },
        { "2 waiting for text", with([](auto &r) { r.ocrRemaining = 2; }), Phase::indexing, false },
        { "nothing", {}, Phase::idle, false },
        { "down, 3 waiting", with([](auto &r) {
              // While syncing down, three waiting texts do not displace the download phase, even
              // with five screenshots already downloaded.
              r.isDisplaySyncingDown = true;
              r.ocrRemaining = 3;
              r.rawDownloadedThisSession = 5;
          }),
            Phase::downloading, false },
        { "down, 10 waiting, some downloaded", with([](auto &r) {
              // Indexing takes over only when the backlog is large and something has been
              // downloaded in this session. The next row has the same ten waiting but no download
              // and stays in the download phase.
              r.isDisplaySyncingDown = true;
              r.ocrRemaining = 10;
              r.rawDownloadedThisSession = 1;
          }),
            Phase::indexing, false },
        { "down, 10 waiting, none downloaded", with([](auto &r) {
              r.isDisplaySyncingDown = true;
              r.ocrRemaining = 10;
          }),
            Phase::downloading, false },
    };
    for (const StripCase &c : cases) {
        EXPECT_EQ(UploadProgressStripStatus::activity(c.readings), c.phase) << c.name;
        EXPECT_EQ(UploadProgressStripStatus::hasFailedUploads(c.readings), c.failed) << c.name;
    }
}

TEST(UploadProgressStripStatus, InputIsCappedAndTheSpokenValueNamesPhaseAndPercent)
{
    UploadProgressReadings r;
    r.pendingUploads = 1;
    r.rawUploadDone = 800;
    r.rawUploadTotal = 900;
    // The cap applies to the upload numbers only: 800 of 900 becomes 500 of 500, while the index
    // total of 600 passes through unchanged.
    r.confirmedLibraryCap = 500;
    r.ocrTotal = 600;
    r.ocrCompleted = 12;
    const OverallProgressInput input = UploadProgressStripStatus::progressInput(r);
    EXPECT_EQ(input.uploadDone, 500);
    EXPECT_EQ(input.uploadTotal, 500);
    EXPECT_EQ(input.indexTotal, 600);
    EXPECT_EQ(input.indexDone, 12);
    EXPECT_EQ(input.removalTotal, 0);
    EXPECT_EQ(input.phase, Phase::uploading);
    // A fixed locale, since the way a percentage is written depends on it.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    using S = UploadProgressStripStatus;
    EXPECT_EQ(S::accessibilityValueText(Phase::uploading, false, 0.424, english), QStringLiteral("Uploading, 42%"));
    EXPECT_EQ(S::accessibilityValueText(Phase::indexing, false, 0.8, english), QStringLiteral("Indexing, 80%"));
    // With the second argument true the text is "Complete", although the phase is still uploading
    // at 42%.
    EXPECT_EQ(S::accessibilityValueText(Phase::uploading, true, 0.424, english), QStringLiteral("Complete"));
    EXPECT_EQ(S::accessibilityValueText(Phase::idle, false, 0, english), QStringLiteral("Complete"));
}

TEST(UploadProgressStripStatus, ASmallIndexingBacklogNeverBringsTheStripUpButKeepsItUp)
{
    using S = UploadProgressStripStatus;
    const UploadProgressReadings four = with([](auto &r) { r.ocrRemaining = 4; });
    const UploadProgressReadings five = with([](auto &r) { r.ocrRemaining = 5; });
    // Five waiting texts bring the strip up and four do not. Either flag is enough to keep it up
    // at four.
    EXPECT_FALSE(S::shouldShow(four, false, false));
    EXPECT_TRUE(S::shouldShow(five, false, false));
    EXPECT_TRUE(S::shouldShow(four, true, false));
    EXPECT_TRUE(S::shouldShow(four, false, true));
    // With nothing left to do, even both flags together do not hold the strip.
    EXPECT_FALSE(S::shouldShow({}, true, true));
    EXPECT_TRUE(S::shouldShow(with([](auto &r) { r.isImporting = true; }), false, false));
    // Failures are counted under the confirmed limit.
    const UploadProgressReadings failed = with([](auto &r) {
        r.rawFailedCount = 300;
        r.rawTerminalFailedCount = 100;
        r.confirmedLibraryCap = 200;
    });
    // 300 raw failures against a limit of 200 give 200.
    EXPECT_EQ(S::failedUploads(failed), 200);
}

TEST(CellSyncBadge, GlyphFollowsStateCloudAndDownload)
{
    using Glyph = CellSyncBadge::Glyph;
    using State = Screenshot::SyncState;
    // `cloud` has three states: present, absent, and no value at all. The empty state must not be
    // read as absent, because the two give different glyphs for a pending row.
    struct Case {
        bool configured;
        State state;
        std::optional<bool> cloud;
        bool downloading;
        Glyph glyph;
    };
    // Failure wins whatever the other columns say. With a cloud configured, a pending row shows
    // the upload glyph unless `cloud` is false, and an uploaded row shows a glyph only during a
    // download.
    const std::vector<Case> cases {
        { true, State::failed, false, false, Glyph::failure },
        { true, State::failed, true, false, Glyph::failure },
        { true, State::pending, std::nullopt, false, Glyph::upload },
        { true, State::pending, true, false, Glyph::upload },
        { true, State::pending, false, false, Glyph::none },
        { true, State::uploaded, true, false, Glyph::none },
        { true, State::uploaded, true, true, Glyph::download },
        // No cloud: every row reads pending, and that means nothing; a failed upload (one made
        // while a cloud was configured) still did not reach it.
        { false, State::pending, std::nullopt, false, Glyph::none },
        { false, State::pending, false, false, Glyph::none },
        { false, State::failed, std::nullopt, false, Glyph::failure },
        { false, State::failed, false, false, Glyph::failure },
    };
    for (const Case &c : cases) {
        Screenshot s(QUuid::createUuid());
        s.syncState = c.state;
        EXPECT_EQ(CellSyncBadge::glyph(s, c.configured, c.cloud, c.downloading), c.glyph)
            << c.configured << " " << int(c.state) << " " << c.cloud.value_or(-1);
    }
    EXPECT_EQ(CellSyncBadge::accessibilityLabel(Glyph::failure), QStringLiteral("Sync failed"));
    EXPECT_TRUE(CellSyncBadge::accessibilityLabel(Glyph::none).isEmpty());
}

TEST(FeedCellGeometry, CropFollowsTheSaliencyRectangleElseTheTop)
{
    // No size and no salient box yet: the crop falls back to the top.
    Screenshot plain(QUuid::createUuid());
    EXPECT_EQ(FeedCellGeometry::cropAlignment(plain), SalientCrop::Alignment::top());
    // A 300 x 2000 page without a salient box: its frame is 2.4 times as tall as wide and shows
    // the page from its first line down.
    plain.width = 300;
    plain.height = 2000;
    // The page's own ratio is 300 / 2000 = 0.15, so the frame is held at 5/12 and cuts the page
    // off instead of becoming a very narrow strip.
    EXPECT_DOUBLE_EQ(FeedCellGeometry::frameRatio(plain), 5.0 / 12.0);
    // Filling a width of 100 from 300 pixels is a scale of one third, so the 240-high frame shows
    // 240 * 3 = 720 source pixels.
    const QRectF shown
        = FeedCellGeometry::fillSourceRect(QSizeF(300, 2000), QSizeF(100, 240), FeedCellGeometry::cropAlignment(plain));
    EXPECT_EQ(shown.top(), 0);
    EXPECT_EQ(shown.height(), 720);
    Screenshot salientTop = plain;
    // The box reaches up to 0.85 + 0.1 = 0.95 of the height, which leaves 0.05 above it.
    salientTop.salientRect = Rect { 0.4, 0.85, 0.2, 0.1 }; // near the top (origin lower left)
    EXPECT_EQ(FeedCellGeometry::cropAlignment(salientTop).vertical, SalientCrop::Alignment::Vertical::top);

    // A tall image in a wide well: the visible band is at the top, centre or bottom.
    const QSizeF image(100, 400);
    const QSizeF well(100, 100);
    EXPECT_EQ(FeedCellGeometry::fillSourceRect(image, well, SalientCrop::Alignment::top()), QRectF(0, 0, 100, 100));
    EXPECT_EQ(FeedCellGeometry::fillSourceRect(image, well, SalientCrop::Alignment::center()), QRectF(0, 150, 100, 100));
    EXPECT_EQ(FeedCellGeometry::fillSourceRect(image, well,
                  { SalientCrop::Alignment::Horizontal::center, SalientCrop::Alignment::Vertical::bottom }),
        QRectF(0, 300, 100, 100));
}

TEST(FeedCellGeometry, HighlightsSitOnTheMatchedWordsOfTheVisibleCrop)
{
    // One line "Total invoice 4711" in the top quarter of a 100 x 400 image.
    const std::vector<OCRLine> lines { OCRLine(QStringLiteral("Total invoice 4711"), Rect { 0.0, 0.8, 0.9, 0.05 }, 1) };
    Screenshot shot;
    shot.ocrLines = lines;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The query is trimmed and compared without regard to case.
    const std::vector<Rect> boxes = FeedCellGeometry::searchHighlightBoxes(shot, QStringLiteral("  INVOICE "), now);
    ASSERT_EQ(boxes.size(), 1u);
    // The box is a share of the line by character count. "Total " is 6 of 18 characters and
    // "invoice" 7, so the box starts at 0.9 * 6 / 18 = 0.3 and is 0.35 wide.
    EXPECT_NEAR(boxes[0].x, 0.9 * 6 / 18, 1e-9);
    EXPECT_NEAR(boxes[0].width, 0.9 * 7 / 18, 1e-9);
    // A blank query must not match everything.
    EXPECT_TRUE(FeedCellGeometry::searchHighlightBoxes(shot, QStringLiteral("   "), now).empty());
    EXPECT_TRUE(FeedCellGeometry::searchHighlightBoxes(shot, QStringLiteral("receipt"), now).empty());
    // Accents and case are ignored; a date phrase filters the feed but is not looked for.
    EXPECT_EQ(FeedCellGeometry::searchHighlightBoxes(shot, QStringLiteral("Invóice yesterday"), now).size(), 1u);

    // Drawn with the top crop into a 100 x 100 well, the line is 60-80 px down; with the centre
    // crop it is above the visible band (negative), which is why both layers share one alignment.
    const QRectF well(0, 0, 100, 100);
    // The line box counts from the bottom: its top edge is 1 - 0.85 = 0.15 of 400 pixels, which is
    // 60, and its bottom edge 0.2, which is 80. The centre crop starts at pixel 150, so there the
    // line ends at 80 - 150 = -70.
    const QRectF top = FeedCellGeometry::mapNormalizedBox(lines[0].boundingBox, QSizeF(100, 400), well, SalientCrop::Alignment::top());
    EXPECT_NEAR(top.top(), 60, 1e-9);
    EXPECT_NEAR(top.height(), 20, 1e-9);
    const QRectF centre
        = FeedCellGeometry::mapNormalizedBox(lines[0].boundingBox, QSizeF(100, 400), well, SalientCrop::Alignment::center());
    EXPECT_LT(centre.bottom(), 0);
}

// A card never shows where a hidden word would match: only lines a redaction leaves readable are
// searched, and unreadable annotations hide every box.
TEST(FeedCellGeometry, HighlightsComeOnlyFromLinesARedactionLeavesReadable)
{
    Screenshot shot;
    shot.ocrLines = std::vector<OCRLine> { OCRLine(QStringLiteral("invoice open"), Rect { 0.0, 0.8, 0.9, 0.05 }, 1),
        OCRLine(QStringLiteral("invoice hidden"), Rect { 0.0, 0.2, 0.9, 0.05 }, 1) };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both lines match before anything is redacted, so the drop to one box below comes from the
    // stroke alone.
    EXPECT_EQ(FeedCellGeometry::searchHighlightBoxes(shot, QStringLiteral("invoice"), now).size(), 2u);

    // A redaction over the lower line (top-left origin: 0.75 to 0.8 from the top).
    shot.annotations = std::vector<Stroke> { Stroke(QUuid::createUuid(), { { 0.0, 0.7, 1 }, { 1.0, 0.85, 1 } },
        CodableColor {}, 1, Stroke::Tool::redact) };
    const std::vector<Rect> boxes = FeedCellGeometry::searchHighlightBoxes(shot, QStringLiteral("invoice"), now);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].y, 0.8, 1e-9);
    EXPECT_TRUE(FeedCellGeometry::searchHighlightBoxes(shot, QStringLiteral("hidden"), now).empty());

    // The redaction is removed first, so only the unreadable flag can hide the boxes now.
    shot.annotations.reset();
    shot.annotationsUnreadable = true;
    EXPECT_TRUE(FeedCellGeometry::searchHighlightBoxes(shot, QStringLiteral("invoice"), now).empty());
}

TEST(FeedRows, RowIndexFindsTheLastStartAtOrBeforeTheOffset)
{
    const std::vector<double> starts { 0, 100, 200 };
    // Offsets outside the list are clamped: -5 gives the first row and 999 the last.
    const std::vector<std::pair<double, int>> cases { { -5, 0 }, { 0, 0 }, { 100, 1 }, { 150, 1 }, { 999, 2 } };
    for (const auto &[offset, row] : cases)
        EXPECT_EQ(FeedRows::rowIndex(offset, starts), row) << offset;
    // Without rows the answer is still 0, so a caller has to check for an empty list before using
    // it as an index.
    EXPECT_EQ(FeedRows::rowIndex(50, {}), 0);
    EXPECT_EQ(FeedRows::rowIndex(50, { 10 }), 0);
}

TEST(FeedRows, HandoffRequestsAreReadFromTheNotificationAndBadOnesDropped)
{
    InProcessNotificationCenter center;
    QObject context;
    std::vector<FeedHandoffRequest> seen;
    // The test never runs an event loop, so each handler call has to happen inside `post` for
    // `seen` to be filled when it is compared.
    FeedRows::observeHandoffRequests(center, &context, [&](FeedHandoffRequest request) { seen.push_back(request); });
    const QUuid id = QUuid::createUuid();
    const QString name = QStringLiteral("tessaly.handoffScreenshot");
    center.post(name, { { QStringLiteral("screenshotID"), QVariant::fromValue(id) }, { QStringLiteral("openPreview"), true } });
    // The id is also accepted as a string, and a missing `openPreview` counts as false.
    center.post(name, { { QStringLiteral("screenshotID"), id.toString() } });
    center.post(name, { { QStringLiteral("screenshotID"), QStringLiteral("not an id") }, { QStringLiteral("openPreview"), true } });
    center.post(name, { { QStringLiteral("openPreview"), true } });
    // A valid id under another notification name must not produce a request.
    center.post(QStringLiteral("tessaly.newScreenshot"), { { QStringLiteral("screenshotID"), QVariant::fromValue(id) } });
    // A string "true" is not the flag.
    center.post(name, { { QStringLiteral("screenshotID"), QVariant::fromValue(id) }, { QStringLiteral("openPreview"), QStringLiteral("true") } });
    // Three of the six posts get through, in posting order. A bad id drops the whole request,
    // whereas a bad flag only turns into false.
    const std::vector<FeedHandoffRequest> expected { { id, true }, { id, false }, { id, false } };
    EXPECT_EQ(seen, expected);
}

TEST(FeedScreenArea, LoadingThenEmptyStatesThenTheFeed)
{
    // The five inputs of the choice and the expected area. `cloud` may be empty, which is not the
    // same as false.
    struct Case {
        bool loaded, filteredEmpty, libraryEmpty;
        std::optional<bool> cloud;
        bool narrowed;
        FeedArea area;
    };
    // `noCloud` needs a loaded, empty library and `cloud` set to false; an empty `cloud` gives
    // `noScreenshots`. If the library has screenshots but the filtered list is empty, `narrowed`
    // decides between `noResults` and the feed.
    const std::vector<Case> cases {
        { false, true, true, std::nullopt, false, FeedArea::loading },
        { false, false, false, std::nullopt, false, FeedArea::feed }, // a shown feed skips the loading state
        { false, true, false, std::nullopt, true, FeedArea::loading },
        { true, true, true, false, false, FeedArea::noCloud },
        { true, true, true, std::nullopt, false, FeedArea::noScreenshots },
        { true, true, true, true, false, FeedArea::noScreenshots },
        { true, true, false, false, false, FeedArea::feed },
        // A search or a filter that leaves nothing of a library that has screenshots.
        { true, true, false, false, true, FeedArea::noResults },
        { true, true, false, std::nullopt, true, FeedArea::noResults },
        { true, false, false, std::nullopt, true, FeedArea::feed },
    };
    for (const Case &c : cases)
        EXPECT_EQ(FeedScreen::feedAreaFor(c.loaded, c.filteredEmpty, c.libraryEmpty, c.cloud, c.narrowed), c.area)
            << c.loaded << c.filteredEmpty << c.libraryEmpty << c.narrowed;
}

} // namespace
} // namespace tessaly
